// The data tokens of report templates, and finding and replacing the chart tokens in a text.

export const searchResultsToken = (nodeId, fontSize) =>
  `{{report:searchResults nodeId="${nodeId}" mode="auto" pdf_fontsize="${fontSize}" html_fontsize="${fontSize}"}}`;
export const markerToken = (markerId, fontSize) =>
  `{{report:marker markerId="${markerId}" pdf_fontsize="${fontSize}" html_fontsize="${fontSize}"}}`;
export const graphToken = (nodeId) => `{{report:graph nodeId="${nodeId}"}}`;
export const globalVarToken = (name) => `{{report:globalVar name="${String(name).trim()}"}}`;

export const SIMPLE_TOKENS = [
  { label: 'Log filename', token: '{{report:logFilename}}' },
  { label: 'Session filename', token: '{{report:sessionFilename}}' },
  { label: 'Date', token: '{{report:date}}' },
  { label: 'Time', token: '{{report:time}}' },
  { label: 'Username', token: '{{report:username}}' },
];

// The tag a user copies from the tree for a node: its chart, else its results table.
export const reportTagFor = (node, tableFontSize) =>
  (node.nodeKind === 'graph' ? graphToken(node.id) : searchResultsToken(node.id, tableFontSize));

const GRAPH_TOKEN = /\{\{report:graph\s+nodeId="([^"]+)"[^}]*\}\}/g;
const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const graphTokenOf = (id) => new RegExp(`\\{\\{report:graph\\s+nodeId="${escapeRegExp(id)}"[^}]*\\}\\}`, 'g');

// The chart node ids a text names, each once, in order. Editor-state JSON holds its tokens in
// JSON strings, where the quotes are escaped.
export function graphNodeIdsIn(text) {
  let source = String(text ?? '');
  if (source.trim().startsWith('{')) source = source.replace(/\\"/g, '"');
  return [...new Set([...source.matchAll(GRAPH_TOKEN)].map((m) => m[1]))];
}

export const hasGraphToken = (text, id) => graphTokenOf(id).test(text);

// Every token of that chart node replaced by `replacement`, taken literally.
export const replaceGraphTokens = (text, id, replacement) => text.replace(graphTokenOf(id), () => replacement);
