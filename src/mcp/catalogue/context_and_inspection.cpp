// Entries 1 to 14: the tools an agent uses to find its bearings before it changes anything.
#include "mcp/catalogue/catalogue_entry.h"

namespace qv::mcp::catalogue {

// Gives the catalogue its first 14 positions, so an entry inserted here shifts the number of every
// tool after it, in the later groups too. Among these schemas set_context alone requires
// session_id; where others offer it, it is optional, in line with the active context that
// set_context is described as setting. The defaults in the schemas are annotations: parsing the
// text does not fill them into a call, so code that handles a call must apply the same values.
// With the stated limit of 50 in get_results, for example, the second page begins at offset 50.
std::vector<Entry> context_and_inspection_entries() {
  // Descriptions are ordinary literals, where \\w reaches the client as \w; schemas are raw, where
  // \" stays as written and is JSON's own escape. Adjacent literals are joined without a
  // separator, so each piece of a description carries its own space or line break at the end. A
  // comma lost between description and schema would join those two as well and leave no schema to
  // parse. Some rules live in the wording alone: contains accepts a string or an array, so the
  // text "['MRd','MWr']" passes the schema as one substring, and node_id accepts 'root' even in
  // get_results.
  return {
      {"set_context", "Set the active session so subsequent calls don't need to repeat session_id.",
       R"json({"type":"object","properties":{"session_id":{"type":"string","description":"Session ID from list_sessions"}},
           "required":["session_id"]})json"},
      {"get_context", "Return the current active session context.", R"json({"type":"object","properties":{}})json"},
      {"get_selected_node",
       "Return the search node currently selected (highlighted) in the Quorvane UI, together with its pattern, "
       "result count, parent/child relationships, and a map of named capture examples. Use this whenever the user "
       "refers to the node they have selected, e.g. \"under the selected node\", \"on the current node\" or \"for "
       "the node I am looking at\". Returns an error with guidance when no node is selected.",
       R"json({"type":"object","properties":{}})json"},
      {"get_selected_capture",
       "Return the capture group currently focused in the Transformation Actions panel, together with an example "
       "value from the last run. Use this whenever the user refers to the focused capture, e.g. \"for the selected "
       "capture\", \"on this capture group\" or \"add an action to the highlighted field\". Returns an error with "
       "guidance when no capture is focused. The returned capture_ref can be passed unchanged to "
       "add_transformation.",
       R"json({"type":"object","properties":{}})json"},
      {"list_sessions",
       "List all open log file sessions in Quorvane. Each entry includes session_id, filename (e.g. 'out.log'), full "
       "file_path, and whether it is the active context session. Use filename to identify which session corresponds "
       "to a specific log file before calling set_context or get_tree.",
       R"json({"type":"object","properties":{}})json"},
      {"get_tree",
       "Return the search-node hierarchy for a session: node IDs, summaries, patterns, parent/child relationships, "
       "result counts, and states. \n"
       "TOKEN COST WARNING: sessions with many nodes or complex patterns can produce very large responses. "
       "compact=true is the default and is meant for initial exploration; it truncates long patterns to 80 "
       "characters. Use compact=false only to read or copy one specific full pattern. compact=true is enough for "
       "most tasks, since nodes can be told apart by their summary, result_count and children.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string","description":"Omit to use active context"},
           "compact":{"type":"boolean","default":true,"description":"true (default) = truncate long patterns to 80 chars, omit minor fields. false = return full untruncated patterns. Always prefer true to save tokens."}}})json"},
      {"get_results",
       "Retrieve result lines from a specific search node. Do NOT call it with node_id 'root': the root is the file "
       "loader and has no rows; inspect raw file content with sample_results(node_id='root', contains=['keyword']) "
       "instead. The response includes has_more and total so that you can page with offset. For a node in Table "
       "view (set_table_columns) the rows come in the table's view order, that is after any column filters and the "
       "sort from set_table_sort.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node ID from get_tree. Never 'root' — use sample_results for raw file access."},
           "limit":{"type":"integer","default":50,"description":"Max lines to return"},
           "offset":{"type":"integer","default":0,"description":"Skip the first N results (for pagination). Use with has_more in the response."}},
           "required":["node_id"]})json"},
      {"set_table_columns",
       "Put a search node in Table view and define its columns (replaces existing columns). Each column has a "
       "header (its display name), a capture_ref ($name, name, $1, or a scoped reference such as $a.name or $b.1) "
       "and an optional sort_type. sort_type makes sorting by the column header numeric: string (the default, text "
       "order), decimal, float, hex, binary or scientific. The sort type describes what the cell shows after "
       "transformations: a hex capture converted with hex2Dec is 'decimal'. An existing sort or filter state is "
       "preserved when its column still exists. Next steps: run_search (if needed), set_table_sort and get_results, "
       "whose rows then arrive in table order. Example: set_table_columns(node_id='node_3', table_name='Driven', "
       "columns=[{header:'Time', capture_ref:'$t', sort_type:'float'}, {header:'Addr', capture_ref:'$addr', "
       "sort_type:'hex'}, {header:'Latency', capture_ref:'$lat', sort_type:'decimal'}])",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "table_name":{"type":"string","description":"Optional table title (kept from the existing config when omitted)"},
           "columns":{"type":"array","minItems":1,"items":{"type":"object","properties":{
               "header":{"type":"string","description":"Column header; defaults to the capture ref"},
               "capture_ref":{"type":"string","description":"$name, name, $1, $a.name, $1.1 (duplicate slot), or a range spec"},
               "sort_type":{"type":"string","enum":["string","decimal","float","hex","binary","scientific"],"description":"How cells are parsed when sorting on this column (default string = text order)"}},
               "required":["capture_ref"]}},
           "sub_row_mode":{"type":"boolean","description":"Render range-bracket columns as vertical sub-rows"}},
           "required":["node_id","columns"]})json"},
      {"set_table_sort",
       "Sort a Table-view node by a column, or clear the sort (omit column). Name the column by its header or by its "
       "capture ref. The order is numeric when the column has a sort_type (set_table_columns), else text order, and "
       "the response says which. Column filters and widths are kept. Later get_results calls page in the sorted "
       "order; the order is computed once and cached, so paging stays cheap even on very large nodes.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "column":{"type":"string","description":"Column header (or capture ref). Omit / empty to clear the sort."},
           "descending":{"type":"boolean","default":false}},
           "required":["node_id"]})json"},
      {"get_node_stats", "Return statistics (result count, state, enabled) for a specific node.",
       R"json({"type":"object","properties":{"session_id":{"type":"string"},"node_id":{"type":"string"}},"required":["node_id"]})json"},
      {"sample_results",
       "Fetch a sample of result lines from a node. Use it BEFORE writing any pattern: real log lines show the exact "
       "format. \n\n"
       "SAMPLING THE RAW LOG FILE (node_id='root'): when no child nodes exist yet, sample_results(node_id='root', "
       "contains=['keyword1','keyword2']) makes Quorvane scan the raw log file directly and return the matching "
       "lines, with no node created. ALWAYS pass a specific keyword (e.g. 'Memory write', 'ERROR', 'MRd'); an empty "
       "contains on the root returns nothing. contains is a JSON array: contains=['MRd','MWr'], NOT the text "
       "\"['MRd','MWr']\". \n\n"
       "QUICK FILTER on child nodes: sample_results on a child node with contains pre-filters that node's results, "
       "which helps to find representative lines. \n\n"
       "SCRATCH NODE WORKFLOW (for complex multi-step exploration): 1. add_search with a keyword pattern (not '.', "
       "e.g. 'MRd32') as a scratch node; 2. run_search on it; 3. sample_results for representative lines; 4. "
       "test_regex, refine, add_search with the final pattern, and delete_node on the scratch node. \n\n"
       "Modes: 'random' (default, a representative spread), 'first', 'last', 'sequential' (from offset).",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node to sample results from"},
           "count":{"type":"integer","default":10,"description":"Number of lines to return"},
           "mode":{"type":"string","enum":["first","last","random","sequential"],"default":"random","description":"'random' gives a representative spread across all results"},
           "offset":{"type":"integer","default":0,"description":"Starting index for 'sequential' mode"},
           "contains":{"oneOf":[{"type":"string","description":"Single substring filter"},
                                {"type":"array","items":{"type":"string"},"description":"All strings must be present (AND logic). Use JSON array: [\"MRd\",\"MWr\"] not \"['MRd','MWr']\""}],
                       "description":"Keyword filter. MUST be a JSON array for multiple terms: [\"MRd\",\"MWr\"] — not a string. On node_id='root', scans the raw log file directly."}},
           "required":["node_id"]})json"},
      {"test_regex",
       "Validate a regex pattern against sample lines BEFORE calling add_search. Returns match results, "
       "capture_count, named_captures and a WARNINGS list. ALWAYS inspect capture_count and warnings: common "
       "pitfalls are detected automatically. Pitfall (1): (?:...) is non-capturing and produces 0 captures, so $1/$2 "
       "in a replacement print literally; use (...) or (?P<name>...) where the text must be captured. Pitfall (2): a "
       "repeated group such as (\\w+=\\S+)+ stores only its LAST iteration, so repetition cannot yield $1 $2 $3, "
       "neither in the linear-time engine nor in PCRE2; use explicit named captures per field, or Quorvane's "
       "SplitCapture transformation, for multi-value extraction. If warnings is non-empty, fix the pattern BEFORE "
       "calling add_search.",
       R"json({"type":"object","properties":{
           "pattern":{"type":"string","description":"PCRE2 regex to test"},
           "lines":{"type":"array","items":{"type":"string"},"description":"Sample log lines to test against. Use get_results to fetch real lines from a node."}},
           "required":["pattern","lines"]})json"},
      {"get_unique_values",
       "Count the distinct values of a capture group across all results in a node. Returns the top-N values sorted "
       "by frequency. Use this to understand what data looks like before writing transforms or filters — e.g. 'what "
       "port numbers appear?', 'what error types exist?'",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "capture_ref":{"type":"string","description":"e.g. '$addr', '$1'"},
           "limit":{"type":"integer","default":50,"description":"Max distinct values to return (sorted by frequency)"}},
           "required":["node_id","capture_ref"]})json"},
      {"get_numeric_stats",
       "Compute statistical summary (min, max, mean, stddev, percentiles) for a numeric or hex capture group. Use "
       "this to understand value distributions — e.g. latency ranges, packet lengths, address space — without "
       "building a full chart. Accepts decimal and 0x-prefixed hex values.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "capture_ref":{"type":"string","description":"e.g. '$time', '$len'"}},
           "required":["node_id","capture_ref"]})json"},
  };
}

}  // namespace qv::mcp::catalogue
