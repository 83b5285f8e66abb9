// Hands My Workspace to the tool server as its batch while the server runs, so that the batch
// tools of agents work across the workspace the user sees: each entry's name, log file, session
// and status (its run's state while Run All Sessions has it, else the entry's own), and the
// workspace file's path. Sent again whenever any of these changes and when the server starts.
import { watch } from 'vue';
import { mcpSetBatch } from '../bridge/mcpCommands.js';
import { entryTabLabel } from '../layout/formatting.js';

export function batchOf(entries, runRows, path) {
  const runState = new Map(runRows.map((row) => [row.fileId, row.state]));
  return {
    batchPath: path || null,
    workspaces: entries.map((entry) => ({
      name: entryTabLabel(entry),
      filePath: entry.metadata?.filePath ?? entry.sourcePath ?? '',
      sessionId: entry.sessionId ?? null,
      status: runState.get(entry.fileId) ?? entry.status,
    })),
  };
}

// `source`: {entries(), runRows(), path(), running()}; `send` hands a batch to the core. Resolves
// nothing; returns the function that stops the feed.
export function feedMcpBatch(source, send = mcpSetBatch) {
  return watch(
    () => (source.running() ? batchOf(source.entries(), source.runRows(), source.path()) : null),
    (batch) => {
      // A server that stopped meanwhile has no batch to fill.
      if (batch) send(batch).catch(() => {});
    },
    { immediate: true },
  );
}
