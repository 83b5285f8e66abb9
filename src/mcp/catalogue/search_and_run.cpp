// Entries 15 to 18: adding child searches, running them and polling the runs.
#include "mcp/catalogue/catalogue_entry.h"

namespace qv::mcp::catalogue {

// Builds the tool entries that take an agent from a pattern to finished results, returned by value
// as a new vector. The ids form a chain: add_search yields a node_id, run_search takes it and
// yields a run_id, and get_run_status polls that run_id until the run is done. After bulk changes
// run_all_nodes replaces the middle step and gives one run_id for each node it lists. Since a
// child searches its parent's results, parents have to run before children. The texts must agree
// with these names, because an agent follows them literally from one tool to the next.
std::vector<Entry> search_and_run_entries() {
  // Descriptions here are ordinary literals, so quotes and backslashes are escaped: \\d+ns in the
  // source reaches the agent as \d+ns. Schemas are raw literals, where a backslash stays as typed
  // and is then subject to JSON's own escaping. Line breaks between JSON tokens are harmless
  // whitespace, but one inside a JSON string would make the schema invalid, which is why long
  // property descriptions stay on one line. The compiler checks none of this JSON. Only
  // get_run_status has no session_id property, as its run_id is the sole argument; in the other
  // schemas session_id is optional.
  return {
      {"add_search",
       "Add a NEW CHILD search node under an existing node — this creates a separate node in the hierarchy. With "
       "parent_id 'root' the new node searches the whole file directly. Returns the new node_id; then call "
       "run_search to execute it.\n\n"
       "PATTERN GUIDANCE: ALWAYS use a meaningful keyword or regex, never a catch-all.\n"
       "- Good: \"Memory write\", \"ERROR\", \"(?P<ts>\\d+ns).*MRd\"\n"
       "- Bad: \".\" or \".*\" match every line and create a useless copy of the parent with no filtering. NEVER use "
       "them, not even for a scratch or exploration node.\n"
       "- For scratch or exploration nodes use a keyword broad enough to get representative lines (e.g. \"INFO\", "
       "\"ERROR\", \"timeout\"), not \".\".\n\n"
       "CHOOSING BETWEEN add_search AND update_node(extra_patterns):\n"
       "- add_search creates a child node that searches within the parent's results (further filtering).\n"
       "- update_node with extra_patterns adds an extra expression to the SAME node: both patterns run "
       "independently on the same input and are shown in one node. Use it when the user says \"add an "
       "expression\", \"add another pattern to this node\" or \"use Add expression\".\n\n"
       "Supports multi-pattern searches (extra_patterns for the new node), range constraints and window "
       "constraints.\n\n"
       "WARNING: avoid nested or parent capture groups. In a pattern like \"(?P<header>...(?P<field>...))\" the "
       "capture $header holds the full outer match including its sub-captures; a transform added to $field does "
       "NOT update $header, which in the replacement string keeps the text as it was matched, before any "
       "transform. Use flat, non-overlapping capture groups instead and compose the output in the replacement "
       "string.",
       R"json({"type":"object","properties":{
           "session_id":{"type":"string"},
           "parent_id":{"type":"string","description":"Parent node ID ('root' for file-level)"},
           "pattern":{"type":"string","description":"PCRE2 regex. Named captures: (?P<name>...). Must be a meaningful keyword or expression — never '.' or '.*'."},
           "search_type":{"type":"string","enum":["pcre2","ripGrep","ripGrepPcre2"],"default":"pcre2"},
           "replacement":{"type":"string","description":"Optional: replacement using $name or $1"},
           "summary":{"type":"string","description":"Human-readable label for this node"},
           "extra_patterns":{"type":"array","items":{"type":"string"},"description":"Extra regex expressions on this new node. The primary pattern is scope 'a' ($a.1, $a.name); extra_patterns[0] is scope 'b' ($b.1, $b.name); extra_patterns[1] is scope 'c', and so on. Each pattern runs independently per line. Use the scoped references in the replacement and in capture_ref."},
           "extra_replacements":{"type":"array","items":{"type":"string"},"description":"Extra replacement templates. Each matched line is evaluated against all templates; each result that is not whitespace only becomes a separate output line, after the primary replacement. \"$$empty$$\" anywhere in a template forces a blank output line even when the captures are empty. Typical use: extra_patterns ['MWr'] with extra_replacements ['MRd: $a.addr', 'MWr: $b.addr'] formats two packet types in one node."},
           "range":{"type":"object","description":"Restrict search to a parent line-number range (1-based, inclusive). IMPORTANT: these are line numbers in the parent's output (or in the raw log file for root nodes), NOT indices into the node's own results; use sample_results on the parent to find which log-file line numbers hold the events of interest.",
               "properties":{
                   "start_line":{"type":"integer","description":"First parent line number to include (1-based). Omit = start of parent results."},
                   "end_line":{"type":"integer","description":"Last parent line number to include (1-based). Omit = end of parent results."}}},
           "window":{"type":"object","description":"Restrict search to lines between two token patterns. Useful for extracting a block.",
               "properties":{
                   "start_token":{"type":"string","description":"Regex: search starts at the first line matching this (inclusive, required)"},
                   "end_token":{"type":"string","description":"Regex: search stops after the first line matching this (exclusive, omit = no end bound)"}},
               "required":["start_token"]}},
           "required":["parent_id","pattern"]})json"},
      {"run_search",
       "Execute a search node and its children. Returns a run_id; poll get_run_status until the run is done.\n"
       "IMPORTANT: do NOT run node_id 'root'. Root is the file-loader and has no samplable results itself; run a "
       "specific child node instead (e.g. the node you just created with add_search), or use run_all_nodes to "
       "re-execute the whole tree. Calling run_search on root is almost never what you want.",
       R"json({"type":"object","properties":{"session_id":{"type":"string"},"node_id":{"type":"string"}},"required":["node_id"]})json"},
      {"run_all_nodes",
       "Re-run ALL search nodes in a session from scratch, in dependency order (parents before children). "
       "Equivalent to calling run_search on every top-level child of root, one after the other. Use it after bulk "
       "changes (many add_search or add_transformation calls) or after a session reset, instead of individual "
       "run_search calls per node. Returns a list of {node_id, run_id} pairs; poll get_run_status for each run_id "
       "when you need per-node status, or wait a reasonable time and call get_tree to see the final result counts.",
       R"json({"type":"object","properties":{"session_id":{"type":"string"}},"required":[]})json"},
      {"get_run_status", "Poll the status of a run_search operation.",
       R"json({"type":"object","properties":{"run_id":{"type":"string"}},"required":["run_id"]})json"},
  };
}

}  // namespace qv::mcp::catalogue
