// The selected chart node in the analysis tab: its edited settings (kept until Apply), its last
// data, and per chart node the legend visibility, which outlives switching between nodes.
import { ref, shallowReactive } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { chartCanFetch, copyConfig, initialChartConfig } from './chartConfig.js';

// `ctx`: {sessionId(), node() (the selected node or null), nodeById(id), reloadTree(), selectNode(id),
// reveal(id), notify(level, summary, detail)}.
export function useChartNode(ctx) {
  const config = ref(copyConfig(null));
  const data = ref(null);
  const visibility = shallowReactive(new Map());
  let fetchSeq = 0;

  const selectedChart = () => {
    const node = ctx.node();
    return node?.nodeKind === 'graph' ? node : null;
  };

  // The stored settings of the node's chart; the data is asked only when they have the needed axes.
  async function fetchData() {
    const node = selectedChart();
    if (!node) return;
    const mine = ++fetchSeq;
    if (!chartCanFetch(node.graphConfig)) {
      data.value = null;
      return;
    }
    let answer;
    try {
      answer = await ra.raGetGraphData(ctx.sessionId(), node.id);
    } catch (e) {
      answer = { type: 'graphError', message: errorText(e) };
    }
    if (mine === fetchSeq) data.value = answer;
  }

  async function select(node) {
    config.value = copyConfig(node?.graphConfig);
    data.value = null;
    await fetchData();
  }

  async function apply() {
    const node = selectedChart();
    if (!node) return;
    try {
      await ra.raSetGraphConfig(ctx.sessionId(), node.id, config.value);
      await ctx.reloadTree();
      await fetchData();
    } catch (e) {
      ctx.notify('error', 'Failed to save chart config', errorText(e));
    }
  }

  async function add(parentId, chartType) {
    const columns = ctx.nodeById(parentId)?.tableConfig?.columns ?? [];
    if (columns.length === 0) {
      ctx.notify('warn', 'Table view required', 'Switch the parent node to Table view and define columns first, then add a chart.');
      return;
    }
    const sessionId = ctx.sessionId();
    try {
      const id = await ra.raAddGraphNode(sessionId, parentId, chartType);
      ctx.reveal(parentId);
      await ctx.reloadTree();
      await ctx.selectNode(id);
      config.value = initialChartConfig(chartType, columns);
      await ra.raSetGraphConfig(sessionId, id, config.value);
      await ctx.reloadTree();
      await fetchData();
    } catch (e) {
      ctx.notify('error', 'Failed to add chart node', errorText(e));
    }
  }

  const rememberVisibility = (nodeId, map) => { visibility.set(nodeId, map); };
  const visibilityOf = (nodeId) => visibility.get(nodeId) ?? {};

  return { config, data, select, fetchData, apply, add, rememberVisibility, visibilityOf };
}
