// The tab's answers to the tree panel's requests for report tags, suggested searches and
// discovered patterns, and for clearing an LLM history.
import * as ra from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { mcpClearLlmHistorySafely } from '../../bridge/mcpCommands.js';
import { copyPlainText } from '../copy/clipboard.js';
import { ROOT_ID } from './treeDisplay.js';

import { reportTagFor as reportTag } from '../../reports/reportTokens.js';

export { reportTag };

// A node's name in the dialogs: its summary, else its pattern, else its id.
export function nodeLabelOf(node) {
  return String(node?.summary ?? '').trim() || String(node?.searchPattern ?? '').trim() || String(node?.id ?? '');
}

// options: sessionId(), nodeById(id), reloadTree(), reveal(id), notify,
// pdfTableFontSize(), openSuggestions(props), openDiscovery(props), closeSuggestions().
export function useTreeAdditions(options) {
  const { notify } = options;
  const sid = () => options.sessionId();

  async function getReportTag(id) {
    const node = options.nodeById(id);
    if (!node) return;
    const tag = reportTag(node, options.pdfTableFontSize());
    try {
      await copyPlainText(tag);
      notify('info', 'Report tag copied', tag);
    } catch (e) {
      notify('warn', 'Copy report tag failed', errorText(e));
    }
  }

  function suggestSearches(id) {
    const node = options.nodeById(id);
    if (!node) return;
    options.openSuggestions({
      sessionId: sid(), parentNodeId: id, parentLabel: nodeLabelOf(node),
      parentSearchPattern: node.searchPattern ?? '', parentReplacePattern: node.replacePattern ?? '',
    });
  }

  function discoverPatterns(id) {
    const label = id === ROOT_ID ? 'Root (whole file)' : nodeLabelOf(options.nodeById(id));
    options.openDiscovery({ sessionId: sid(), nodeId: id, nodeLabel: label });
  }

  // Suggestions in order, each under the node made for its parent's temporary key; one whose
  // parent was not made is skipped. Nodes made before a failure stay.
  async function applySuggestions(parentId, suggestions) {
    const searchType = options.nodeById(parentId)?.searchType || 'pcre2';
    const made = new Map([[ROOT_ID, parentId]]);
    try {
      for (const s of suggestions) {
        const under = made.get(s.parentTempKey);
        if (under === undefined) continue;
        const id = await ra.raAddNode(sid(), under, '', '', searchType);
        await ra.raUpdateNode(sid(), id, s.searchPattern, null, null, s.replacePattern ?? '', searchType, 'text', null, s.summary);
        made.set(s.tempKey, id);
      }
      options.reveal(parentId);
      await options.reloadTree();
      notify('info', 'Suggested searches added', `${made.size - 1} node(s) in hierarchy`);
      options.closeSuggestions();
    } catch (e) {
      await options.reloadTree().catch(() => {});
      notify('error', 'Add suggested searches failed', errorText(e));
    }
  }

  async function applyPatterns(nodeId, patterns) {
    if (!patterns?.length) return;
    try {
      for (const p of patterns) await ra.raAddNode(sid(), nodeId, p.regex, '', 'pcre2');
      options.reveal(nodeId);
      await options.reloadTree();
      const n = patterns.length;
      notify('info', 'Patterns added', `Added ${n} discovered pattern${n === 1 ? '' : 's'}`);
    } catch (e) {
      await options.reloadTree().catch(() => {});
      notify('error', 'Failed to add discovered patterns', errorText(e));
    }
  }

  async function clearLlmHistory() {
    await mcpClearLlmHistorySafely(sid(), { errorTitle: 'Could not clear LLM history' });
    await options.reloadTree().catch(() => {});
  }

  return {
    applySuggestions, applyPatterns,
    handlers: { getReportTag, suggestSearches, discoverPatterns, clearLlmHistory },
  };
}
