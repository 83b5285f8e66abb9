// What the analysis tree panel shows of each node: icon, label, style classes, and the entries
// of its context menu. Pure functions of the core's flat node list.

export const ROOT_ID = 'root';

const KIND_ICONS = {
  report: 'pi pi-book',
  reportTemplate: 'pi pi-file-edit',
  reportGenerated: 'pi pi-file-pdf',
  graph: 'pi pi-chart-line',
  llmHistory: 'pi pi-comments',
};
const STATE_ICONS = {
  success: 'pi pi-check-circle',
  error: 'pi pi-exclamation-triangle',
  running: 'pi pi-spin pi-spinner',
  noResults: 'pi pi-minus-circle',
  stale: 'pi pi-history',
};

const STATE_TITLES = {
  success: 'Success: the last run found results',
  error: 'Error: the last run of this node failed or was cancelled; see the notification log',
  running: 'Running',
  noResults: 'No results: the last run found nothing',
  stale: 'Stale: pattern, transformations or table configuration changed since the last run',
};
const KIND_TITLES = {
  report: 'Report', reportTemplate: 'Report template', reportGenerated: 'Generated report', graph: 'Chart',
  llmHistory: 'LLM history',
};

// What the node's icon means, shown when the pointer rests on it.
export function nodeIconTitle(node) {
  if (node.id === ROOT_ID) return 'Entire file';
  if (KIND_TITLES[node.nodeKind]) return KIND_TITLES[node.nodeKind];
  if (node.enabled === false) return 'Disabled: skipped during runs';
  return STATE_TITLES[node.state] ?? 'Not run yet';
}

export function nodeIcon(node) {
  if (node.id === ROOT_ID) return 'pi pi-file';
  if (KIND_ICONS[node.nodeKind]) return KIND_ICONS[node.nodeKind];
  if (node.enabled === false) return 'pi pi-ban';
  return STATE_ICONS[node.state] ?? 'pi pi-circle';
}

export function nodeLabel(node, { rootFileName = '', showNodeIds = false } = {}) {
  const isRoot = node.id === ROOT_ID;
  let label = isRoot
    ? `Entire File${rootFileName ? ` - ${rootFileName}` : ''}`
    : (node.summary || node.searchPattern || '<<Empty>>');
  if (node.resultCount > 0) label += ` (${node.resultCount})`;
  if (node.resultsOnDisk) label += ' 💾';
  if (node.mcpCreated) label += ' 🤖';
  if (showNodeIds && !isRoot) label += ` [${node.id}]`;
  return label;
}

export function nodeClasses(node) {
  const classes = [];
  if (node.enabled === false) classes.push('tree-node-disabled');
  if (node.mcpCreated) classes.push('tree-node-mcp');
  return classes;
}

// Nested display nodes from "root", children in order; unknown ids are skipped.
export function buildDisplayTree(nodes, options = {}) {
  const byId = new Map((nodes ?? []).map((n) => [n.id, n]));
  const build = (id) => {
    const node = byId.get(id);
    if (!node) return null;
    return {
      key: node.id,
      label: nodeLabel(node, options),
      icon: nodeIcon(node),
      iconTitle: nodeIconTitle(node),
      styleClass: nodeClasses(node).join(' '),
      data: node,
      children: (node.children ?? []).map(build).filter(Boolean),
    };
  };
  const root = build(ROOT_ID);
  return root ? [root] : [];
}

// {index, count} of a node among its siblings; null without a parent in the list.
export function siblingPosition(nodes, id) {
  if (id === ROOT_ID) return { index: 0, count: 1 };
  const node = nodes.find((n) => n.id === id);
  const parent = node && nodes.find((n) => n.id === node.parentId);
  if (!parent) return null;
  return { index: (parent.children ?? []).indexOf(id), count: (parent.children ?? []).length };
}

const isSearch = (node) => (node.nodeKind ?? 'search') === 'search';
const hasTableColumns = (node) => (node.tableConfig?.columns?.length ?? 0) > 0;

export const CHART_TYPES = [
  { label: 'Line chart', icon: 'pi pi-chart-line', type: 'line' },
  { label: 'Scatter plot', icon: 'pi pi-chart-line', type: 'scatter' },
  { label: 'Bar chart', icon: 'pi pi-chart-bar', type: 'bar' },
  { label: 'Stacked bar', icon: 'pi pi-chart-bar', type: 'stackedBar' },
  { label: 'Histogram', icon: 'pi pi-chart-bar', type: 'histogram' },
];

// Context-menu entries of `node`. `send(event, ...args)` raises a panel event; an entry whose
// event is not in `available` (its screen is not there yet) is shown disabled.
export function contextMenuEntries(node, { nodes, canPasteSubtree, available, send }) {
  const root = node.id === ROOT_ID;
  const position = siblingPosition(nodes, node.id);
  const entry = (label, icon, event, disabled, args = [node.id], extra = {}) => ({
    label, icon, disabled: disabled || !available.has(event), command: () => send(event, ...args), ...extra,
  });
  const separator = { separator: true };
  const enabled = node.enabled !== false;
  const chartItems = CHART_TYPES.map((c) => entry(c.label, c.icon, 'addGraphNode', false, [node.id, c.type]));
  const chartDisabled = root || !isSearch(node) || !hasTableColumns(node) || !available.has('addGraphNode');
  return [
    entry(enabled ? 'Disable branch' : 'Enable branch', enabled ? 'pi pi-ban' : 'pi pi-play-circle', 'setNodeEnabled', root,
      [node.id, !enabled]),
    separator,
    entry('Run from here', 'pi pi-play', 'runNode', !(root || isSearch(node))),
    entry('Add child filter', 'pi pi-plus', 'addNode', !(isSearch(node) || node.nodeKind === 'llmHistory')),
    { label: 'Add chart  (Table view required)', icon: 'pi pi-chart-line', disabled: chartDisabled, items: chartItems },
    entry('Suggest searches', 'pi pi-sparkles', 'suggestSearches', root || !isSearch(node)),
    entry('Discover patterns  (alpha)', 'pi pi-search-plus', 'discoverPatterns', false),
    entry('Add report', 'pi pi-book', 'addReport', !root, []),
    entry('Get report tag', 'pi pi-tag', 'getReportTag', root || !(isSearch(node) || node.nodeKind === 'graph')),
    entry('Clear LLM history', 'pi pi-trash', 'clearLlmHistory', node.nodeKind !== 'llmHistory'),
    separator,
    entry('Move Up', 'pi pi-arrow-up', 'moveNode', root || !position || position.index <= 0, [node.id, -1]),
    entry('Move Down', 'pi pi-arrow-down', 'moveNode', root || !position || position.index >= position.count - 1, [node.id, 1]),
    separator,
    entry('Duplicate branch', 'pi pi-clone', 'duplicateBranch', root, [node.id],
      { title: 'Clone this node and all its descendants as a sibling — useful for scratch/experimentation workflows' }),
    entry('Copy subtree', 'pi pi-copy', 'copyNode', root),
    entry('Paste subtree as child', 'pi pi-clone', 'pasteSubtree', !canPasteSubtree),
    separator,
    entry('Delete', 'pi pi-trash', 'deleteNode', root),
  ];
}
