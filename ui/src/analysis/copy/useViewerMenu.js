// The context menu of the text canvas and the table: where it was opened, the row its row commands
// act on, and its entries (copy, save, open the row's line in the file view, add a marker).
import { ref, computed } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { commandRow, sourceLineOfRow } from '../results/viewerRowTarget.js';
import { useViewerCopy, viewerMenuModel } from './useViewerCopy.js';

// ctx: menu (the ContextMenu's ref), canvas and rightPanel (refs of the text canvas and the right
// panel), panelKind and isRoot (refs), results (the result window), sessionId(), selectedNodeId(),
// file(), resultCount(), markers (useMarkers), revealFileLine(line), notify.
export function useViewerMenu(ctx) {
  const position = ref(null); // {line, char} on the canvas; {line, char, row, col} on the table
  const inTable = () => ctx.panelKind.value === 'table';
  // The row the row commands act on (the table's primary selected row when the menu was opened off
  // the rows).
  const menuRow = () => commandRow(inTable(), position.value, () => ctx.rightPanel.value?.primaryRow?.() ?? null);

  // "Open line in viewer": the result row's source line in the file view.
  async function openLineInViewer() {
    const row = menuRow();
    if (row === null) return;
    try {
      const source = await sourceLineOfRow(inTable(), row, {
        tableSourceLine: (r) => ctx.rightPanel.value?.sourceLineOf?.(r),
        resultRow: (r) => ctx.results.rowAt(r),
        fetchResult: async (r) => (await ra.raGetResults(ctx.sessionId(), ctx.selectedNodeId(), r, 1))?.[0],
      });
      if (source === undefined) {
        ctx.notify('warn', 'Open line failed', 'Could not resolve source line for this result.');
        return;
      }
      await ctx.revealFileLine(source);
    } catch (e) {
      ctx.notify('warn', 'Open line failed', errorText(e));
    }
  }

  const kind = computed(() => (ctx.isRoot.value ? 'root' : ctx.panelKind.value));
  const copy = useViewerCopy({
    kind: () => kind.value, sessionId: ctx.sessionId, nodeId: ctx.selectedNodeId, file: ctx.file, resultCount: ctx.resultCount,
    position: () => position.value, canvas: () => ctx.canvas.value, table: () => ctx.rightPanel.value?.copySource?.() ?? {},
    notify: ctx.notify,
  });
  const items = computed(() => viewerMenuModel(kind.value, {
    ...copy,
    openLine: openLineInViewer,
    addMarker: () => ctx.markers.add((ctx.isRoot.value ? position.value?.line : menuRow()) ?? 0),
  }));

  function onCanvasContextMenu(event, line, char) {
    position.value = { line, char };
    ctx.menu.value?.show(event);
  }

  function onTableContextMenu(event, row, col) {
    position.value = { line: row ?? 0, char: 0, row: row ?? null, col };
    ctx.menu.value?.show(event);
  }

  // Runs the entry `label` as if the menu had been opened at `line` (the tests' way in).
  function runEntryAt(label, line) {
    position.value = { line, char: 0, row: line, col: 0 };
    return items.value.find((e) => e.label === label)?.command();
  }

  function openLineOfRow(row) {
    position.value = { line: row, char: 0, row };
    return openLineInViewer();
  }

  return { items, onCanvasContextMenu, onTableContextMenu, runEntryAt, openLineOfRow };
}
