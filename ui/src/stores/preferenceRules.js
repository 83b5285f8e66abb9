// Defaults and the rules that every preference value passes on its way in: `set` for a value
// given by the user interface, `load` for a value read from the preferences file. A rule answers
// the value to keep, or `undefined` to leave the current value as it is.
import { DEFAULT_OLLAMA_PROMPT_GUIDELINES } from './promptGuidelines.js';

export const PDF_PAGE_SIZES = ['a4', 'letter', 'legal', 'a4-landscape', 'letter-landscape', 'legal-landscape'];
export const VIEW_FONT_FAMILIES = [
  'JetBrains Mono', 'Menlo', 'Monaco', 'Consolas', 'Cascadia Code', 'Fira Code', 'Source Code Pro',
  'Courier New', 'monospace',
];
export const MAX_RECENT_ITEMS = 12;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Numbers typed into fields may arrive as text; anything else that is not a number is NaN.
function toNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isText = (v) => typeof v === 'string';
const isBool = (v) => typeof v === 'boolean';

const keepIf = (test) => (v) => (test(v) ? v : undefined);

function roundedRange(lo, hi) {
  return (v) => {
    const n = toNumber(v);
    return Number.isFinite(n) ? clamp(Math.round(n), lo, hi) : undefined;
  };
}

// Points: a stored value below the floor is a broken one and leaves the default.
function fontSize(hi) {
  return {
    set: roundedRange(6, hi),
    load: (v) => (isNumber(v) && v >= 6 ? Math.min(hi, Math.round(v)) : undefined),
  };
}

function margin() {
  const rule = roundedRange(5, 50);
  return { set: rule, load: (v) => (isNumber(v) ? rule(v) : undefined) };
}

function text(set = (v) => (isText(v) ? v : String(v ?? ''))) {
  return { set, load: keepIf(isText) };
}

function flag() {
  return { set: (v) => Boolean(v), load: keepIf(isBool) };
}

// Zero or less switches the limit off; otherwise rounded into lo..hi.
function optionalLimit(lo, hi) {
  const rule = (v) => {
    const n = toNumber(v);
    if (!Number.isFinite(n) || n <= 0) return 0;
    return clamp(Math.round(n), lo, hi);
  };
  return { set: rule, load: (v) => (isNumber(v) ? rule(v) : undefined) };
}

function runTimeout(v) {
  const n = toNumber(v);
  if (!Number.isFinite(n)) return 240000;
  if (n <= 0) return 0;
  return clamp(Math.round(n), 15000, 3600000);
}

function bufferSize(v) {
  const n = toNumber(v);
  return Number.isFinite(n) ? clamp(n, 1000, 500000) : undefined;
}

// `threshold` depends on `bufferSize` and is clamped against the value in force.
function threshold(v, state) {
  const n = toNumber(v);
  return Number.isFinite(n) ? clamp(n, 100, state.bufferSize / 2) : undefined;
}

function spillThresholdSet(v) {
  const n = toNumber(v);
  if (!Number.isFinite(n) || n === 0) return 10000;
  return Math.max(100, Math.round(n));
}

function maxIterationsSet(v) {
  const n = toNumber(v);
  if (!Number.isFinite(n) || n === 0) return 15;
  return clamp(Math.round(n), 1, 100);
}

export const PREFERENCE_RULES = {
  pdfBodyFontSize: { default: 11, ...fontSize(24) },
  pdfTableFontSize: { default: 9, ...fontSize(18) },
  pdfLogFontSize: { default: 8, ...fontSize(16) },
  pdfPageSize: { default: 'a4', set: (v) => v, load: keepIf((v) => PDF_PAGE_SIZES.includes(v)) },
  pdfMarginTopMm: { default: 15, ...margin() },
  pdfMarginRightMm: { default: 15, ...margin() },
  pdfMarginBottomMm: { default: 15, ...margin() },
  pdfMarginLeftMm: { default: 15, ...margin() },
  pdfLineSpacing: {
    default: 1.3,
    set: (v) => { const n = toNumber(v); return Number.isFinite(n) ? clamp(n, 0.8, 3) : undefined; },
    load: keepIf((v) => isNumber(v) && v >= 0.8 && v <= 3),
  },
  pdfShowPageNumbers: { default: false, set: (v) => v, load: keepIf(isBool) },
  pdfHeaderText: { default: '', ...text((v) => v) },
  reportDefaultFont: { default: 'sans', set: (v) => v, load: keepIf((v) => v === 'sans' || v === 'mono') },
  reportFontPath: { default: '', ...text((v) => String(v ?? '').trim()) },
  bufferSize: { default: 3000, set: bufferSize, load: (v) => (isNumber(v) ? bufferSize(v) : undefined) },
  threshold: { default: 400, set: threshold, load: (v, s) => (isNumber(v) ? threshold(v, s) : undefined) },
  runTimeoutMs: { default: 240000, set: runTimeout, load: (v) => (isNumber(v) ? runTimeout(v) : undefined) },
  parallelEnabled: { default: true, ...flag() },
  maxParallelWorkers: { default: 0, ...optionalLimit(1, 128) },
  maxResultsPerNode: { default: 0, ...optionalLimit(1000, Infinity) },
  spillEnabled: { default: false, ...flag() },
  spillThreshold: {
    default: 10000,
    set: spillThresholdSet,
    load: (v) => (isNumber(v) && v >= 0 ? Math.max(100, Math.round(v)) : undefined),
  },
  spillDirectory: { default: '', ...text((v) => v) },
  reportDirectory: { default: '', ...text((v) => v) },
  colorScheme: { default: 'dark', set: (v) => v, load: keepIf((v) => v === 'light' || v === 'dark') },
  ollamaPromptGuidelines: { default: DEFAULT_OLLAMA_PROMPT_GUIDELINES, ...text((v) => v) },
  llmHistoryEnabled: { default: true, ...flag() },
  ollamaMaxIterations: {
    default: 15,
    set: maxIterationsSet,
    load: (v) => (isNumber(v) && v >= 1 ? Math.min(100, Math.round(v)) : undefined),
  },
  recentItems: { default: [], set: (v) => v, load: loadRecentItems },
  viewFontFamily: {
    default: 'JetBrains Mono',
    set: keepIf((v) => VIEW_FONT_FAMILIES.includes(v)),
    load: keepIf((v) => VIEW_FONT_FAMILIES.includes(v)),
  },
  viewFontSize: {
    default: 13,
    set: (v) => { const n = toNumber(v); return Number.isFinite(n) ? clamp(Math.round(n), 8, 32) : 13; },
    load: (v) => (isNumber(v) ? clamp(Math.round(v), 8, 32) : undefined),
  },
};

// The keys of the stored `data` object, in the order in which they are written.
export const PREFERENCE_KEYS = Object.keys(PREFERENCE_RULES);

// The store's setter of a key: "setBufferSize" for `bufferSize`.
export const setterName = (key) => `set${key[0].toUpperCase()}${key.slice(1)}`;

function loadRecentItems(v) {
  if (!Array.isArray(v)) return undefined;
  return v
    .filter((item) => item && typeof item === 'object' && !Array.isArray(item)
      && (item.kind === 'batch' || item.kind === 'logSession'))
    .map((item) => {
      const rebuilt = { kind: item.kind, label: isText(item.label) ? item.label : '' };
      if (isText(item.batchPath)) rebuilt.batchPath = item.batchPath;
      if (isText(item.logPath)) rebuilt.logPath = item.logPath;
      rebuilt.sessionPath = isText(item.sessionPath) ? item.sessionPath : null;
      rebuilt.openedAt = isNumber(item.openedAt) ? item.openedAt : 0;
      return rebuilt;
    })
    .slice(0, MAX_RECENT_ITEMS);
}

// A recent item's identity; the session file is not part of it.
export function recentItemKey(item) {
  return item.kind === 'batch' ? `batch:${item.batchPath ?? ''}` : `ls:${item.logPath ?? ''}`;
}
