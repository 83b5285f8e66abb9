// The two start-up tasks that run before the application is mounted.
import { enableTestMode } from './bridge/invoke.js';
import { testModeStatus } from './bridge/appCommands.js';
import { defaultReportDirectory, prefsLoad, prefsPath } from './bridge/prefsCommands.js';
import {
  loadPreferencesDocument, setPrefsPath, adoptReportDirectory, savePreferencesNow, applyColorScheme,
  usePreferences,
} from './stores/preferences.js';

// Each call is caught on its own: a failure skips only that call's effect.
export async function loadStartupPreferences() {
  const prefs = usePreferences();
  try { loadPreferencesDocument(await prefsLoad()); } catch { /* defaults stay */ }
  try { setPrefsPath(await prefsPath()); } catch { /* prefsPath stays empty */ }
  if (prefs.reportDirectory.value.trim() === '') {
    try {
      const dir = await defaultReportDirectory();
      if (typeof dir === 'string' && dir.trim() !== '') {
        adoptReportDirectory(dir);
        await savePreferencesNow();
      }
    } catch { /* the folder stays as it is in memory */ }
  }
  applyColorScheme(prefs.colorScheme.value);
}

export async function detectTestMode() {
  try {
    const port = await testModeStatus();
    if (typeof port === 'number' && port > 0) enableTestMode(port);
  } catch { /* test mode stays off */ }
}

// Spell checking, auto-correction and auto-capitalisation get in the way of patterns and paths.
const EDITABLE = 'input, textarea, [contenteditable="true"]';
function quietEditing(el) {
  el.setAttribute('spellcheck', 'false');
  el.setAttribute('autocorrect', 'off');
  el.setAttribute('autocapitalize', 'off');
}

export function disableTextAssistance(doc = document) {
  quietEditing(doc.documentElement);
  doc.querySelectorAll(EDITABLE).forEach(quietEditing);
  doc.addEventListener('focusin', (e) => {
    if (e.target instanceof Element && e.target.matches(EDITABLE)) quietEditing(e.target);
  });
}
