// Which panel fills the right side of the analysis tab for the selected node. The root and the
// search nodes are shown by the tab itself; other kinds plug their panel in here.
import { shallowReactive } from 'vue';

const panels = shallowReactive({});

// `component` receives the props {sessionId, node, tree, notify, running, partialRows (the node kept
// the rows of a cancelled run), wrapEnabled, mcpRunning, unreadCount} and may emit `reloadTree`, `loading` (a fetch started or ended), `chat` and
// `notifications` (its toolbar's chat button and bell).
export function registerRightPanel(kind, component) {
  panels[kind] = component;
}

export const rightPanelFor = (kind) => panels[kind] ?? null;

// 'file', 'table', 'text' or the node's kind.
export function rightPanelKind(node) {
  if (!node) return 'file';
  const kind = node.nodeKind ?? 'search';
  if (kind === 'reportTemplate' || kind === 'reportGenerated' || kind === 'graph') return kind;
  return node.resultView === 'table' ? 'table' : 'text';
}

// Reports and their template and generated nodes have no result lines: selecting one leaves
// nothing of the previous node's results on screen.
const NO_RESULT_KINDS = new Set(['report', 'reportTemplate', 'reportGenerated']);
export const holdsNoResults = (node) => NO_RESULT_KINDS.has(node?.nodeKind);

