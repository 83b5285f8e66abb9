// Entries 24 to 37: editing search nodes, changing the tree, focusing a node, markers and labels.
#include "mcp/catalogue/catalogue_entry.h"

namespace qv::mcp::catalogue {

// Builds the tool entries for changing existing search nodes, copying or removing subtrees,
// steering the UI and managing markers, and returns them by value as a new vector on each call.
// Each entry is three texts in a fixed order: the tool name, the guidance an agent reads, and a
// JSON Schema for the arguments. The entries lean on each other through ids: add_marker and
// list_markers supply the marker_id that delete_marker and update_marker require. Several
// descriptions also tell the agent to run the node again, because the edit alone does not refresh
// its results. The function keeps no state between calls.
std::vector<Entry> node_editing_entries() {
  // Fields are filled by position, so swapping two literals would still compile but publish the
  // wrong text. The json delimiter on the raw strings is needed because descriptions contain a
  // parenthesis followed by a quote, as in "(optional)", which would end a plain raw string early.
  // In update_node, range and window accept null as well as an object, so leaving a field out
  // differs from clearing it; the nested start_token requirement applies to objects only, so null
  // still passes. The set_node tools require just node_id because a call with clear true needs no
  // bounds, so their schemas cannot enforce start_token.
  return {
      {"update_node",
       "Edit an existing search node in place: update the pattern, replacement, summary, search type, extra "
       "expressions (aka 'Add expression' in the UI), range constraint, or window constraint. Re-run the node after "
       "the update. \n"
       "ADD EXPRESSION / MULTI-PATTERN: Quorvane lets one node hold several regular-expression patterns, called "
       "extra expressions or extra_patterns. Each pattern tries to match each line by itself, and their captures "
       "are scoped as b.name, c.name and so on. To add an extra expression to an existing node without creating a "
       "child: update_node(node_id='node_57', extra_patterns=['MRd']). \n"
       "IMPORTANT: extra_patterns REPLACES the node's whole current list. To append one, first call get_node_stats "
       "or get_tree to see the existing list, then pass all of them plus the new one.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "pattern":{"type":"string","description":"New PCRE2 regex (optional)"},
           "replacement":{"type":"string","description":"New replacement pattern (optional)"},
           "summary":{"type":"string","description":"New label (optional)"},
           "search_type":{"type":"string","enum":["pcre2","ripGrep","ripGrepPcre2"]},
           "extra_patterns":{"type":"array","items":{"type":"string"},"description":"Additional regex expressions on the same node ('Add expression' in the UI). Each pattern runs by itself on every line. The primary pattern is scope 'a', extra_patterns[0] is scope 'b', extra_patterns[1] is scope 'c', and so on. Reference capture groups with the scope prefix: $a.1 or $a.name is group 1 or the group named 'name' of the primary pattern, $b.1 or $b.name of the first extra pattern, $c.1 or $c.name of the second. IMPORTANT: the $a. prefix ($a.name, $a.1) also works on single-pattern nodes, as an alias of the unscoped forms, so the $a. form works whether the node has one expression or many: use it everywhere. Pass [] to clear all extra patterns."},
           "extra_replacements":{"type":"array","items":{"type":"string"},"description":"Extra replacement templates (the '+ Repl' feature). Each matched line is evaluated against all of the templates; every result that is not whitespace becomes an output line of its own. Use $$empty$$ for a wanted blank line. Pass [] to clear the list."},
           "range":{"type":["object","null"],"description":"Set/update range constraint; pass null to clear","properties":{
               "start_line":{"type":"integer"},"end_line":{"type":"integer"}}},
           "window":{"type":["object","null"],"description":"Set/update window constraint; pass null to clear. start_token is required when not clearing.","properties":{
               "start_token":{"type":"string","description":"Regex marking the inclusive start of the window (required when not clearing)"},
               "end_token":{"type":"string","description":"Regex marking the exclusive end of the window (optional — empty means open-ended)"},
               "lines_before_start":{"type":"integer","description":"Include N lines before start_token (context)"},
               "lines_after_end":{"type":"integer","description":"Include N lines after end_token (context)"}},
               "required":["start_token"]}},
           "required":["node_id"]})json"},
      {"set_node_range",
       "Set (or clear) a line-number range constraint on a search node. \n"
       "CRITICAL: start_line and end_line are line numbers in the PARENT's results (in the raw log file for a "
       "root-level node), NOT indices into this node's own result set. A root-level node's parent is the log file "
       "itself, so start_line 1 with end_line 10 means searching only the first 10 lines of the log file, which are "
       "likely build or setup output rather than the simulation events of interest. For a child node the numbers "
       "are the line numbers of the parent's matched lines. \n"
       "When to use it: to skip a header or preamble, set start_line to the first line with real events (run "
       "sample_results on the parent first to find that line number); to focus on a time window, e.g. parent "
       "results that span log lines 5000 to 50000, set start_line 5000 and end_line 10000 to restrict the child to "
       "that portion. DO NOT use it to get the first N results of this node. \n"
       "Pass clear true, or omit both start_line and end_line, to remove the constraint.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "start_line":{"type":"integer","description":"First PARENT LINE NUMBER to include (1-based log-file / parent-result line number, NOT an index into this node's own results). Omit = start of parent results."},
           "end_line":{"type":"integer","description":"Last PARENT LINE NUMBER to include (inclusive). Omit = end of parent results."},
           "clear":{"type":"boolean","description":"Pass true to remove the range constraint entirely."}},
           "required":["node_id"]})json"},
      {"set_node_window",
       "Set (or clear) a window constraint on a search node. A window restricts the search to the lines that lie "
       "between two token patterns: start_token (required, inclusive) and end_token (optional, exclusive). Example: "
       "start_token 'BEGIN PACKET' with end_token 'END PACKET' extracts only the lines inside packet blocks. Offset "
       "fields extend the window beyond its anchor lines: lines_before_start N takes N more lines before the "
       "start-token match (for context headers), lines_after_end M takes M more lines after the end-token match "
       "(for trailers and summaries). Example: start_token 'TX_ADDR' with lines_before_start 2 captures 2 lines of "
       "context before the address line. Pass clear true to remove the window constraint.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "start_token":{"type":"string","description":"Regex: window opens at the first line matching this (inclusive). Required unless clearing."},
           "end_token":{"type":"string","description":"Regex: window closes after the first line matching this (exclusive). Omit = no end bound."},
           "lines_before_start":{"type":"integer","description":"Extend the window N lines BEFORE the start-token match."},
           "lines_after_end":{"type":"integer","description":"Extend the window M lines AFTER the end-token match (or after the last line when no end token)."},
           "clear":{"type":"boolean","description":"Pass true to remove the window constraint entirely."}},
           "required":["node_id"]})json"},
      {"set_node_context",
       "Expand each matched result to include surrounding context lines from the parent result set. For each match, "
       "up to lines_before parent lines immediately before it and up to lines_after parent lines immediately after "
       "it are gathered. \n"
       "Two output modes: with concatenate false (the default) the context lines become separate result entries "
       "around the match, so the user sees the surrounding log activity in the panel; with concatenate true all "
       "gathered lines (before, match, after) are joined into ONE result line with separator (a single space by "
       "default). Because the joined line holds no embedded newlines, a child search node can apply an ordinary "
       "regular expression across all of its fields without special flags: recommended for correlating fields "
       "across lines. Tip: a distinctive separator such as ' || ' makes field boundaries visible in the results "
       "panel and capture groups easier to write. \n"
       "Example workflow for correlating PCIe RQ and RC lines: 1. add a node that matches the RQ frame line (pattern "
       "'RX RQ frame'); 2. call set_node_context with lines_before 2, lines_after 0 and concatenate true to prepend "
       "the 2 earlier lines; 3. add a child search node whose regex captures fields of both the RQ line and the "
       "earlier RC line, with no (?s) flag needed. \n"
       "Pass clear true to remove the context constraint; re-run the node for the change to apply.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "lines_before":{"type":"integer","default":0,"description":"Parent result lines to prepend before each match (0 = none)."},
           "lines_after":{"type":"integer","default":0,"description":"Parent result lines to append after each match (0 = none)."},
           "concatenate":{"type":"boolean","default":false,"description":"Merge all gathered lines into one result line. Default separator is a single space (no embedded newlines — child regexes work without (?s))."},
           "separator":{"type":"string","default":"","description":"String inserted between lines when concatenating. Empty = single space (recommended). Use ' || ' for visible field boundaries."},
           "clear":{"type":"boolean","description":"Pass true to remove the context expansion entirely."}},
           "required":["node_id"]})json"},
      {"clone_node",
       "Clone a search node and its entire subtree (all children, transforms, table config, patterns) under a new "
       "parent node. The clone gets fresh node ids and starts in the Idle state, without results. Uses: scratch to "
       "production (build and test a pattern on a scratch node, clone it under the real parent, then delete the "
       "scratch node); parallel exploration (clone a working branch to try variants while the branch itself stays "
       "intact); reuse (copy a complex decoder subtree from one part of the tree to another). Returns the node_id "
       "of the cloned subtree's new root; run_search on that node fills its results.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node to clone (with all descendants)."},
           "target_parent_id":{"type":"string","description":"Parent node under which the clone is inserted. Use 'root' to add at top level."},
           "new_summary":{"type":"string","description":"Optional: override the summary label on the cloned root node. When omitted the clone carries the summary of the node it was cloned from, which often causes confusion: give it a distinct name every time."}},
           "required":["node_id","target_parent_id"]})json"},
      {"delete_node",
       "Delete a search node and its entire subtree. Use this to clean up incorrect or redundant nodes. Cannot "
       "delete the root node. This is irreversible — make sure the node is no longer needed before deleting.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node to delete (and all its children)"}},
           "required":["node_id"]})json"},
      {"enable_node",
       "Enable or disable a search node without deleting it. Disabled nodes are skipped during a run but remain in "
       "the tree for future use. Useful for temporarily turning off expensive searches or isolating a branch.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "enabled":{"type":"boolean","description":"true to enable, false to disable"}},
           "required":["node_id","enabled"]})json"},
      {"focus_node",
       "Ask the Quorvane UI to navigate to a specific search node and optionally scroll its result canvas to a "
       "particular result line. Use it whenever the user should see something you found (e.g. after identifying an "
       "anomaly), so that the user sees that line highlighted in the results view without having to find it by "
       "hand.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node to select in the UI"},
           "line_index":{"type":"integer","description":"0-based result line index to scroll to (optional)"}},
           "required":["node_id"]})json"},
      {"add_marker",
       "Add a named bookmark to a specific result line. Markers let you point out findings to the user (anomalies, "
       "peaks, notable events) with a human-readable description. They appear in the Marker Table panel, can be "
       "clicked to jump to their result line, and are saved in the session file. Workflow: find the line_index of "
       "the row with sample_results or get_results, then call add_marker with a clear description of why the row "
       "matters. Returns the marker id, which report templates can also reference as {{report:marker id}}.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string","description":"Node whose results contain the line to bookmark."},
           "line_index":{"type":"integer","description":"0-based index into the node's result set."},
           "description":{"type":"string","description":"Human-readable label shown in the Marker Table, e.g. 'Peak write latency 142 µs' or 'First MRd64 after BAR setup'."}},
           "required":["node_id","line_index","description"]})json"},
      {"list_markers",
       "Return all markers currently in the session. Each entry has id, description, node_id, and line_index. Use "
       "this to review existing highlights, avoid duplicates, or obtain marker ids for report templates "
       "({{report:marker id}}).",
       R"json({"type":"object","properties":{"session_id":{"type":"string"}},"required":[]})json"},
      {"delete_marker", "Remove a marker by id. Call list_markers first to find the id.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "marker_id":{"type":"string","description":"Marker id returned by add_marker or list_markers."}},
           "required":["marker_id"]})json"},
      {"update_marker", "Update the description of an existing marker.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},"marker_id":{"type":"string"},"description":{"type":"string"}},
           "required":["marker_id","description"]})json"},
      {"set_replacement",
       "Set the replacement/display pattern for a search node. IMPORTANT: always call get_tree first to confirm the "
       "node_id and check that node_kind is 'search'; node ids change between sessions and must never be taken "
       "from memory of an earlier turn. Graph and Report nodes do not support replacements and answer with an "
       "error. The replacement rewrites each matched line with the captured groups: $name for named captures, $1, "
       "$2 for positional ones. The scoped notation ($a.name, $a.1) always works, also on nodes with a single "
       "expression, as an alias of the unscoped form that works identically; using it consistently avoids errors if "
       "the node later gains extra_patterns. Examples: 'Addr=$addr Val=$val' or 'Addr=$a.addr Val=$a.val' (both "
       "work). An empty string makes the node show each matched line unchanged again. Re-run the node for the "
       "change to apply.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "node_id":{"type":"string"},
           "replacement":{"type":"string","description":"Pattern using $name or $1 captures; empty string = show original match"}},
           "required":["node_id","replacement"]})json"},
      {"set_summary", "Set a human-readable label on a search node.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},"node_id":{"type":"string"},"summary":{"type":"string"}},
           "required":["node_id","summary"]})json"},
  };
}

}  // namespace qv::mcp::catalogue
