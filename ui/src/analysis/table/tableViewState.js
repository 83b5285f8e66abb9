// The table's view state as the tab holds it, the filtered-column list, the width key and the
// widths computed from the node's widest capture texts.

const isBlank = (v) => typeof v !== 'string' || v.trim() === '';

export function normaliseViewState(stored) {
  const state = {
    sortColumn: stored?.sortColumn ?? null,
    sortDescending: Boolean(stored?.sortDescending),
    columnFilters: { ...(stored?.columnFilters ?? {}) },
  };
  const patterns = {};
  for (const [header, filter] of Object.entries(stored?.columnPatternFilters ?? {})) {
    if (!isBlank(filter?.expression)) patterns[header] = { expression: filter.expression.trim() };
  }
  if (Object.keys(patterns).length > 0) state.columnPatternFilters = patterns;
  return state;
}

export const viewStateForCore = (state) => ({
  sortColumn: state.sortColumn ?? null,
  sortDescending: Boolean(state.sortDescending),
  columnFilters: { ...(state.columnFilters ?? {}) },
  columnPatternFilters: { ...(state.columnPatternFilters ?? {}) },
});

export const filteredColumnsOf = (state) => [...new Set([
  ...Object.keys(state.columnFilters ?? {}),
  ...Object.entries(state.columnPatternFilters ?? {}).filter(([, f]) => !isBlank(f?.expression)).map(([h]) => h),
])];

// The sort after a click on a header's sort glyph.
export const sortAfterClick = (state, header) => ({
  ...state, sortColumn: header, sortDescending: state.sortColumn === header ? !state.sortDescending : false,
});

export function widthKey(nodeId, columns) {
  if (!nodeId || nodeId === 'root' || columns.length === 0) return null;
  return `${nodeId}\n${columns.map((c) => c.header + c.captureRef).join('')}`;
}

function longestCapture(captureMaxText, ref) {
  const map = captureMaxText ?? {};
  const key = String(ref).trim().replace(/^\$/, '');
  if (map[key] !== undefined) return String(map[key]);
  const beforeDot = key.split('.')[0];
  if (map[beforeDot] !== undefined) return String(map[beforeDot]);
  const group = /^\d+/.exec(key);
  return group && map[group[0]] !== undefined ? String(map[group[0]]) : '';
}

// Automatic widths: `measure(text, bold)` in px, or null without a measuring context.
export function automaticWidths(columns, captureMaxText, measure) {
  return columns.map((c) => {
    const value = longestCapture(captureMaxText, c.captureRef);
    const textWidth = measure ? Math.ceil(measure(value, false)) + 26 : 8 * Math.max(1, value.length) + 26;
    const headerWidth = measure ? Math.ceil(measure(c.header, true)) + 70 : 8 * Math.max(1, c.header.length) + 70;
    return Math.max(textWidth, headerWidth);
  });
}

const LOCAL_FIND_SLICE = 20000;
const yieldToPage = () => new Promise((resolve) => { setTimeout(resolve, 0); });

// A sub-row table's rows containing the query, both lower-cased; searched in slices with the
// page's other work between them. Answers null once `stillWanted()` turns false.
export async function localMatches(rows, query, stillWanted = () => true) {
  const q = query.trim().toLowerCase();
  const out = [];
  for (let from = 0; from < rows.length; from += LOCAL_FIND_SLICE) {
    if (from > 0) await yieldToPage();
    if (!stillWanted()) return null;
    const to = Math.min(rows.length, from + LOCAL_FIND_SLICE);
    for (let i = from; i < to; i += 1) {
      if (Object.values(rows[i].values ?? {}).some((v) => String(v).toLowerCase().includes(q))) out.push(i);
    }
  }
  return out;
}

// The column widths a tab holds for one session: those shown per width key, as {widths,
// automatic}, and per node the key of the columns its saved widths were last seen with, so that
// widths saved for one set of columns are not laid over another of the same length.
export function createWidthMemory() {
  const byKey = new Map();
  const savedFor = new Map(); // node id -> {widths: JSON text, key}
  return {
    // The widths to show for `key`, or null when they are to be computed.
    choose(nodeId, key, count, saved) {
      const held = key ? byKey.get(key) : null;
      if (held?.widths.length === count) return held;
      if (!key || !Array.isArray(saved) || saved.length !== count || count === 0) return null;
      const text = JSON.stringify(saved);
      const seen = savedFor.get(nodeId);
      // Saved widths not seen before (a loaded session, a first look) belong to the columns shown.
      if (seen && seen.widths === text && seen.key !== key) return null;
      savedFor.set(nodeId, { widths: text, key });
      const chosen = { widths: saved, automatic: false };
      byKey.set(key, chosen);
      return chosen;
    },
    keep(key, widths, automatic) {
      if (key) byKey.set(key, { widths, automatic });
    },
    // Widths the user dragged, which the node saves for these columns.
    keepChosen(nodeId, key, widths) {
      if (!key) return;
      byKey.set(key, { widths, automatic: false });
      savedFor.set(nodeId, { widths: JSON.stringify(widths), key });
    },
  };
}

// One memory per session; it outlives the panel.
const widthsBySession = new Map();
export function widthMemory(sessionId) {
  if (!widthsBySession.has(sessionId)) widthsBySession.set(sessionId, createWidthMemory());
  return widthsBySession.get(sessionId);
}

// The view state after the filter dialog's Apply; null when a pattern is needed but blank.
export function applyColumnFilter(state, header, { highCardinality, pattern, selected, values }) {
  const columnFilters = { ...(state.columnFilters ?? {}) };
  const columnPatternFilters = { ...(state.columnPatternFilters ?? {}) };
  if (highCardinality) {
    if (isBlank(pattern)) return null;
    delete columnFilters[header];
    columnPatternFilters[header] = { expression: pattern.trim() };
  } else {
    delete columnPatternFilters[header];
    if (selected.length === values.length) delete columnFilters[header];
    else columnFilters[header] = [...selected].sort();
  }
  return { ...state, columnFilters, columnPatternFilters };
}

export function clearColumnFilter(state, header) {
  const columnFilters = { ...(state.columnFilters ?? {}) };
  const columnPatternFilters = { ...(state.columnPatternFilters ?? {}) };
  delete columnFilters[header];
  delete columnPatternFilters[header];
  return { ...state, columnFilters, columnPatternFilters };
}
