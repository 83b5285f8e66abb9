// The analysis tab's side of the tool server: the events that agents' changes send to the page,
// and the selection the page reports back so that agent calls without a node act on what is shown.
import { nextTick } from 'vue';
import { listen } from '../../bridge/events.js';
import { ROOT_ID } from '../tree/treeDisplay.js';

// ctx: sessionId(); selectedNodeId (a ref); nodeById(id); editor (useNodeEditor); reloadTree();
// reloadMarkers(); reloadSessionLists() (markers, macros and regex macros); selectNode(id); clearResults(); loadNodeResults(); scrollResultsTo(line);
// refillFileView() (the file lines a run kept from the view).
export function useToolServerEvents(ctx) {
  const removers = [];
  let stopped = false;
  const sid = () => ctx.sessionId();

  // The tree always follows; the editor only when it holds no unapplied edits of the user.
  async function onTreeChanged() {
    if (!sid()) return;
    await ctx.reloadTree();
    const selected = ctx.selectedNodeId.value;
    if (ctx.editor.dirty.value || selected === ROOT_ID) return;
    const node = ctx.nodeById(selected);
    if (node) ctx.editor.takeOverFromNode(node);
  }

  async function onSessionLoaded(payload) {
    if (!sid() || payload !== sid()) return;
    await ctx.reloadTree();
    await ctx.reloadSessionLists();
    await ctx.selectNode(ROOT_ID);
    ctx.clearResults();
  }

  async function onMarkersChanged(payload) {
    if (sid() && payload === sid()) await ctx.reloadMarkers();
  }

  async function onRunComplete(payload) {
    if (!sid()) return;
    await ctx.reloadTree();
    ctx.refillFileView();
    if (payload?.node_id === ctx.selectedNodeId.value) await ctx.loadNodeResults();
  }

  async function onFocusNode(payload) {
    if (!sid() || payload?.session_id !== sid()) return;
    await ctx.reloadTree();
    await ctx.selectNode(payload.node_id);
    const line = payload.line_index;
    if (line === undefined || line === null) return;
    await nextTick();
    ctx.scrollResultsTo(Number(line));
  }

  const HANDLERS = {
    'mcp://tree-changed': onTreeChanged,
    'session://loaded': onSessionLoaded,
    'session://markers-changed': onMarkersChanged,
    'mcp://run-complete': onRunComplete,
    'mcp://focus-node': onFocusNode,
  };

  // A view that goes while the listeners are being registered removes each one as it comes.
  async function start() {
    for (const [event, handler] of Object.entries(HANDLERS)) {
      const remove = await listen(event, (e) => handler(e.payload).catch(() => {}));
      if (stopped) remove();
      else removers.push(remove);
    }
  }

  function stop() {
    stopped = true;
    while (removers.length > 0) removers.pop()();
  }

  return { start, stop };
}
