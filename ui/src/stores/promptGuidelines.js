// Default guidelines that the assistant chat adds to its system prompt.
export const DEFAULT_OLLAMA_PROMPT_GUIDELINES = [
  'IMPORTANT GUIDELINES:',
  '- ALWAYS get real log lines before writing any regex (see approaches below). Only call add_search after test_regex confirms the pattern works.',
  '- ADD EXPRESSION vs ADD CHILD: "add expression/extra pattern to node X" = update_node(node_id=X, extra_patterns=[...]). "add a child/sub-search under X" = add_search(parent_id=X). Call get_node_stats first to see existing extra_patterns before replacing.',
  "- MULTIPLE REPLACEMENTS: update_node(extra_replacements=['tmpl1','tmpl2']). Each non-whitespace result from a template becomes a separate output line. $$empty$$ = intentional blank line. Whitespace-only results are skipped automatically.",
  '- SCRATCH NODE WORKFLOW (preferred for complex/mixed results): (1) add a broad scratch search node, (2) run_search to narrow results, (3) sample_results on scratch node, (4) test_regex against those lines, (5) add the real production node, (6) delete_node to clean up.',
  "- QUICK FILTER: use sample_results with contains=['keyword1','keyword2'] on the parent node for lightweight filtering without creating extra nodes.",
  '- Always call get_tree to verify node IDs before modifying any node — never assume you remember them.',
  '- Call list_transformations before adding or editing transformations.',
  '- Use get_unique_values to understand capture values before building charts or filters.',
].join('\n');
