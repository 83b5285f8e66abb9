// Typed wrappers of the preferences, report-folder and index-cache commands. No error handling of
// their own, except `prefsSaveSafely`.
import { invoke, safeInvoke } from './invoke.js';

export const prefsLoad = () => invoke('prefs_load');
export const prefsSave = (prefs) => invoke('prefs_save', { prefs });
// `options` as `safeInvoke` takes them: never rejects, answers `options.fallback` on a failure.
export const prefsSaveSafely = (prefs, options) => safeInvoke('prefs_save', { prefs }, options);
export const prefsPath = () => invoke('prefs_path');
export const defaultReportDirectory = () => invoke('default_report_directory');
export const indexCacheStats = () => invoke('index_cache_stats');
export const clearIndexCache = () => invoke('clear_index_cache');
