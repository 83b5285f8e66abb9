// The markers of the analysis tab: the list the core keeps, adding one at a line, the marker table
// and going to a marker in the file view or in its node's results.
import { ref, computed } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { showDialog } from '../../dialogs/dialogStore.js';
import { ROOT_ID } from '../tree/treeDisplay.js';

// ctx: sessionId(); nodes(); selectedNodeId(); revealFileLine(line); revealResultRow(nodeId, row)
// (answers false when the node is gone); notify.
export function useMarkers(ctx) {
  const markers = ref([]);
  const nodeLabelMap = computed(() => Object.fromEntries(ctx.nodes().map((n) => [n.id,
    n.id === ROOT_ID ? 'Root File' : String(n.summary ?? '').trim() || n.id])));

  async function reload() {
    markers.value = await ra.raGetMarkers(ctx.sessionId()).catch(() => []);
  }

  function openTable(focusMarkerId = null) {
    return showDialog('markerTable', {
      sessionId: ctx.sessionId(), nodeLabelMap: nodeLabelMap.value, focusMarkerId, onGotoMarker: goTo,
    }).then(reload);
  }

  async function add(line) {
    try {
      const marker = await ra.raAddMarker(ctx.sessionId(), ctx.selectedNodeId(), line);
      await reload();
      openTable(marker?.id ?? null);
    } catch (e) {
      ctx.notify('warn', 'Add marker failed', errorText(e));
    }
  }

  async function goTo(marker) {
    try {
      if (marker.nodeId === ROOT_ID) await ctx.revealFileLine(marker.lineIndex);
      else if (!(await ctx.revealResultRow(marker.nodeId, marker.lineIndex))) {
        ctx.notify('warn', 'Goto marker failed', `Node '${marker.nodeId}' no longer exists.`);
      }
    } catch (e) {
      ctx.notify('warn', 'Goto marker failed', errorText(e));
    }
  }

  return { markers, reload, openTable, add, goTo };
}
