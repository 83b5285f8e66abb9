// The report screens of one analysis tab: which reports had their template applied since they
// were last generated, the template last loaded, the open template editor, the generating flag,
// and the actions that change reports. Provided by the analysis view to its report panels.
import { reactive, inject, provide, markRaw } from 'vue';
import * as ra from '../bridge/analysisCommands.js';
import { errorText } from '../bridge/invoke.js';
import { usePreferences } from '../stores/preferences.js';
import { regenerateReport, reportOf } from './regenerateReport.js';
import { childOfKind, nodesById, reportFormatOf, runChartPass } from './chartPass.js';
import { ROOT_ID } from '../analysis/tree/treeDisplay.js';
import { autosaveBaseDir, pdfConfigFromPreferences, pdfSettingsArgs } from './pdfSettings.js';

const KEY = Symbol('reportGeneration');

// `ctx`: {sessionId(), nodes(), reloadTree(), notify(level, summary, detail), selectNode(id), reveal(id),
// logFilePath(), sessionFilePath(), visibilityOf?(chartNodeId)}.
export function createReportGeneration(ctx) {
  const preferences = usePreferences();
  const state = reactive({
    generating: false,
    edited: new Set(),
    keptTemplate: null, // {nodeId, doc}
    refreshSeq: 0, // bumped whenever reports were regenerated, for the shown panel to reload
    failures: {}, // report id -> the error of its last generation from this tab, until one succeeds
  });
  let openEditor = null; // {templateId, getEditorStateJson()}

  const byId = () => nodesById(ctx.nodes());
  const baseDir = () => autosaveBaseDir(preferences);
  const reload = () => ctx.reloadTree().catch(() => {});

  function setOpenEditor(handle) {
    openEditor = handle ? markRaw(handle) : null;
  }

  // Generate on the report node ends on its generated node, whose panel shows the output or the
  // error; the panel's own buttons keep it where it is.
  async function regenerate(node) {
    const report = reportOf(node, byId());
    if (!report || state.generating) return;
    state.generating = true;
    let failed = false;
    try {
      const template = (report.children ?? []).map((id) => byId().get(id)).find((n) => n?.nodeKind === 'reportTemplate');
      const { route, warning } = await regenerateReport({
        sessionId: ctx.sessionId(), nodes: ctx.nodes(), report, format: reportFormatOf(report),
        pdfConfig: pdfConfigFromPreferences(preferences), baseDir: baseDir(),
        openEditorJson: () => (openEditor && openEditor.templateId === template?.id ? openEditor.getEditorStateJson() : null),
        keptTemplate: state.keptTemplate, visibilityOf: ctx.visibilityOf,
      });
      await reload();
      if (warning) ctx.notify('warn', 'Report auto-save', String(warning));
      if (route === 'html') state.edited.delete(report.id);
    } catch (e) {
      failed = true;
      state.failures[report.id] = errorText(e);
      ctx.notify('warn', 'Report generation failed', errorText(e));
    } finally {
      if (!failed) delete state.failures[report.id];
      state.refreshSeq += 1;
      state.generating = false;
    }
    const generated = childOfKind(byId().get(report.id) ?? report, 'reportGenerated', byId());
    if (node?.nodeKind === 'report' && generated) await ctx.selectNode(generated.id);
  }

  async function setOutputFormat(node, format) {
    const report = reportOf(node, byId());
    if (!report) return;
    try {
      await ra.raSetReportOutputFormat(ctx.sessionId(), report.id, format);
      await ctx.reloadTree();
    } catch (e) {
      ctx.notify('warn', 'Failed to set report output format', errorText(e));
      return;
    }
    await regenerate(byId().get(report.id) ?? report);
  }

  function keepTemplate(nodeId, doc) {
    state.keptTemplate = { nodeId, doc };
  }

  async function applyTemplate(templateNode, doc) {
    try {
      await ra.raSetTemplateDoc(ctx.sessionId(), templateNode.id, doc);
      keepTemplate(templateNode.id, doc);
      state.edited.add(templateNode.parentId);
      await ctx.reloadTree();
    } catch (e) {
      ctx.notify('warn', 'Saving report template failed', errorText(e));
    }
  }

  async function savePageSettings(templateNode, overrides) {
    try {
      await ra.raSetReportPdfSettings(ctx.sessionId(), templateNode.parentId, pdfSettingsArgs(overrides));
      await ctx.reloadTree();
    } catch (e) {
      ctx.notify('warn', 'Saving page settings failed', errorText(e));
    }
  }

  // After a run that completed: the charts of every report, then the tree again.
  async function afterRun() {
    const outcome = await runChartPass(ctx.sessionId(), baseDir(), ctx.nodes(), null, { visibilityOf: ctx.visibilityOf });
    for (const { reportName, message } of outcome.errors) ctx.notify('warn', `Report generation failed — "${reportName}"`, message);
    for (const { reportName, message } of outcome.autosaveWarnings) ctx.notify('warn', `Report auto-save failed — "${reportName}"`, message);
    await reload();
    state.refreshSeq += 1;
  }

  async function addReport() {
    try {
      const id = await ra.raAddReport(ctx.sessionId(), 'Report');
      await ctx.reloadTree();
      ctx.reveal(ROOT_ID);
      if (typeof id === 'string') await ctx.selectNode(id);
    } catch (e) {
      ctx.notify('error', 'Add report failed', errorText(e));
    }
  }

  return {
    state, setOpenEditor, keepTemplate, regenerate, setOutputFormat, applyTemplate, savePageSettings, afterRun,
    addReport, isEdited: (reportId) => state.edited.has(reportId), failureOf: (reportId) => state.failures[reportId] ?? null,
    reloadTree: reload,
    logFilePath: () => ctx.logFilePath?.() ?? '', sessionFilePath: () => ctx.sessionFilePath?.() ?? null,
  };
}

export function provideReportGeneration(ctx) {
  const generation = createReportGeneration(ctx);
  provide(KEY, generation);
  return generation;
}

export const useReportGeneration = () => inject(KEY);
