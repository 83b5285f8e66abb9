// The choices of the PDF preferences tab and the import of a custom report font.
import { errorText } from '../../bridge/invoke.js';
import { raImportReportFont } from '../../bridge/analysisCommands.js';
import { openDialog } from '../../bridge/dialogs.js';
import { chosenPath } from '../../workspace/entrySessions.js';

export const REPORT_FONTS = [
  { label: 'Sans (Liberation Sans)', value: 'sans' },
  { label: 'Monospace (Liberation Mono)', value: 'mono' },
];
export const PAPER_SIZES = [
  { label: 'A4 (210 × 297 mm)', value: 'a4' },
  { label: 'Letter (216 × 279 mm)', value: 'letter' },
  { label: 'Legal (216 × 356 mm)', value: 'legal' },
  { label: 'A4 Landscape (297 × 210 mm)', value: 'a4-landscape' },
  { label: 'Letter Landscape (279 × 216 mm)', value: 'letter-landscape' },
  { label: 'Legal Landscape (356 × 216 mm)', value: 'legal-landscape' },
];
export const LINE_SPACINGS = [
  { label: 'Compact (1.0)', value: 1 },
  { label: 'Snug (1.15)', value: 1.15 },
  { label: 'Normal (1.3)', value: 1.3 },
  { label: 'Relaxed (1.5)', value: 1.5 },
  { label: 'Double (2.0)', value: 2 },
];

// The file name shown for the imported font: the last segment of its path.
export function fontFileName(path) {
  const last = String(path ?? '').split(/[/\\]/).pop();
  return last === '' ? String(path ?? '') : last;
}

// Asks for a TrueType file and copies it into the application. Answers {path} of the imported
// copy, {error} with the text to show, or null when the user chose nothing.
export async function importReportFont() {
  let chosen;
  try {
    chosen = await openDialog({
      title: 'Choose a TrueType (.ttf) report font', multiple: false,
      filters: [{ name: 'TrueType font', extensions: ['ttf'] }],
    });
  } catch (e) {
    return { error: `Could not open file picker: ${errorText(e)}` };
  }
  const path = chosenPath(chosen);
  if (!path) return null;
  try {
    return { path: await raImportReportFont(path) };
  } catch (e) {
    return { error: errorText(e) };
  }
}
