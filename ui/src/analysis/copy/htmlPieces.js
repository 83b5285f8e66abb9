// The HTML the viewers put on the clipboard and into saved files. Every text is escaped and a
// colour is kept only in one of the listed forms, so a log line can never bring markup or style
// of its own into what is copied.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export const escapeHtml = (text) => String(text ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const COLOUR_FUNCTION = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\([^;{}()]*\)$/i;
const COLOUR_NAME = /^[a-z0-9-]{1,32}$/i;

// Whether the page takes `name` as a colour; without a page nothing is.
const pageAcceptsColour = (name) => Boolean(globalThis.CSS?.supports?.('color', name));

// The colour when it has an allowed form, else null. `acceptsName` decides on bare names.
export function allowedColour(value, acceptsName = pageAcceptsColour) {
  if (typeof value !== 'string' || value === '') return null;
  if (HEX_COLOUR.test(value) || COLOUR_FUNCTION.test(value)) return value;
  return COLOUR_NAME.test(value) && acceptsName(value) ? value : null;
}

function decorationStyle(d, acceptsName) {
  const parts = [];
  const fg = allowedColour(d.fgColor, acceptsName);
  const bg = allowedColour(d.bgColor, acceptsName);
  if (fg) parts.push(`color:${fg}`);
  if (bg) parts.push(`background-color:${bg}`);
  if (d.underline) parts.push('text-decoration:underline');
  return parts.join(';');
}

const plainSpan = (text) => `<span>${escapeHtml(text)}</span>`;

// The text as spans: plain ones between the decorations, styled ones over them. Decoration
// offsets are UTF-16 positions of the text, kept inside it.
export function decoratedSpans(text, decorations, acceptsName = pageAcceptsColour) {
  const line = String(text ?? '');
  const sorted = [...(decorations ?? [])].sort((a, b) => a.start - b.start);
  if (sorted.length === 0) return plainSpan(line);
  const clamp = (n) => Math.max(0, Math.min(line.length, Number(n) || 0));
  let html = '';
  let at = 0;
  for (const d of sorted) {
    const start = Math.max(at, clamp(d.start));
    const end = Math.max(start, clamp(d.end));
    if (start > at) html += plainSpan(line.slice(at, start));
    if (end > start) html += `<span style="${escapeHtml(decorationStyle(d, acceptsName))}">${escapeHtml(line.slice(start, end))}</span>`;
    at = Math.max(at, end);
  }
  if (at < line.length) html += plainSpan(line.slice(at));
  return html;
}

// The decorations of `text.slice(start, end)`, cut to that part and shifted to its start.
export function sliceDecorations(decorations, start, end) {
  return (decorations ?? [])
    .map((d) => ({ ...d, start: Math.max(d.start, start) - start, end: Math.min(d.end, end) - start }))
    .filter((d) => d.end > d.start);
}

// One line of a `<pre>`: its spans, as a block may not stand in a `<pre>`.
export const lineSpans = (text, decorations) => decoratedSpans(text, decorations);

export const singleLinePre = (text, decorations) =>
  `<pre style="font-family: monospace;">${decoratedSpans(text, decorations)}</pre>`;

export const wrappedLinesPre = (lines) =>
  `<pre style="font-family: monospace; white-space: pre-wrap;">${lines.join('\n')}</pre>`;

export const htmlDocument = (title, body) =>
  `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body>${body}</body></html>`;

// The first `<table …>…</table>` of an export, or an empty table.
export function firstTable(html) {
  const match = /<table[\s\S]*?<\/table>/i.exec(String(html ?? ''));
  return match ? match[0] : '<table></table>';
}
