// The find field of the analysis tab: over the file's lines at the root, over the selected node's
// result rows elsewhere. A search answered after a newer one started, or after the selection
// moved, is dropped.
import { computed } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { clearLineMeta, searchFileSubstringLines } from '../../bridge/fileCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { ROOT_ID } from '../tree/treeDisplay.js';
import { createFind } from './findState.js';

// ctx: isRoot(); file(); sessionId(); selectedNodeId(); fileScroll and resultScroll (useVirtualScroll);
// fileLines (useFileLineWindow); visibleRows(); showLine(line) (scrolls the view on screen); repaint(); notify.
export function useAnalysisFind(ctx) {
  const rootFind = createFind();
  const resultFind = createFind();
  const active = computed(() => (ctx.isRoot() ? rootFind : resultFind));
  const rootHits = computed(() => (rootFind.state.matches.length > 0 ? new Set(rootFind.state.matches) : null));
  let fileSeq = 0;
  let resultSeq = 0;

  async function runFileFind(query) {
    const mine = ++fileSeq;
    if (!ctx.isRoot()) {
      rootFind.setMatches([]);
      return;
    }
    const fileId = ctx.file().fileId;
    await clearLineMeta(fileId).catch(() => {});
    ctx.fileLines.invalidateBuffer();
    if (query.trim() !== '') {
      try {
        const matches = await searchFileSubstringLines(fileId, query.trim());
        if (mine !== fileSeq) return;
        rootFind.setMatches(matches);
        if (rootFind.state.matches.length > 0) ctx.fileScroll.scrollToLine(rootFind.state.matches[0]);
      } catch (e) {
        if (mine !== fileSeq) return;
        ctx.notify('error', 'File search failed', errorText(e));
      }
    } else {
      rootFind.setMatches([]);
    }
    const { scrollLine } = ctx.fileScroll.state;
    ctx.fileLines.ensureLinesLoaded(scrollLine, scrollLine + ctx.visibleRows()).catch(() => {});
    ctx.repaint();
  }

  async function runResultFind(query) {
    const mine = ++resultSeq;
    const nodeId = ctx.selectedNodeId();
    if (query.trim() === '') {
      resultFind.setMatches([]);
    } else {
      try {
        const matches = await ra.raResultTextSearch(ctx.sessionId(), nodeId, query.trim());
        if (mine !== resultSeq || nodeId !== ctx.selectedNodeId()) return;
        resultFind.setMatches(matches);
        if (resultFind.state.matches.length > 0) ctx.resultScroll.scrollToLine(resultFind.state.matches[0]);
      } catch (e) {
        if (mine !== resultSeq) return;
        ctx.notify('error', 'Result search failed', errorText(e));
      }
    }
    ctx.repaint();
  }

  // A new selection starts with an empty result find; the file find stays while the root is shown.
  function clearFor(nodeId) {
    resultSeq += 1;
    resultFind.clear();
    if (nodeId !== ROOT_ID) {
      fileSeq += 1;
      rootFind.clear();
    }
  }

  function clearFile() {
    fileSeq += 1;
    rootFind.clear();
  }

  const onQuery = () => active.value.debounce(ctx.isRoot() ? runFileFind : runResultFind);

  function step(delta) {
    const line = active.value.step(delta);
    if (line !== null) ctx.showLine(line);
  }

  function dispose() {
    rootFind.dispose();
    resultFind.dispose();
  }

  return { rootFind, resultFind, active, rootHits, runFileFind, runResultFind, clearFor, clearFile, onQuery, step, dispose };
}
