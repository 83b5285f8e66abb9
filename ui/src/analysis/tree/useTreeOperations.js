// The tab's answers to the tree panel's reshaping events. Each sends one ra_* command and reloads
// the tree; a failing command ends the answer quietly and the tree stays as last loaded.
import { ref } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { ROOT_ID } from './treeDisplay.js';

// options: sessionId(), nodeById(id), selectedNodeId (a ref), reloadTree(), reloadMarkers(),
// selectNode(id), reveal(id), clearResults(), notify.
export function useTreeOperations(options) {
  const { selectedNodeId, notify } = options;
  const subtreeClipboard = ref(null);
  const sid = () => options.sessionId();
  const parentIdOf = (id) => options.nodeById(id)?.parentId ?? ROOT_ID;

  async function quietly(action) {
    try {
      await action();
    } catch {
      // The tree keeps its last loaded state.
    }
  }

  const deleteNode = (id) => quietly(async () => {
    await ra.raDeleteNode(sid(), id);
    if (subtreeClipboard.value === id) subtreeClipboard.value = null;
    await options.reloadTree();
    await options.reloadMarkers();
    if (selectedNodeId.value === id || !options.nodeById(selectedNodeId.value)) await options.selectNode(ROOT_ID);
  });

  const moveNode = (id, direction) => quietly(async () => {
    await ra.raMoveNode(sid(), id, direction);
    await options.reloadTree();
    await options.selectNode(id);
  });

  const setNodeEnabled = (id, enabled) => quietly(async () => {
    await ra.raSetNodeEnabled(sid(), id, enabled);
    await options.reloadTree();
    if (!enabled && selectedNodeId.value === id) options.clearResults();
  });

  async function copyUnder(sourceId, parentId) {
    const copyId = await ra.raCopySubtree(sid(), sourceId, parentId);
    options.reveal(parentId);
    await options.reloadTree();
    if (typeof copyId === 'string') await options.selectNode(copyId);
  }

  const duplicateBranch = (id) => quietly(async () => {
    const parentId = parentIdOf(id);
    await copyUnder(id, parentId);
    notify('info', 'Branch duplicated',
      `Clone of ${id} added under ${parentId} — select and run to populate results, then delete when done`);
  });

  function copyNode(id) {
    subtreeClipboard.value = id;
    notify('info', 'Subtree copied', `Copied ${id} and descendants`);
  }

  const pasteSubtree = (parentId) => quietly(async () => {
    if (!subtreeClipboard.value) return;
    await copyUnder(subtreeClipboard.value, parentId);
    notify('info', 'Subtree pasted', `Pasted under ${parentId}`);
  });

  return {
    subtreeClipboard,
    handlers: { deleteNode, moveNode, setNodeEnabled, duplicateBranch, copyNode, pasteSubtree },
  };
}
