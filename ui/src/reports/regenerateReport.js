// Regenerating one report on request: a PDF from the template's editor state with its charts,
// else the partial HTML finished with charts, else the core's own generation.
import * as ra from '../bridge/analysisCommands.js';
import { htmlToEditorStateJson } from './templateEditorCore.js';
import { chartsNeeded, childOfKind, embedCharts, isEditorState, nodesById, pdfChartImages } from './chartPass.js';

// The report a node belongs to: itself, or its parent when that is a report.
export function reportOf(node, byId) {
  if (!node) return null;
  if (node.nodeKind === 'report') return node;
  const parent = byId.get(node.parentId);
  return parent?.nodeKind === 'report' ? parent : null;
}

// The template as editor-state JSON, or null when there is none. `ctx.openEditorJson()` is the
// open editor's document; `ctx.keptTemplate` the last loaded or applied {nodeId, doc}.
async function templateJsonOf(ctx, report, byId) {
  const fromEditor = ctx.openEditorJson?.();
  if (fromEditor) return fromEditor;
  const template = childOfKind(report, 'reportTemplate', byId);
  if (!template) return null;
  const kept = ctx.keptTemplate;
  let doc = kept && kept.nodeId === template.id && isEditorState(kept.doc) ? kept.doc : null;
  doc ??= await ra.raGetTemplateDoc(ctx.sessionId, template.id);
  if (isEditorState(doc)) return doc.trim();
  return htmlToEditorStateJson(doc ?? '');
}

// `ctx`: {sessionId, nodes, report, format, pdfConfig, baseDir, openEditorJson?, keptTemplate?,
// visibilityOf?, renderer?}. Answers {route: 'pdf' | 'html', warning}; throws the failure text.
export async function regenerateReport(ctx) {
  const { sessionId, report, baseDir } = ctx;
  const byId = nodesById(ctx.nodes);
  if (ctx.format === 'pdf') {
    try {
      const json = await templateJsonOf(ctx, report, byId);
      if (json) {
        const images = await pdfChartImages(sessionId, json, byId, ctx.renderer);
        const warning = await ra.raGeneratePdfFromEditorState(sessionId, report.id, json, images, ctx.pdfConfig, baseDir);
        return { route: 'pdf', warning };
      }
    } catch {
      // The HTML route below still gives the report.
    }
  }
  const partial = await ra.raGetReportPartialHtml(sessionId, report.id);
  const ids = chartsNeeded(partial);
  if (ids.length === 0) return { route: 'html', warning: await ra.raGenerateReport(sessionId, report.id, baseDir) };
  const html = await embedCharts(sessionId, partial.html, ids, byId, { renderer: ctx.renderer, visibilityOf: ctx.visibilityOf });
  return { route: 'html', warning: await ra.raFinalizeReport(sessionId, report.id, html, baseDir) };
}
