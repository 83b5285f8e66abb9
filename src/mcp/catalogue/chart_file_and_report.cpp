// Entries 38 to 51: charts, batches, chart data, raw lines, waiting for runs, reports and session
// files; load_session closes the catalogue.
#include "mcp/catalogue/catalogue_entry.h"

namespace qv::mcp::catalogue {

// Builds a new vector on each call, but its fields are views of string literals, which live as
// long as the program, so entries can be copied and kept freely. The position in the list is the
// position in the catalogue: the 14 entries start at 38, so peek_file_lines, the eighth, is number
// 45. An entry added or removed here also changes the total that kCatalogueSize states. No schema
// in this group lists session_id as required, so a call without it passes the schema, and the
// batch tools and list_batch_workspaces do not offer it at all.
std::vector<Entry> chart_file_and_report_entries() {
  // The json delimiter is needed because schema texts contain a parenthesis followed by a quote,
  // as in "(line/scatter/timeline/bar)", which would end a plain raw string. Backslashes in a
  // schema reach the JSON parser, which also demands UTF-8, so the dashes and arrows must be saved
  // in that encoding. The list of chart types stands in three entries and has to be changed in all
  // of them. Items of y_axes differ on purpose: set_graph_config requires capture_ref, while
  // add_chart leaves it optional because {"aggregator":"count"} is a complete item there.
  return {
      {"add_chart",
       "PREFERRED chart tool — creates a complete, working chart in one call. Quorvane requires chart nodes to sit "
       "under a Table-view node; add_chart handles this by itself: it upgrades the parent search node to Table "
       "view, adding the capture columns that you specify, and creates the fully configured chart node, all in one "
       "step. Call run_search on the parent afterwards to render the chart.\n"
       "Do NOT use add_graph + set_graph_config unless the parent is already a Table node.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "parent_id":{"type":"string","description":"Search node whose results will be plotted. Will be auto-upgraded to Table view."},
           "chart_type":{"type":"string","enum":["histogram","line","scatter","bar","stackedBar","cdf","boxPlot","heatmap2d","timeline"],"default":"histogram"},
           "title":{"type":"string","description":"Optional chart title"},
           "y_axes":{"type":"array","description":"Y-axis specs. Two forms of item: {\"capture_ref\":\"$bytes\"} plots or sums the numeric value of that capture; {\"aggregator\":\"count\"} counts rows per category, no capture_ref needed. Use count for bar charts of how many events fall in each category.",
               "items":{"type":"object","properties":{
                   "capture_ref":{"type":"string","description":"Named capture e.g. '$time', '$addr' — or positional '$1'. Omit if using aggregator=count."},
                   "aggregator":{"type":"string","enum":["count"],"description":"Set to 'count' to count rows instead of summing a capture. Mutually exclusive with capture_ref."},
                   "label":{"type":"string"}}}},
           "x_axis":{"type":"object","description":"X axis capture ref (line/scatter/timeline/bar)","properties":{
               "capture_ref":{"type":"string"},"label":{"type":"string"}}},
           "color_axis":{"type":"object","description":"Categorical capture for colour grouping","properties":{
               "capture_ref":{"type":"string"},"label":{"type":"string"}}}},
           "required":["parent_id","y_axes"]})json"},
      {"add_graph",
       "Low-level: add a bare graph node. ONLY use this if the parent is already in Table view with columns defined "
       "— otherwise use add_chart which handles both steps automatically. Returns a node_id; call set_graph_config "
       "to assign axes, then run_search on the parent.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "parent_id":{"type":"string","description":"Search node whose results will be plotted"},
           "chart_type":{"type":"string","enum":["histogram","line","scatter","bar","stackedBar","cdf","boxPlot","heatmap2d","timeline"],"default":"histogram"},
           "title":{"type":"string","description":"Optional chart title"}},
           "required":["parent_id"]})json"},
      {"set_graph_config",
       "Reconfigure the axes of an existing graph node created by add_chart or add_graph. y_axes is required. "
       "x_axis is used for line/scatter/timeline. color_axis groups points by a categorical capture. After "
       "configuring, run_search on the parent to render.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Graph node ID from add_graph"},
           "chart_type":{"type":"string","enum":["histogram","line","scatter","bar","stackedBar","cdf","boxPlot","heatmap2d","timeline"],"default":"histogram"},
           "title":{"type":"string"},
           "y_axes":{"type":"array","description":"Capture refs to plot on Y axis (or histogram values). E.g. [{\"capture_ref\":\"$time\"}]",
               "items":{"type":"object","properties":{
                   "capture_ref":{"type":"string","description":"Named capture e.g. '$time', '$addr'"},
                   "label":{"type":"string"}},
                   "required":["capture_ref"]}},
           "x_axis":{"type":"object","description":"X axis capture ref (line/scatter/timeline)","properties":{
               "capture_ref":{"type":"string"},"label":{"type":"string"}}},
           "color_axis":{"type":"object","description":"Categorical capture for colour grouping","properties":{
               "capture_ref":{"type":"string"},"label":{"type":"string"}}}},
           "required":["node_id","y_axes"]})json"},
      {"list_batch_workspaces", "List all workspace entries in the active batch file.",
       R"json({"type":"object","properties":{}})json"},
      {"add_search_to_batch",
       "Add the same child search node to every (or selected) workspace in the batch. Returns a map from workspace "
       "name to node id (workspace_name → node_id). To execute the new nodes, call set_context with each "
       "workspace's session_id, then run_search on the returned node_id, or run_all_nodes on each session. Use "
       "get_aggregate_results afterwards to merge results across workspaces. Accepts the same advanced fields as "
       "add_search (extra_patterns, extra_replacements, range, window); they apply to every created node.",
       R"json({"type":"object","properties":{
           "parent_id":{"type":"string","description":"Parent node ID in each workspace ('root' for file-level)"},
           "pattern":{"type":"string"},
           "search_type":{"type":"string","enum":["pcre2","ripGrep","ripGrepPcre2"],"default":"pcre2"},
           "replacement":{"type":"string"},
           "summary":{"type":"string"},
           "workspaces":{"type":"array","items":{"type":"string"},"description":"Subset of workspace names; omit for all"},
           "extra_patterns":{"type":"array","items":{"type":"string"},"description":"Extra regex expressions ($b, $c, … scopes)."},
           "extra_replacements":{"type":"array","items":{"type":"string"},"description":"Extra replacement templates evaluated against each match."},
           "range":{"type":["object","null"],"description":"Optional line-number range constraint.","properties":{
               "start_line":{"type":"integer"},"end_line":{"type":"integer"}}},
           "window":{"type":["object","null"],"description":"Optional token-based window. start_token required if window object is supplied.","properties":{
               "start_token":{"type":"string"},"end_token":{"type":"string"},
               "lines_before_start":{"type":"integer"},"lines_after_end":{"type":"integer"}},
               "required":["start_token"]}},
           "required":["parent_id","pattern"]})json"},
      {"get_aggregate_results",
       "Collect and merge result lines from matching nodes across all batch workspaces, tagged with workspace name.",
       R"json({"type":"object","properties":{
           "node_id_map":{"type":"object","description":"workspace→node_id map returned by add_search_to_batch"},
           "limit":{"type":"integer","default":100}},
           "required":["node_id_map"]})json"},
      {"get_chart_data",
       "Fetch the computed chart data (bins, series, percentiles) for a graph node as deterministic JSON — no "
       "SVG/Plotly rendering required. Use it to verify a chart's content programmatically: assert on the shape of "
       "the data field rather than diffing rendered images. Returns a tagged enum variant per chart_type, one of "
       "Histogram, LineSeries, CategoricalBar, BoxPlot, Timeline, Heatmap2D. Requires the parent search node to "
       "have been run.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Graph node ID (kind = 'graph')"}},
           "required":["node_id"]})json"},
      {"peek_file_lines",
       "Read raw lines from the loaded log file without creating a search node. Useful for cold-start 'what does "
       "this log look like?' inspection — gives the LLM real text to base regex decisions on. line_numbers are "
       "0-based.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "start":{"type":"integer","default":0,"description":"First line number to read (0-based, inclusive)"},
           "end":{"type":"integer","description":"Exclusive upper bound. Omit to read 20 lines from `start`. Capped at start+5000 regardless."}}})json"},
      {"wait_until_idle",
       "Block until no run is in flight for the given session. Returns immediately if nothing is running. Replaces "
       "the manual poll loop around get_run_status — useful in scripts and CI tests that need to wait for "
       "run_search / run_all_nodes to complete before reading results.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "timeout_ms":{"type":"integer","default":30000,"description":"Fail rather than wait longer than this many milliseconds."}}})json"},
      {"add_report",
       "Create a Report node under the session root. Returns the new node_id. Workflow: add_report -> "
       "set_template_doc -> generate_report. The resulting PDF/HTML can be diffed against a golden file for CI "
       "verification.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "name":{"type":"string","description":"Report node summary shown in the tree (default 'Report')"}}})json"},
      {"set_template_doc",
       "Install the body of a Report node. The doc may be either HTML or a Lexical EditorState JSON string. "
       "Supported substitution pragmas: {{report:graph nodeId=\"…\"}} (renders the chart at that graph node), "
       "{{report:searchResults nodeId=\"…\"}} (the node's results: a table when its Result View is Table, otherwise "
       "text), {{report:marker markerId=\"…\"}} (the marker line and its description), {{report:globalVar "
       "name=\"NAME\"}} or its shorthand {{var:NAME}} (a global variable's final value), and "
       "{{report:logFilename}}, {{report:sessionFilename}}, {{report:date}}, {{report:time}}, {{report:username}}. "
       "Hard size cap: 4 MiB.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "report_node_id":{"type":"string","description":"ID returned by add_report"},
           "doc":{"type":"string","description":"Template body — HTML or Lexical EditorState JSON"}},
           "required":["report_node_id","doc"]})json"},
      {"generate_report",
       "Run the report pipeline for a Report node and produce the artifact. Returns output_path + output_mime. CI "
       "usage: assert on the file's contents (PDF text via pdftotext, or HTML/markdown directly).",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "report_node_id":{"type":"string","description":"ID returned by add_report"},
           "autosave_dir":{"type":"string","description":"Optional autosave-copy root. If the template has {{report_autosave:…}} pragmas, the rendered artifact is also copied here."}},
           "required":["report_node_id"]})json"},
      {"save_session",
       "Atomically write the session's regex tree to a .qvfilter JSON file (legacy .qvsession also accepted). "
       "Symmetric with load_session — built for round-trip CI tests.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "file_path":{"type":"string","description":"Absolute path ending in .qvfilter (or legacy .qvsession)"},
           "strip_ai_nodes":{"type":"boolean","default":false,"description":"When true, omit any node that was created by an MCP tool (mcp_created=true) from the saved file."}},
           "required":["file_path"]})json"},
      {"load_session",
       "Load a .qvfilter (or legacy .qvsession) JSON file from disk and replace the current session's tree with its "
       "contents. Pair with save_session for round-trip testing.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "file_path":{"type":"string","description":"Absolute path to a .qvfilter (or legacy .qvsession) file"}},
           "required":["file_path"]})json"},
  };
}

}  // namespace qv::mcp::catalogue
