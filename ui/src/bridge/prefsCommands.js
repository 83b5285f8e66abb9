// Typed wrappers of the preferences, report-folder and index-cache commands. No error handling of
// their own.
import { invoke } from './invoke.js';

export const prefsLoad = () => invoke('prefs_load');
export const prefsSave = (prefs) => invoke('prefs_save', { prefs });
export const prefsPath = () => invoke('prefs_path');
export const defaultReportDirectory = () => invoke('default_report_directory');
export const indexCacheStats = () => invoke('index_cache_stats');
export const clearIndexCache = () => invoke('clear_index_cache');
