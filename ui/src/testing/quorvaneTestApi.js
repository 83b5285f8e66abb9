// Loaded only in test mode, after the application is mounted: the live stores and the command
// bridge for an outside test runner, and `__quorvaneCapture__(element, options)`, which draws a
// page element into a PNG data URL.
import { toPng } from 'html-to-image';
import { useFileSession } from '../stores/fileSession.js';
import { usePreferences, savePreferencesNow } from '../stores/preferences.js';
import { invoke, safeInvoke } from '../bridge/invoke.js';
import { listControls, invokeControl } from './controls.js';

export function installQuorvaneTestApi() {
  window.__quorvaneTest__ = {
    fileSession: useFileSession(),
    preferences: usePreferences(),
    savePreferencesNow,
    controls: { list: listControls, invoke: invokeControl },
    invoke,
    safeInvoke,
  };
  window.__quorvaneCapture__ = toPng;
}
