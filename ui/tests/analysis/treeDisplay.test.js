import { describe, it, expect } from 'vitest';
import { buildDisplayTree, contextMenuEntries, nodeIcon, nodeLabel } from '../../src/analysis/tree/treeDisplay.js';

const nodes = [
  { id: 'root', parentId: null, children: ['node_1', 'node_2', 'node_3'], enabled: true, nodeKind: 'search' },
  { id: 'node_1', parentId: 'root', children: [], summary: '', searchPattern: '', resultCount: 12, resultsOnDisk: true, enabled: true, state: 'success' },
  { id: 'node_2', parentId: 'root', children: ['ghost'], summary: 'Errors', resultCount: 0, enabled: false, state: 'success', tableConfig: { columns: [{}] } },
  { id: 'node_3', parentId: 'root', children: [], nodeKind: 'graph', enabled: false, mcpCreated: true },
];

describe('tree labels and icons', () => {
  it('labels an empty node with its count and disk badge, and appends ids except on the root', () => {
    expect(nodeLabel(nodes[1])).toBe('<<Empty>> (12) 💾');
    expect(nodeLabel(nodes[0], { rootFileName: 'app.log', showNodeIds: true })).toBe('Entire File - app.log');
    expect(nodeLabel(nodes[3], { showNodeIds: true })).toBe('<<Empty>> 🤖 [node_3]');
  });

  it('shows the kind icon before the disabled icon, and the ban before the state', () => {
    expect(nodeIcon(nodes[3])).toBe('pi pi-chart-line');
    expect(nodeIcon(nodes[2])).toBe('pi pi-ban');
    expect(nodeIcon(nodes[1])).toBe('pi pi-check-circle');
    expect(nodeIcon(nodes[0])).toBe('pi pi-file');
    expect(nodeIcon({ id: 'x', state: 'weird' })).toBe('pi pi-circle');
  });

  it('builds the tree from the root in children order and skips unknown ids', () => {
    const [root] = buildDisplayTree(nodes, {});
    expect(root.children.map((c) => c.key)).toEqual(['node_1', 'node_2', 'node_3']);
    expect(root.children[1].children).toEqual([]);
    expect(root.children[1].styleClass).toBe('tree-node-disabled');
    expect(buildDisplayTree(nodes.slice(1))).toEqual([]);
  });
});

describe('tree context menu', () => {
  const all = new Set(['setNodeEnabled', 'runNode', 'addNode', 'addGraphNode', 'suggestSearches', 'discoverPatterns', 'addReport',
    'getReportTag', 'clearLlmHistory', 'moveNode', 'duplicateBranch', 'copyNode', 'pasteSubtree', 'deleteNode']);
  const menu = (node, available = all) => {
    const sent = [];
    const entries = contextMenuEntries(node, { nodes, canPasteSubtree: false, available, send: (...e) => sent.push(e) });
    return { byLabel: Object.fromEntries(entries.filter((e) => e.label).map((e) => [e.label, e])), sent };
  };

  it('disables moves at the ends of the siblings and everything structural on the root', () => {
    expect(menu(nodes[1]).byLabel['Move Up'].disabled).toBe(true);
    expect(menu(nodes[1]).byLabel['Move Down'].disabled).toBe(false);
    expect(menu(nodes[3]).byLabel['Move Down'].disabled).toBe(true);
    const root = menu(nodes[0]).byLabel;
    expect(['Move Up', 'Move Down', 'Delete', 'Disable branch', 'Copy subtree'].map((l) => root[l].disabled)).toEqual([true, true, true, true, true]);
    expect(root['Add report'].disabled).toBe(false);
  });

  it('offers charts only for a search with table columns, and sends the chosen type', () => {
    expect(menu(nodes[1]).byLabel['Add chart  (Table view required)'].disabled).toBe(true);
    const { byLabel, sent } = menu(nodes[2]);
    const chart = byLabel['Add chart  (Table view required)'];
    expect(chart.disabled).toBe(false);
    chart.items.find((i) => i.label === 'Stacked bar').command();
    expect(sent).toEqual([['addGraphNode', 'node_2', 'stackedBar']]);
    expect(byLabel['Enable branch'].icon).toBe('pi pi-play-circle');
  });

  it('shows the entries whose screens are missing, disabled', () => {
    const { byLabel } = menu(nodes[1], new Set(['runNode', 'deleteNode']));
    expect(byLabel['Suggest searches'].disabled).toBe(true);
    expect(byLabel['Discover patterns  (alpha)'].disabled).toBe(true);
    expect(byLabel['Run from here'].disabled).toBe(false);
    expect(byLabel.Delete.disabled).toBe(false);
  });
});
