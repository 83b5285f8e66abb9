// What changes the analysis tab from outside: another file or session handed to the tab, its
// session file path, runs and loads done by the workspace, and the tool server's events.
import { watch } from 'vue';
import { useToolServerEvents } from './useToolServerEvents.js';

// props: the tab's props (currentFile, sessionId, sessionPath, externalRunSeq, externalLoadSeq).
// ctx: sessionId and sessionFilePath (refs); startupLoad(); reloadFileView(); reloadTree(); reloadSessionLists();
// isRoot(); loadNodeResults(); showLoadedSession() (the root with no results); afterRefresh();
// toolServer (the context of useToolServerEvents).
export function useExternalChanges(props, ctx) {
  const toolServerEvents = useToolServerEvents(ctx.toolServer);

  watch([() => props.currentFile?.fileId, () => props.sessionId], () => {
    ctx.sessionId.value = props.sessionId;
    ctx.startupLoad();
  });
  // A command entry's output replaces its text under the same file id: the file view starts over.
  watch(() => props.currentFile, (now, before) => {
    if (now && before && now !== before && now.fileId === before.fileId) ctx.reloadFileView();
  });
  watch(() => props.sessionPath, (p) => { ctx.sessionFilePath.value = String(p ?? '').trim() || null; }, { immediate: true });
  watch(() => props.externalRunSeq, async (seq) => {
    if (seq === undefined) return;
    await ctx.reloadTree().catch(() => {});
    if (!ctx.isRoot()) ctx.loadNodeResults();
  });
  watch(() => props.externalLoadSeq, async () => {
    await ctx.reloadTree().catch(() => {});
    await ctx.reloadSessionLists();
    await ctx.showLoadedSession();
  });

  // After a workspace run the tab shows what the run left, from the root.
  async function refreshAfterExternalRun() {
    if (!ctx.sessionId.value) return;
    await ctx.startupLoad();
    await ctx.afterRefresh();
  }

  return { refreshAfterExternalRun, start: () => toolServerEvents.start(), stop: () => toolServerEvents.stop() };
}
