// The table definition of a node: the `;` list syntax of its fields, range columns, cell values
// and styles of a result line, and the plain-text and CSV forms of a whole table.

const text = (v) => (v === undefined || v === null ? '' : String(v));

// Splits at every ";" outside square brackets; entries trimmed, empty ones dropped.
export function splitTableList(value) {
  const entries = [];
  let depth = 0;
  let current = '';
  for (const ch of text(value)) {
    if (ch === '[') depth += 1;
    else if (ch === ']') depth = Math.max(0, depth - 1);
    if (ch === ';' && depth === 0) {
      entries.push(current);
      current = '';
    } else {
      current += ch;
    }
  }
  entries.push(current);
  return entries.map((s) => s.trim()).filter((s) => s !== '');
}

export const SORT_TYPES = ['string', 'decimal', 'float', 'hex', 'binary', 'scientific'];

export function normaliseSortType(value) {
  const t = text(value).trim().toLowerCase();
  return SORT_TYPES.includes(t) ? t : 'string';
}

// The sort-types field: every type normalised, trailing "string" entries dropped, joined with "; ".
export function sortTypesText(types) {
  const list = (types ?? []).map(normaliseSortType);
  while (list.length > 0 && list.at(-1) === 'string') list.pop();
  return list.join('; ');
}

// Prefix, number, suffix. A split without a name prefix numbers its parts "{group}.s{n}", so
// there the group number belongs to the prefix.
const ITEM = /^(\d+\.s|[^0-9]*)(\d+)(.*)$/;
const splitSemi = (s) => s.split(';').map((x) => x.trim()).filter((x) => x !== '');

export const isRangeRef = (ref) => text(ref).trim().startsWith('[') && text(ref).includes(' .. ');

// {items: [{prefix, suffix}], start, statedMax} or null when the ref is no range.
export function parseRangeSpec(ref) {
  const t = text(ref).trim();
  if (!t.startsWith('[') || !t.endsWith(']')) return null;
  const inside = t.slice(1, -1);
  const at = inside.indexOf(' .. ');
  if (at < 0) return null;
  const itemTexts = splitSemi(inside.slice(0, at));
  const endTexts = splitSemi(inside.slice(at + 4));
  const first = itemTexts.length > 0 ? ITEM.exec(itemTexts[0]) : null;
  if (!first) return null;
  const start = Number.parseInt(first[2], 10);
  const endMatch = endTexts.length > 0 ? ITEM.exec(endTexts[0]) : first;
  const statedMax = endMatch ? Number.parseInt(endMatch[2], 10) : start;
  const items = itemTexts.map((item) => {
    const m = ITEM.exec(item);
    return m ? { prefix: m[1], suffix: m[3] } : { prefix: item, suffix: '' };
  });
  return { items, start, statedMax };
}

export const rangeRefFor = (item, n) => `${item.prefix}${n}${item.suffix}`;

// The header entries of a range column's header, or none.
export function rangeHeaderList(header) {
  const t = text(header).trim();
  if (!t.startsWith('[') || !t.endsWith(']')) return [];
  const inside = t.slice(1, -1);
  const at = inside.indexOf(' .. ');
  return splitSemi(at < 0 ? inside : inside.slice(0, at));
}

function unscopedValue(line, key) {
  const scoped = text(line?.scopedCaptures?.[key]);
  if (scoped !== '') return scoped;
  const dot = key.lastIndexOf('.');
  if (dot > 0 && dot < key.length - 1 && /^\d+$/.test(key.slice(dot + 1))) return '';
  if (/^\d+$/.test(key)) {
    const n = Number.parseInt(key, 10);
    return n === 0 ? text(line?.displayText) : text(line?.captures?.[n]);
  }
  return '';
}

// The cell text of a result line for a capture ref.
export function cellValue(line, captureRef) {
  const ref = text(captureRef).trim();
  if (ref === '') return '';
  if (ref.startsWith('[') && ref.endsWith(']')) {
    for (const part of ref.slice(1, -1).split(',').map((s) => s.trim()).filter((s) => s !== '')) {
      const v = cellValue(line, part);
      if (v !== '') return v;
    }
    return '';
  }
  const key = ref.startsWith('$') ? ref.slice(1) : ref;
  if (key.length >= 3 && /[a-z]/.test(key[0]) && key[1] === '.') {
    const letter = key[0];
    const rest = key.slice(2);
    const scoped = text(line?.scopedCaptures?.[letter === 'a' ? rest : `${letter}.${rest}`]);
    if (scoped !== '') return scoped;
    return letter === 'a' ? unscopedValue(line, rest) : '';
  }
  return unscopedValue(line, key);
}

export function cellStyle(line, captureRef) {
  const key = text(captureRef).trim().replace(/^\$/, '');
  const style = line?.captureStyles?.[key];
  const out = {};
  if (style?.fgColor) out.color = style.fgColor;
  if (style?.bgColor) out.backgroundColor = style.bgColor;
  return out;
}

// The columns shown outside sub-row mode: range columns expanded up to their found maximum.
export function shownColumns(columns, rangeMax = {}) {
  const shown = [];
  for (const column of columns ?? []) {
    const spec = isRangeRef(column.captureRef) ? parseRangeSpec(column.captureRef) : null;
    if (!spec) {
      shown.push(column);
      continue;
    }
    const headers = rangeHeaderList(column.header);
    const max = rangeMax[column.captureRef] ?? spec.statedMax;
    for (let n = spec.start; n <= max; n += 1) {
      spec.items.forEach((item, k) => {
        const ref = rangeRefFor(item, n);
        const entry = headers[k];
        const header = entry === undefined ? ref : entry.replace(/\d+/, String(n));
        shown.push({ header, captureRef: ref, sortType: column.sortType });
      });
    }
  }
  return shown;
}

// A table row of a result line; only styled cells carry a style, since a table may hold
// millions of rows.
export function tableRowOf(line, columns) {
  const values = {};
  const cellStyles = {};
  for (const c of columns) {
    values[c.captureRef] = cellValue(line, c.captureRef);
    if (line?.captureStyles) {
      const style = cellStyle(line, c.captureRef);
      if (style.color || style.backgroundColor) cellStyles[c.captureRef] = style;
    }
  }
  return { sourceLine: line?.lineNumber, values, cellStyles };
}

export const SUBROW_PAGE = 500;

export const subRowModeOn = (tableConfig) =>
  Boolean(tableConfig?.subRowMode) && (tableConfig?.columns ?? []).some((c) => isRangeRef(c.captureRef));

// Sub-row layout: {columns, range, rangeRef} with the first range column replaced by its items.
export function subRowLayout(columns) {
  const at = columns.findIndex((c) => isRangeRef(c.captureRef));
  const range = at >= 0 ? parseRangeSpec(columns[at].captureRef) : null;
  if (!range) return null;
  const headers = rangeHeaderList(columns[at].header);
  const items = range.items.map((_, i) => ({
    header: headers[i] ?? `Field ${i + 1}`, captureRef: `__subrow_${i}`, sortType: columns[at].sortType,
  }));
  return { columns: [...columns.slice(0, at), ...items, ...columns.slice(at + 1)], range, at };
}

// The rows one result line gives in sub-row mode.
export function subRowsOf(line, groupIndex, layout) {
  const { range } = layout;
  const others = layout.columns.filter((c) => !c.captureRef.startsWith('__subrow_'));
  let count = 0;
  for (let n = 1; n <= range.statedMax; n += 1) {
    if (range.items.some((item) => cellValue(line, rangeRefFor(item, n)) !== '')) count = n;
  }
  const base = tableRowOf(line, others);
  const rows = [];
  for (let n = 1; n <= Math.max(1, count); n += 1) {
    const sub = range.items.map((item) => (count === 0 ? '' : cellValue(line, rangeRefFor(item, n))));
    if (n > 1 && sub.every((v) => v === '')) continue;
    const row = n === 1 ? { ...base, values: { ...base.values } } : { sourceLine: base.sourceLine, values: {}, cellStyles: {}, isSubRow: true };
    sub.forEach((v, i) => { row.values[`__subrow_${i}`] = v; });
    row.groupIndex = groupIndex;
    rows.push(row);
  }
  return rows;
}

const cellsOf = (columns, row) => columns.map((c) => text(row.values?.[c.captureRef]));

export function csvCell(value) {
  const t = text(value);
  return /[",\r\n]/.test(t) ? `"${t.replace(/"/g, '""')}"` : t;
}

export function tableCsv(columns, rows) {
  const lines = [columns.map((c) => csvCell(c.header)).join(',')];
  for (const row of rows) lines.push(cellsOf(columns, row).map(csvCell).join(','));
  return lines.join('\n');
}

export function tablePlainText(columns, rows) {
  const cells = rows.map((row) => cellsOf(columns, row));
  const widths = columns.map((c, i) => Math.max([...c.header].length, ...cells.map((r) => [...r[i]].length)));
  const pad = (v, w) => v + ' '.repeat(Math.max(0, w - [...v].length));
  const lines = [columns.map((c, i) => pad(c.header, widths[i])).join(' | '), widths.map((w) => '─'.repeat(w)).join('─┼─')];
  for (const r of cells) lines.push(r.map((v, i) => pad(v, widths[i])).join(' | '));
  return lines.join('\n');
}
