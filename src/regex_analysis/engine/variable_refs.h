#pragma once
// How nodes refer to variables ("%g:name%", "%l:name%"), which variables a transformation reads
// and writes, whether a subtree touches variables at all, and the variable table one evaluation
// sees. The parsing here is more lenient than substitution (blanks, upper-case scope letters): it
// only finds dependencies, while values are replaced where a text holds the canonical key exactly.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/variable_table.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::executor {

// A variable map of a run: canonical key → value.
using VarMap = std::map<std::string, std::string>;

// The action macros of a tree, by name.
using ActionMacros = std::map<std::string, model::ActionMacro>;

// Macro names being examined, guarding against macros that use themselves.
using MacroGuard = std::set<std::string>;

enum class VarScope { Local, Global, Plain };

struct VarCore {
  VarScope scope = VarScope::Plain;
  std::string name;
  bool operator==(const VarCore&) const = default;
};

// A recognised reference: global or local, with its canonical key.
struct ScopedVar {
  bool global = false;
  std::string key;
  auto operator<=>(const ScopedVar&) const = default;
};

using KeySet = std::set<std::string>;

// One reference, with or without its surrounding percent signs: '% G: Total %' gives
// (Global, "Total"), '%Total%' gives (Plain, "Total"). None for an empty name.
std::optional<VarCore> split_var_core(std::string_view text);

// "%g:{}%" when `global`, else "%l:{}%", with the parsed name (the written scope is ignored).
std::optional<std::string> canonical_var_name(std::string_view text, bool global);

// The distinct global and local references of a text, paired left to right.
std::set<ScopedVar> extract_scoped_var_refs(std::string_view text);

// Adds the transformation's global reads, global writes and local keys (reads and writes) to
// the sets, following macros and conditional branches.
void collect_action_io(const model::MappingAction& action, const ActionMacros& macros, MacroGuard& in_progress,
                       KeySet& reads, KeySet& writes, KeySet& locals);

// Whether the transformation assigns or refers to variables. Unknown, empty-named and
// self-using macros count as activity.
bool action_has_var_activity(const model::MappingAction& action, const ActionMacros& macros, MacroGuard& in_progress);

// Whether running the subtree may read or write variables; true for an unknown node.
bool subtree_has_var_activity(const model::RegexTree& tree, const std::string& node_id);

// Appends the node's id (also when no such node exists) and its descendants', depth first.
void collect_branch_node_ids(const model::RegexTree& tree, const std::string& node_id, std::vector<std::string>& ids);

// User variables, then global, then local ones: a key in several maps keeps the last value.
model::VariableTable build_effective_var_table(const VarMap& user, const VarMap& global, const VarMap& local);

}  // namespace qv::regex_analysis::executor
