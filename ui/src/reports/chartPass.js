// The chart pass: reports that name charts are finished here, since charts exist only in the
// page. HTML reports get their chart tokens replaced by images and go back to the core; PDF
// reports whose template is editor state get JPEG images of their charts.
import * as ra from '../bridge/analysisCommands.js';
import { errorText } from '../bridge/invoke.js';
import { graphNodeIdsIn, hasGraphToken, replaceGraphTokens } from './reportTokens.js';
import { chartRenderer } from './chartImages.js';
import { fontOnlyPdfConfig } from './pdfSettings.js';
import { usePreferences } from '../stores/preferences.js';

export const reportFormatOf = (report) => report?.reportOutputFormat ?? 'pdf';
export const reportNameOf = (report) => String(report?.summary ?? '').trim() || report?.id;
export const isEditorState = (doc) => typeof doc === 'string' && doc.trim().startsWith('{');
export const childOfKind = (report, kind, byId) =>
  (report?.children ?? []).map((id) => byId.get(id)).find((n) => n?.nodeKind === kind) ?? null;
export const nodesById = (nodes) => new Map((nodes ?? []).map((n) => [n.id, n]));

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

const graphBlock = (inner) => `<div class="report-graph">${inner}</div>`;
export const chartFailedBlock = (id) => graphBlock(`<em>[Chart render failed for ${escapeHtml(id)}]</em>`);
const chartMissingBlock = (id) => graphBlock(`<em>[Chart config missing for ${escapeHtml(id)}]</em>`);

// The chart data of a chart node, or null when there is none to draw.
async function chartDataOf(sessionId, node) {
  const data = await ra.raGetGraphData(sessionId, node.id).catch(() => null);
  return !data || data.type === 'graphError' ? null : data;
}

// Node id → JPEG data address for the charts an editor-state template names; charts that cannot
// be drawn are left out.
export async function pdfChartImages(sessionId, editorJson, byId, renderer = chartRenderer()) {
  const images = {};
  for (const id of graphNodeIdsIn(editorJson)) {
    const node = byId.get(id);
    if (!node?.graphConfig) continue;
    const data = await chartDataOf(sessionId, node);
    if (!data) continue;
    const url = await renderer.pdfImage(data, node.graphConfig).catch(() => null);
    if (url) images[id] = url;
  }
  return images;
}

// The chart node ids a partial report needs drawn; none for plain text.
export function chartsNeeded(partial) {
  if (partial?.outputFormat === 'plainText') return [];
  const named = partial?.graphNodeIds ?? [];
  return named.length > 0 ? named : graphNodeIdsIn(partial?.html);
}

// The partial HTML with the tokens of `ids` replaced by chart images or failure notes.
// `missingConfigNote`: a chart node without settings says so (after a run) rather than failing.
export async function embedCharts(sessionId, html, ids, byId, options = {}) {
  const { renderer = chartRenderer(), visibilityOf = () => null, missingConfigNote = false } = options;
  let out = html;
  for (const id of ids) {
    if (!hasGraphToken(out, id)) continue;
    const node = byId.get(id);
    let block;
    if (!node?.graphConfig && missingConfigNote) {
      block = chartMissingBlock(id);
    } else {
      const data = node?.graphConfig ? await chartDataOf(sessionId, node) : null;
      const image = data ? await renderer.htmlImage(data, node.graphConfig, visibilityOf(id)).catch(() => '') : '';
      block = image ? graphBlock(image) : chartFailedBlock(id);
    }
    out = replaceGraphTokens(out, id, block);
  }
  return out;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// One report after a run: its PDF from editor state, or its HTML finished with charts. Answers
// the auto-save warning, if any.
async function passOne(sessionId, reportDir, report, byId, options) {
  if (reportFormatOf(report) === 'pdf') {
    const doc = childOfKind(report, 'reportTemplate', byId)?.reportTemplateDoc;
    if (isEditorState(doc)) {
      try {
        const images = await pdfChartImages(sessionId, doc, byId, options.renderer);
        return await ra.raGeneratePdfFromEditorState(sessionId, report.id, doc, images, options.pdfConfig, reportDir);
      } catch {
        // The HTML route below still gives the report.
      }
    }
  }
  const partial = await ra.raGetReportPartialHtml(sessionId, report.id);
  const ids = chartsNeeded(partial);
  if (ids.length === 0) return childOfKind(report, 'reportGenerated', byId)?.reportGenerated?.autosaveWarn ?? null;
  const html = await embedCharts(sessionId, partial.html, ids, byId, { ...options, missingConfigNote: true });
  return ra.raFinalizeReport(sessionId, report.id, html, reportDir);
}

// Every report of the tree, in tree order. `onProgress(done, total, reportName)` is called before
// each report and once at the end. Answers {ok, failed, errors, autosaveWarnings}, the last two
// as [{reportName, message}].
export async function runChartPass(sessionId, reportDir, nodes, onProgress, options = {}) {
  const byId = nodesById(nodes);
  const passOptions = { pdfConfig: fontOnlyPdfConfig(options.preferences ?? usePreferences()), ...options };
  const reports = (nodes ?? []).filter((n) => n.nodeKind === 'report');
  const outcome = { ok: 0, failed: 0, errors: [], autosaveWarnings: [] };
  for (const [index, report] of reports.entries()) {
    const reportName = reportNameOf(report);
    onProgress?.(index, reports.length, reportName);
    await nextTask();
    try {
      const warning = await passOne(sessionId, reportDir, report, byId, passOptions);
      outcome.ok += 1;
      if (warning) outcome.autosaveWarnings.push({ reportName, message: String(warning) });
    } catch (e) {
      outcome.failed += 1;
      outcome.errors.push({ reportName, message: errorText(e) });
    }
  }
  onProgress?.(reports.length, reports.length, '');
  return outcome;
}
