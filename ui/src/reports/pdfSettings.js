// Page settings of reports: the preferences as the core's PDF configuration, a report node's own
// overrides, and the report folder that auto-save works in.
import { trimmedOrNull } from '../bridge/analysisCommands.js';

const OVERRIDE_KEYS = [
  ['pdfPageSize', 'pageSize'],
  ['pdfMarginTopMm', 'marginTopMm'],
  ['pdfMarginRightMm', 'marginRightMm'],
  ['pdfMarginBottomMm', 'marginBottomMm'],
  ['pdfMarginLeftMm', 'marginLeftMm'],
  ['pdfLineSpacing', 'lineSpacing'],
];

const isSet = (value) => value !== undefined && value !== null && value !== '';

// `prefs` is the preferences store (refs by key).
const prefValue = (prefs, key) => prefs[key]?.value;

export const autosaveBaseDir = (prefs) => trimmedOrNull(prefValue(prefs, 'reportDirectory'));

function fontConfig(prefs) {
  const config = { fontFamily: prefValue(prefs, 'reportDefaultFont') };
  const fontPath = trimmedOrNull(prefValue(prefs, 'reportFontPath'));
  if (fontPath) config.customFontPath = fontPath;
  return config;
}

export function pdfConfigFromPreferences(prefs) {
  return {
    bodyFontSize: prefValue(prefs, 'pdfBodyFontSize'),
    tableFontSize: prefValue(prefs, 'pdfTableFontSize'),
    logFontSize: prefValue(prefs, 'pdfLogFontSize'),
    pageSize: prefValue(prefs, 'pdfPageSize'),
    marginTopMm: prefValue(prefs, 'pdfMarginTopMm'),
    marginRightMm: prefValue(prefs, 'pdfMarginRightMm'),
    marginBottomMm: prefValue(prefs, 'pdfMarginBottomMm'),
    marginLeftMm: prefValue(prefs, 'pdfMarginLeftMm'),
    lineSpacing: prefValue(prefs, 'pdfLineSpacing'),
    showPageNumbers: prefValue(prefs, 'pdfShowPageNumbers'),
    headerText: prefValue(prefs, 'pdfHeaderText'),
    ...fontConfig(prefs),
  };
}

// After a run the core has laid out the pages with the report's own settings; only the fonts
// come from the preferences.
export const fontOnlyPdfConfig = (prefs) => fontConfig(prefs);

// The overrides the template editor shows, from the report node: only those present.
export function pdfOverridesOf(reportNode) {
  const overrides = {};
  for (const [nodeKey, key] of OVERRIDE_KEYS) if (isSet(reportNode?.[nodeKey])) overrides[key] = reportNode[nodeKey];
  return overrides;
}

// The arguments of `ra_set_report_pdf_settings`: every key, null when not set.
export function pdfSettingsArgs(overrides) {
  return Object.fromEntries(OVERRIDE_KEYS.map(([nodeKey, key]) => [nodeKey, isSet(overrides?.[key]) ? overrides[key] : null]));
}
