// Typed wrappers of the analysis-session and report commands. No error handling of their own.
import { invoke } from './invoke.js';

// Surrounding white space removed; null when that leaves nothing or the value is absent.
export function trimmedOrNull(value) {
  if (value === undefined || value === null) return null;
  const t = String(value).trim();
  return t === '' ? null : t;
}

const orNull = (value) => (value === undefined ? null : value);

export const raCreateSession = (fileId) => invoke('ra_create_session', { fileId });
export const raResetForFile = (sessionId, fileId) => invoke('ra_reset_for_file', { sessionId, fileId });
export const raGetTree = (sessionId) => invoke('ra_get_tree', { sessionId });
export const raAddNode = (sessionId, parentId, pattern, replacement, searchType) =>
  invoke('ra_add_node', { sessionId, parentId, pattern, replacement, searchType });
export const raUpdateNode = (sessionId, nodeId, pattern, extraPatterns, extraReplacements, replacement,
  searchType, resultView, tableConfig, summary) =>
  invoke('ra_update_node', {
    sessionId, nodeId, pattern,
    extraPatterns: orNull(extraPatterns), extraReplacements: orNull(extraReplacements),
    replacement, searchType, resultView, tableConfig, summary,
  });
export const raCopySubtree = (sessionId, sourceNodeId, targetParentId) =>
  invoke('ra_copy_subtree', { sessionId, sourceNodeId, targetParentId });
export const raGetMarkers = (sessionId) => invoke('ra_get_markers', { sessionId });
export const raSetGraphConfig = (sessionId, nodeId, config) => invoke('ra_set_graph_config', { sessionId, nodeId, config });
export const raGetGraphData = (sessionId, nodeId) => invoke('ra_get_graph_data', { sessionId, nodeId });
export const raAddGraphNode = (sessionId, parentId, chartType) => invoke('ra_add_graph_node', { sessionId, parentId, chartType });
export const raGetReportPartialHtml = (sessionId, reportNodeId) =>
  invoke('ra_get_report_partial_html', { sessionId, reportNodeId });
export const raFinalizeReport = (sessionId, reportNodeId, finalHtml, reportAutosaveBaseDir) =>
  invoke('ra_finalize_report', {
    sessionId, reportNodeId, finalHtml, reportAutosaveBaseDir: trimmedOrNull(reportAutosaveBaseDir),
  });
export const raGetTemplateDoc = (sessionId, nodeId) => invoke('ra_get_template_doc', { sessionId, nodeId });
export const raGeneratePdfFromEditorState = (sessionId, reportNodeId, editorStateJson, graphSvgs, pdfConfig,
  reportAutosaveBaseDir) =>
  invoke('ra_generate_pdf_from_editor_state', {
    sessionId, reportNodeId, editorStateJson,
    graphSvgs: graphSvgs ?? {}, pdfConfig: orNull(pdfConfig),
    reportAutosaveBaseDir: trimmedOrNull(reportAutosaveBaseDir),
  });
export const raGetGeneratedReport = (sessionId, nodeId) => invoke('ra_get_generated_report', { sessionId, nodeId });
// Where the window serves the file of a generated node's last generation, streamed from disk (a
// frame loads it without the page reading it); `load` tells one load from the next.
export const generatedReportUrl = (sessionId, nodeId, load) =>
  `/data/generated-report/${encodeURIComponent(sessionId)}/${encodeURIComponent(nodeId)}?load=${load}`;
export const raAddReport = (sessionId, name) => invoke('ra_add_report', { sessionId, name });
export const raSetTemplateDoc = (sessionId, nodeId, doc) => invoke('ra_set_template_doc', { sessionId, nodeId, doc });
export const raSetReportOutputFormat = (sessionId, reportNodeId, outputFormat) =>
  invoke('ra_set_report_output_format', { sessionId, reportNodeId, outputFormat });
// `settings`: every page-setting key of the report node, null where the preference applies.
export const raSetReportPdfSettings = (sessionId, reportNodeId, settings) =>
  invoke('ra_set_report_pdf_settings', { sessionId, reportNodeId, ...settings });
export const raSetGeneratedAutoSave = (sessionId, generatedNodeId, enabled, pathPattern) =>
  invoke('ra_set_generated_auto_save', { sessionId, generatedNodeId, enabled, pathPattern });
export const raGenerateReport = (sessionId, reportNodeId, reportAutosaveBaseDir) =>
  invoke('ra_generate_report', { sessionId, reportNodeId, reportAutosaveBaseDir: trimmedOrNull(reportAutosaveBaseDir) });
// A run's settings, named as `ra_run` reads them, from the preferences (`pref(key)` gives one);
// null leaves a setting to the core's default.
export const runSettings = (pref) => ({
  parallelEnabled: orNull(pref('parallelEnabled')), maxParallelWorkers: orNull(pref('maxParallelWorkers')),
  reportAutosaveBaseDir: trimmedOrNull(pref('reportDirectory')), maxResultsPerNode: orNull(pref('maxResultsPerNode')),
  spillEnabled: orNull(pref('spillEnabled')), spillThreshold: orNull(pref('spillThreshold')),
  spillDir: trimmedOrNull(pref('spillDirectory')),
});
export const raRun = (sessionId, nodeId, settings) => invoke('ra_run', { sessionId, nodeId, settings });
export const raGetResults = (sessionId, nodeId, offset, limit) => invoke('ra_get_results', { sessionId, nodeId, offset, limit });
export const raGetResultCount = (sessionId, nodeId) => invoke('ra_get_result_count', { sessionId, nodeId });
export const raFindRangeColumnMaxN = (sessionId, nodeId, prefix, suffixes, maxStated) =>
  invoke('ra_find_range_column_max_n', { sessionId, nodeId, prefix, suffixes, maxStated });
export const raSave = (sessionId, filePath, stripAiNodes = false) => invoke('ra_save', { sessionId, filePath, stripAiNodes });
export const raLoad = (sessionId, filePath) => invoke('ra_load', { sessionId, filePath });
export const raPathExists = (filePath) => invoke('ra_path_exists', { filePath });
export const raIsDirty = (sessionId) => invoke('ra_is_dirty', { sessionId });
export const raTestRegex = (pattern, text) => invoke('ra_test_regex', { pattern, text });
export const raExportResults = (sessionId, nodeId, format, columns, rowIndexes) =>
  invoke('ra_export_results', { sessionId, nodeId, format, columns: columns ?? [], rowIndexes: rowIndexes ?? [] });
export const raSaveResults = (sessionId, nodeId, format, columns, path) =>
  invoke('ra_save_results', { sessionId, nodeId, format, columns: columns ?? [], path });
export const raGetVariables = (sessionId) => invoke('ra_get_variables', { sessionId });
export const raSetUserVariable = (sessionId, name, value) => invoke('ra_set_user_variable', { sessionId, name, value });
export const raGetMacros = (sessionId) => invoke('ra_get_macros', { sessionId });
export const raGetMacroNames = (sessionId) => invoke('ra_get_macro_names', { sessionId });
export const raAddMacro = (sessionId, name) => invoke('ra_add_macro', { sessionId, name });
export const raDeleteMacro = (sessionId, name) => invoke('ra_delete_macro', { sessionId, name });
export const raUpdateMacro = (sessionId, name, actions) => invoke('ra_update_macro', { sessionId, name, actions });
export const raGetRegexMacros = (sessionId) => invoke('ra_get_regex_macros', { sessionId });
export const raSetRegexMacro = (sessionId, name, pattern) => invoke('ra_set_regex_macro', { sessionId, name, pattern });
export const raGetCaptureNames = (pattern) => invoke('ra_get_capture_names', { pattern });
export const raSetActions = (sessionId, nodeId, actions) => invoke('ra_set_actions', { sessionId, nodeId, actions });
export const raSetNodeRange = (sessionId, nodeId, startLine, endLine) =>
  invoke('ra_set_node_range', { sessionId, nodeId, startLine, endLine });
export const raSetNodeWindow = (sessionId, nodeId, startToken, endToken, linesBeforeStart, linesAfterEnd) =>
  invoke('ra_set_node_window', { sessionId, nodeId, startToken, endToken, linesBeforeStart, linesAfterEnd });
export const raSetNodeContext = (sessionId, nodeId, linesBefore, linesAfter, concatenate, separator) =>
  invoke('ra_set_node_context', { sessionId, nodeId, linesBefore, linesAfter, concatenate, separator });
export const raDeleteNode = (sessionId, nodeId) => invoke('ra_delete_node', { sessionId, nodeId });
export const raMoveNode = (sessionId, nodeId, direction) => invoke('ra_move_node', { sessionId, nodeId, direction });
export const raSetNodeEnabled = (sessionId, nodeId, enabled) => invoke('ra_set_node_enabled', { sessionId, nodeId, enabled });
export const raResultTextSearch = (sessionId, nodeId, query) =>
  invoke('ra_result_text_search', { sessionId, nodeId, query, caseInsensitive: true });
export const raAddMarker = (sessionId, nodeId, lineIndex) =>
  invoke('ra_add_marker', { sessionId, nodeId, lineIndex, description: '' });
export const raRemoveSession = (sessionId) => invoke('ra_remove_session', { sessionId });
export const raCloneSession = (sessionId) => invoke('ra_clone_session', { sessionId });
export const raCancelRun = (sessionId) => invoke('ra_cancel_run', { sessionId });
export const raGetRunStatus = (sessionId) => invoke('ra_get_run_status', { sessionId });
export const raTestReplacement = (pattern, replacement, text) => invoke('ra_test_replacement', { pattern, replacement, text });
export const raDeleteRegexMacro = (sessionId, name) => invoke('ra_delete_regex_macro', { sessionId, name });
export const raDeleteUserVariable = (sessionId, name) => invoke('ra_delete_user_variable', { sessionId, name });
export const raUpdateMarker = (sessionId, markerId, description) => invoke('ra_update_marker', { sessionId, markerId, description });
export const raMoveMarker = (sessionId, markerId, direction) => invoke('ra_move_marker', { sessionId, markerId, direction });
export const raDeleteMarker = (sessionId, markerId) => invoke('ra_delete_marker', { sessionId, markerId });
// Discovery with the core's default line, cluster-size and cluster-count limits.
export const raDiscoverPatterns = (sessionId, nodeId) =>
  invoke('ra_discover_patterns', { sessionId, nodeId, maxLines: null, minClusterSize: null, maxClusters: null });
export const raAutoMergePatterns = (patterns) => invoke('ra_auto_merge_patterns', { patterns });
export const raMergePatterns = (patterns) => invoke('ra_merge_patterns', { patterns });
// `sample`: {offset, limit, randomCount, randomSeed}.
export const raSuggestSearches = (sessionId, nodeId, sample) => invoke('ra_suggest_searches', { sessionId, nodeId, ...sample });
export const raImportReportFont = (path) => invoke('ra_import_report_font', { path });
