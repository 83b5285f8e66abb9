// The analysis tab's selection: the tree as the core has it, the selected node, and the result
// count and row window of the node shown. Answers that come back after the selection or a newer
// request moved on are dropped, so a slow node never paints over the one on screen.
import { ref, computed } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { ROOT_ID } from '../tree/treeDisplay.js';
import { holdsNoResults, rightPanelKind } from '../rightPanels.js';
import { useResultWindow } from './useResultWindow.js';
import { mcpReportSelectedNode } from '../../bridge/mcpCommands.js';

// ctx: sessionId(); notify; resultScroll (useVirtualScroll); visibleRows(); repaint();
// leaving(id) as the selection moves to `id`; prepare() before a node is shown;
// showNode(node or null) to the editor; showGraph(node).
export function useNodeSelection(ctx) {
  const tree = ref([]);
  const selectedNodeId = ref(ROOT_ID);
  const resultCount = ref(0);
  const byId = computed(() => new Map(tree.value.map((n) => [n.id, n])));
  const selectedNode = computed(() => (selectedNodeId.value === ROOT_ID ? null : byId.value.get(selectedNodeId.value) ?? null));
  const isRoot = computed(() => selectedNodeId.value === ROOT_ID);
  const panelKind = computed(() => rightPanelKind(selectedNode.value));
  const results = useResultWindow({
    sessionId: ctx.sessionId, nodeId: () => selectedNodeId.value, count: () => resultCount.value, notify: ctx.notify,
    onLoaded: ctx.repaint,
  });
  let selectSeq = 0;
  let resultSeq = 0;

  async function reloadTree() {
    const sessionId = ctx.sessionId();
    tree.value = sessionId ? await ra.raGetTree(sessionId) : [];
  }

  function clearResults() {
    resultSeq += 1;
    results.clear();
    resultCount.value = 0;
  }

  // The count, then (text view) the first window of rows.
  async function loadNodeResults() {
    const nodeId = selectedNodeId.value;
    const mine = ++resultSeq;
    results.clear();
    if (holdsNoResults(byId.value.get(nodeId))) {
      resultCount.value = 0;
      return;
    }
    await reloadTree().catch(() => {});
    const current = () => mine === resultSeq && selectedNodeId.value === nodeId;
    let count;
    try {
      count = await ra.raGetResultCount(ctx.sessionId(), nodeId);
    } catch (e) {
      if (!current()) return;
      ctx.notify('warn', 'Could not load results', errorText(e));
      resultCount.value = 0;
      return;
    }
    if (!current()) return;
    resultCount.value = count;
    if (panelKind.value !== 'text') return;
    ctx.resultScroll.init(count);
    await results.load(0, Math.max(1, ctx.visibleRows() + 80));
  }

  async function selectNode(id) {
    const mine = ++selectSeq;
    ctx.leaving(id);
    selectedNodeId.value = id;
    if (id === ROOT_ID) {
      ctx.showNode(null);
      ctx.repaint();
      return;
    }
    mcpReportSelectedNode(ctx.sessionId(), id);
    await ctx.prepare();
    if (mine !== selectSeq) return;
    const node = byId.value.get(id) ?? null;
    ctx.showNode(node);
    const kind = rightPanelKind(node);
    if (kind === 'text' || kind === 'table' || holdsNoResults(node)) await loadNodeResults();
    else if (kind === 'graph') await ctx.showGraph(node);
  }

  return {
    tree, selectedNodeId, selectedNode, byId, isRoot, panelKind, resultCount, results,
    reloadTree, clearResults, loadNodeResults, selectNode,
  };
}
