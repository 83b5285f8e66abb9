// Native open and save dialogs of the window host. Options: `title`, `defaultPath`, `multiple`
// and `directory` (open only), `filters` as [{name, extensions}] with extensions without the dot
// and "*" for any file. Answer: the path, a list of paths with `multiple`, or null when cancelled.
import { invoke } from './invoke.js';

export const LOG_FILE_FILTERS = [
  { name: 'Log Files', extensions: ['log', 'txt', 'out', 'err', 'csv'] },
  { name: 'All Files', extensions: ['*'] },
];
export const SESSION_FILTERS = [{ name: 'Quorvane Filter', extensions: ['qvfilter', 'qvsession'] }];

export function openDialog(options = {}) {
  return invoke('dialog.open', options);
}

export function saveDialog(options = {}) {
  return invoke('dialog.save', options);
}
