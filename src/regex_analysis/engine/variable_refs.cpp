/*
 * Finds the "%g:name%" and "%l:name%" references in texts and, from them, the variables that a
 * transformation or a subtree touches. extract_scoped_var_refs cuts a text at its percent signs
 * and split_var_core parses each token. Both action walks take texts from the same parameter list
 * and descend into macros and conditional branches, with a guard set that holds the macro names on
 * the current path. The subtree check applies the second walk to a node and its descendants.
 */
#include "regex_analysis/engine/variable_refs.h"

#include "text/unicode.h"

#include <array>

namespace qv::regex_analysis::executor {
namespace {

using model::ActionType;
using model::Family;
using model::MappingAction;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text parameters that may hold references, in the order they are examined.
std::array<const std::optional<std::string>*, 6> scanned_params(const model::ActionParams& p) {
  return {&p.text, &p.find, &p.replace_with, &p.var_name, &p.color, &p.condition_value};
}

std::string macro_name(const MappingAction& action) {
  // The copy is needed: trimming may give a view into the temporary string that value_or returns,
  // which is gone after this statement.
  return std::string(text::trim_unicode(action.params.text.value_or("")));
}

template <typename Fn>
void for_each_branch_action(const MappingAction& action, Fn&& fn) {
  for (const auto* list : {&action.params.true_actions, &action.params.false_actions}) {
    if (!*list) continue;
    for (const auto& nested : **list) fn(nested);
  }
}

bool text_has_refs(std::string_view text) { return !extract_scoped_var_refs(text).empty(); }

}  // namespace

std::optional<VarCore> split_var_core(std::string_view text) {
  std::string_view t = text::trim_unicode(text);
  if (t.empty()) return std::nullopt;
  // "%" and "%%" are too short to enclose a name, so they are not stripped and end up as plain
  // names.
  if (t.size() >= 3 && t.front() == '%' && t.back() == '%') {
    t = text::trim_unicode(t.substr(1, t.size() - 2));
    if (t.empty()) return std::nullopt;
  }
  // "% G: Total %" has become "G: Total" here, which gives the global name "Total". "g:" alone
  // gives none, while "x:Total" keeps its prefix and is plain.
  if (t.size() >= 2 && t[1] == ':') {
    const char scope = ascii_lower(t[0]);
    if (scope == 'g' || scope == 'l') {
      std::string_view name = text::trim_unicode(t.substr(2));
      if (name.empty()) return std::nullopt;
      return VarCore{scope == 'g' ? VarScope::Global : VarScope::Local, std::string(name)};
    }
  }
  return VarCore{VarScope::Plain, std::string(t)};
}

std::optional<std::string> canonical_var_name(std::string_view text, bool global) {
  auto core = split_var_core(text);
  if (!core) return std::nullopt;
  return (global ? "%g:" : "%l:") + core->name + "%";
}

std::set<ScopedVar> extract_scoped_var_refs(std::string_view text) {
  std::set<ScopedVar> refs;
  size_t pos = text.find('%');
  while (pos != std::string_view::npos) {
    const size_t close = text.find('%', pos + 1);
    if (close == std::string_view::npos) break;
    if (close == pos + 1) {  // "%%": the second sign may open a token
      pos = close;
      continue;
    }
    if (auto core = split_var_core(text.substr(pos, close - pos + 1)); core && core->scope != VarScope::Plain) {
      const bool global = core->scope == VarScope::Global;
      refs.insert({global, (global ? "%g:" : "%l:") + core->name + "%"});
    }
    // The closing sign is used up. In "%g:a%b%g:c%" the next token thus starts at the third sign,
    // and "b" is not taken for a name.
    pos = text.find('%', close + 1);
  }
  return refs;
}

void collect_action_io(const MappingAction& action, const ActionMacros& macros, MacroGuard& in_progress, KeySet& reads,
                       KeySet& writes, KeySet& locals) {
  for (const auto* param : scanned_params(action.params)) {
    if (!*param) continue;
    // var_name is scanned too, so a global assignment whose name is written "%g:Total%" counts as
    // a read and a write, but one written "Total" only as a write.
    for (const auto& ref : extract_scoped_var_refs(**param)) (ref.global ? reads : locals).insert(ref.key);
  }
  switch (model::family_of(action.action_type)) {
    case Family::Variable: {
      if (!action.params.var_name) break;
      // The action type decides the scope: a global assignment to "l:Total" writes "%g:Total%".
      const bool global = action.action_type == ActionType::AssignGlobalVar;
      if (auto key = canonical_var_name(*action.params.var_name, global)) (global ? writes : locals).insert(*key);
      break;
    }
    case Family::Macro: {
      const std::string name = macro_name(action);
      // A macro already on the path is being collected by an outer call; without this test a macro
      // that uses itself would recurse without end.
      if (name.empty() || in_progress.contains(name)) break;
      in_progress.insert(name);
      if (auto it = macros.find(name); it != macros.end()) {
        for (const auto& inner : it->second.actions)
          collect_action_io(inner, macros, in_progress, reads, writes, locals);
      }
      in_progress.erase(name);
      break;
    }
    case Family::Conditional:
      for_each_branch_action(action, [&](const MappingAction& nested) {
        collect_action_io(nested, macros, in_progress, reads, writes, locals);
      });
      break;
    // The other kinds neither assign variables nor hold further transformations.
    case Family::Colour:
    case Family::Text:
    case Family::Number:
    case Family::Aggregate:
    case Family::Expression:
    case Family::Slots: break;
  }
}

bool action_has_var_activity(const MappingAction& action, const ActionMacros& macros, MacroGuard& in_progress) {
  if (model::family_of(action.action_type) == Family::Variable) return true;
  for (const auto* param : scanned_params(action.params)) {
    if (*param && text_has_refs(**param)) return true;
  }
  if (action.action_type == ActionType::Macro) {
    const std::string name = macro_name(action);
    // Where the macro's effect cannot be told the answer is true, whereas collect_action_io adds
    // no keys from such a macro.
    if (name.empty() || in_progress.contains(name)) return true;
    const auto it = macros.find(name);
    if (it == macros.end()) return true;
    in_progress.insert(name);
    bool active = false;
    for (const auto& inner : it->second.actions) {
      if (action_has_var_activity(inner, macros, in_progress)) {
        active = true;
        break;
      }
    }
    // The loop ends with break, not return, so that this line runs. A name left in the guard would
    // make the next use of the macro look like self-use and report activity.
    in_progress.erase(name);
    return active;
  }
  if (action.action_type == ActionType::Conditional) {
    bool active = false;
    for_each_branch_action(action, [&](const MappingAction& nested) {
      active = active || action_has_var_activity(nested, macros, in_progress);
    });
    return active;
  }
  return false;
}

// Both walks keep their own stack: a tree loaded from a file may be a chain thousands deep.
bool subtree_has_var_activity(const model::RegexTree& tree, const std::string& node_id) {
  // The stack points at `node_id` and at ids inside the tree, so neither may change during the
  // walk. Visited nodes are not remembered, so child links must be free of cycles.
  std::vector<const std::string*> pending{&node_id};
  while (!pending.empty()) {
    const model::RegexNode* node = tree.find_node(*pending.back());
    pending.pop_back();
    if (node == nullptr) return true;
    // Children are pushed only further down, so a disabled node, or one of another kind, keeps its
    // whole subtree out of the check.
    if (!node->enabled || node->node_kind != model::NodeKind::Search) continue;
    if (text_has_refs(node->search_pattern) || text_has_refs(node->replace_pattern)) return true;
    for (const auto& action : node->mapping_actions) {
      MacroGuard in_progress;
      if (action_has_var_activity(action, tree.macros, in_progress)) return true;
    }
    for (const auto& child : node->children) pending.push_back(&child);
  }
  return false;
}

void collect_branch_node_ids(const model::RegexTree& tree, const std::string& node_id, std::vector<std::string>& ids) {
  std::vector<const std::string*> pending{&node_id};
  while (!pending.empty()) {
    const std::string& id = *pending.back();
    pending.pop_back();
    ids.push_back(id);
    const model::RegexNode* node = tree.find_node(id);
    if (node == nullptr) continue;
    // The last id pushed is taken first, hence the reverse order: a root with children a and b,
    // where a has child c, gives root, a, c, b. Disabled nodes are listed too.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) pending.push_back(&*child);
  }
}

model::VariableTable build_effective_var_table(const VarMap& user, const VarMap& global, const VarMap& local) {
  model::VariableTable table;
  for (const auto& [key, value] : user) table.set_user(key, value);
  // Local must stay last here, as the order of the two maps decides which value stands.
  for (const auto* map : {&global, &local}) {
    for (const auto& [key, value] : *map) table.set(key, value);
  }
  return table;
}

}  // namespace qv::regex_analysis::executor
