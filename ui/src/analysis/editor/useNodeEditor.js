// The node editor's state: fields loaded from the selected node, the snapshot they are compared
// with, and apply, which sends the node's new state to the core in a fixed order of commands.
import { reactive, ref, watch } from 'vue';
import * as ra from '../../bridge/analysisCommands.js';
import { remapCaptureGroups } from './captureGroups.js';
import { expandMacros, fieldsFromNode, isDirty, lineFieldValue, nonBlank, snapshotOf, tableConfigOf } from './editorFields.js';

export const CAPTURE_NAMES_DEBOUNCE_MS = 200;

const AGENT_FIELDS = ['actions', 'replacement', 'pattern', 'label', 'extraPatterns', 'extraReplacements'];

// `ctx`: {sessionId(), node() (selected TreeNodeView or null), parentOf(node), notify, regexMacros(),
// afterApply(nodeId, kind) (reload tree and results)}.
export function useNodeEditor(ctx) {
  const fields = reactive(fieldsFromNode(null));
  const snapshot = ref(null);
  const dirty = ref(false);
  const captureNames = ref([]);
  const captureNamesByScope = ref([]);
  let captureSeq = 0;
  let captureTimer = null;

  const recompute = () => { dirty.value = isDirty(fields, snapshot.value); };

  function load(node) {
    Object.assign(fields, fieldsFromNode(node, node ? ctx.parentOf(node) : null));
    snapshot.value = snapshotOf(fields);
    dirty.value = false;
  }

  async function apply() {
    const node = ctx.node();
    if (!node) return false;
    const kind = node.nodeKind ?? 'search';
    const sessionId = ctx.sessionId();
    const tableConfig = fields.resultView === 'table' ? tableConfigOf(fields) : null;
    if (kind === 'search' && fields.resultView === 'table' && !tableConfig) {
      ctx.notify('warn', 'Table configuration incomplete', 'For table view, provide matching semicolon-separated column headers and capture refs.');
      return false;
    }
    let actions = fields.actions;
    if (kind === 'search' && snapshot.value && fields.pattern !== snapshot.value.pattern && actions.length > 0) {
      const remapped = remapCaptureGroups(snapshot.value.pattern, fields.pattern, actions);
      if (remapped.notice) ctx.notify(remapped.notice.level, remapped.notice.summary, remapped.notice.detail);
      actions = remapped.actions;
    }
    try {
      await ra.raUpdateNode(sessionId, node.id, fields.pattern, nonBlank(fields.extraPatterns), nonBlank(fields.extraReplacements),
        fields.replacement, fields.searchType, fields.resultView, tableConfig, fields.label);
      if (kind === 'search') await ra.raSetActions(sessionId, node.id, actions);
      await ra.raSetNodeRange(sessionId, node.id, lineFieldValue(fields.range?.startLine), lineFieldValue(fields.range?.endLine));
      const w = fields.window;
      await ra.raSetNodeWindow(sessionId, node.id, w?.startToken ?? '', w?.endToken ?? '', w?.linesBeforeStart ?? null, w?.linesAfterEnd ?? null);
      const c = fields.context;
      await ra.raSetNodeContext(sessionId, node.id, c?.linesBefore ?? 0, c?.linesAfter ?? 0, c?.concatenate ?? false, c?.separator ?? '');
    } catch {
      // The commands sent so far stay in effect; the fields and the flag stay as they are.
      return false;
    }
    fields.actions = actions;
    snapshot.value = snapshotOf(fields);
    dirty.value = false;
    await ctx.afterApply(node.id, kind);
    return true;
  }

  // Takes the fields an agent may change from the reloaded node, field and snapshot alike, so
  // they show the change without counting as unapplied edits.
  function takeOverFromNode(node) {
    const fresh = fieldsFromNode(node, ctx.parentOf(node));
    const kept = snapshot.value ?? snapshotOf(fields);
    for (const key of AGENT_FIELDS) {
      fields[key] = fresh[key];
      kept[key] = JSON.parse(JSON.stringify(fresh[key]));
    }
    snapshot.value = kept;
    recompute();
  }

  function cancel() {
    load(ctx.node());
  }

  async function captureNamesOf(pattern) {
    if (pattern.trim() === '') return [];
    return ra.raGetCaptureNames(expandMacros(pattern, ctx.regexMacros()));
  }

  async function refreshCaptureNames() {
    const mine = ++captureSeq;
    const patterns = [fields.pattern, ...fields.extraPatterns];
    let primary = [];
    let scoped = [];
    try {
      primary = await captureNamesOf(fields.pattern);
      if (fields.extraPatterns.length > 0) {
        scoped = await Promise.all(patterns.map((p) => captureNamesOf(p).catch(() => [])));
      }
    } catch {
      primary = [];
      scoped = [];
    }
    if (mine !== captureSeq) return;
    captureNames.value = primary ?? [];
    captureNamesByScope.value = scoped;
  }

  watch(() => [fields.pattern, [...fields.extraPatterns], ctx.regexMacros()], () => {
    clearTimeout(captureTimer);
    captureTimer = setTimeout(refreshCaptureNames, CAPTURE_NAMES_DEBOUNCE_MS);
  });
  watch(() => [fields.pattern, fields.replacement, fields.label, fields.searchType, fields.resultView, fields.tableName,
    fields.columnHeaders, fields.captureRefs, fields.sortTypes, fields.subRowMode, JSON.stringify([fields.extraPatterns, fields.extraReplacements,
      fields.range, fields.window, fields.context, fields.actions])], recompute);

  return {
    fields, dirty, captureNames, captureNamesByScope, load, apply, cancel, recompute, takeOverFromNode,
    dispose: () => clearTimeout(captureTimer),
  };
}
