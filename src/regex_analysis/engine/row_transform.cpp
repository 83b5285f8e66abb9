/*
 * Runs a node's mapping actions and replacement template over rows in place. RowTransformation
 * keeps the running count, the cancelled state and one RowTransformer across calls, so blocks must
 * come in order. For each row, the transformer builds a table of keyed texts (slots), runs each
 * key's action list on its slot, joins the slots into one composition per group, makes the display
 * text from them and only then places the decorations. The list under "0" comes last, on the
 * finished text. Rows run one after another because they share the variable maps.
 */
#include "regex_analysis/engine/row_transform.h"

#include "regex_analysis/engine/replacement_template.h"
#include "text/numbers.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

namespace qv::regex_analysis::executor {
namespace {

using model::ActionType;
using model::MappingAction;
using model::ResultLine;

using ActionGroups = std::map<std::string, std::vector<MappingAction>, std::less<>>;
using DecorationLists = std::map<std::string, std::vector<model::DecorationRange>, std::less<>>;

// A plain non-negative decimal key ("7", "+7").
std::optional<std::uint64_t> plain_number(std::string_view key) { return text::parse_u64_decimal(key); }

// A capture reference wins over the group number; without one, group 2 gives the key "2".
std::string action_key(const MappingAction& action) {
  return action.capture_ref ? *action.capture_ref : std::to_string(action.capture_group);
}

// The view points into the table, so it holds only while that entry stays unchanged. A missing key
// reads as empty text.
std::string_view slot_or_empty(const SlotTable& slots, std::string_view key) {
  const auto it = slots.find(key);
  return it == slots.end() ? std::string_view{} : std::string_view(it->second);
}

// The first text stored under a key stays, so the order of the calls in `build_slots` decides
// which source wins.
void set_if_new(SlotTable& slots, std::string key, std::string_view text) { slots.try_emplace(std::move(key), text); }

// Every piece of `text` between occurrences of `delimiter`, empty pieces included.
std::vector<std::string_view> split_all(std::string_view text, std::string_view delimiter) {
  // "a,,b" split at "," gives "a", "" and "b", and "a," gives "a" and "". The delimiter must not
  // be empty, or `from` would never advance; the callers check that.
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos; at = text.find(delimiter, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + delimiter.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Copies "key.1".."key.count" of a slot, one per "duplicate" of the key's list (`amount` of them
// when above 1).
void add_copies(SlotTable& slots, const std::string& key, const ActionGroups& groups) {
  const auto group = groups.find(key);
  if (group == groups.end()) return;
  // Counts add up over the list: one "duplicate" without an amount and one with amount 3 make 4
  // copies, "2.1" to "2.4" for key "2".
  std::uint64_t count = 0;
  for (const MappingAction& action : group->second) {
    if (action.action_type != ActionType::Duplicate) continue;
    const auto amount = action.params.amount;
    count += amount && *amount > 1 ? static_cast<std::uint64_t>(*amount) : 1;
  }
  const std::string text(slot_or_empty(slots, key));
  for (std::uint64_t copy = 1; copy <= count; ++copy) set_if_new(slots, fmt::format("{}.{}", key, copy), text);
}

// Splits a group's text into trimmed parts, and each part again when `find` holds a second
// delimiter. Group 1 being "a=1;b=2" with ";" and "=" gives "1.s1" = "a=1", "1.s1.1" = "a",
// "1.s1.2" = "1", "1.s2" = "b=2" and so on. With the variable name "kv" the keys are "kv1",
// "kv1.1", "kv1.2" and "kv2" instead.
void add_split_parts(SlotTable& slots, std::uint64_t group_number, const MappingAction& split) {
  const std::string delimiter = split.params.text.value_or(" ");
  // An empty delimiter adds no parts, as `split_all` could not end with one.
  if (delimiter.empty()) return;
  const std::string prefix = split.params.var_name.value_or("");
  const std::string sub_delimiter = split.params.find.value_or("");
  const std::string source(slot_or_empty(slots, std::to_string(group_number)));
  const auto parts = split_all(source, delimiter);
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string key =
        prefix.empty() ? fmt::format("{}.s{}", group_number, p + 1) : fmt::format("{}{}", prefix, p + 1);
    const std::string_view part = text::trim_unicode(parts[p]);
    set_if_new(slots, key, part);
    if (sub_delimiter.empty()) continue;
    const auto sub_parts = split_all(part, sub_delimiter);
    for (size_t q = 0; q < sub_parts.size(); ++q) {
      set_if_new(slots, fmt::format("{}.{}", key, q + 1), text::trim_unicode(sub_parts[q]));
    }
  }
}

// Transformation keys sort by (group, copy): "1", "1.1", "1.2", "2", "10", then every other key.
std::pair<std::uint64_t, std::uint64_t> run_rank(std::string_view key) {
  if (const auto duplicate = parse_duplicate_key(key)) return *duplicate;
  if (const auto number = plain_number(key)) return {*number, 0};
  // Other keys share this one rank, so the stable sort leaves them in the table's order.
  return {std::numeric_limits<std::int64_t>::max(), 0};
}

// Group g's value followed directly by its copies g.1, g.2, ..., each piece under its own key.
Compositions build_base_composition(const SlotTable& slots, size_t capture_count) {
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::string_view>>> copies;
  // Copies of group numbers the row doesn't have are left out, so each composition has a matching
  // entry in the captures.
  for (const auto& [key, text] : slots) {
    if (const auto duplicate = parse_duplicate_key(key); duplicate && duplicate->first < capture_count) {
      copies[duplicate->first].emplace_back(duplicate->second, text);
    }
  }
  Compositions compositions;
  // Starts at 1: group 0 is the whole match and gets no composition. Group 1 "ab" with copy "1.1"
  // = "X" gives the text "abX", with "1" at [0, 2) and "1.1" at [2, 3).
  for (std::uint64_t g = 1; g < capture_count; ++g) {
    BaseComposition& composition = compositions[g];
    const auto append = [&composition](std::string key, std::string_view text) {
      const size_t start = composition.text.size();
      composition.text += text;
      composition.parts.push_back({std::move(key), start, composition.text.size()});
    };
    append(std::to_string(g), slot_or_empty(slots, std::to_string(g)));
    auto& pieces = copies[g];
    // Sorted by number, since by text "1.10" would come before "1.2".
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [copy, text] : pieces) append(fmt::format("{}.{}", g, copy), text);
  }
  return compositions;
}

void append_composition(FilledTemplate& out, const BaseComposition& composition) {
  const size_t at = out.text.size();
  out.text += composition.text;
  for (const CompositionPart& part : composition.parts) {
    // Part positions count from the start of the composition, so they are shifted by the length of
    // the text already written.
    out.positions[part.key].push_back({at + part.start, at + part.end});
  }
}

// The matched line with each outermost group replaced by its composition; groups that start
// inside an earlier group are skipped.
FilledTemplate splice_captures_into_original(const text::Regex& regex, std::string_view original,
                                             const Compositions& compositions) {
  // For "id=42 ok" with group 1 at [3, 5) and the composition "42x", the result is "id=42x ok" and
  // the positions of "1" are shifted by 3.
  FilledTemplate out;
  text::Captures captures;
  // Without a match the line stays whole and no positions are recorded, so decorations made by the
  // groups' lists are dropped.
  if (!regex.captures(original, captures)) {
    out.text = std::string(original);
    return out;
  }
  std::vector<std::pair<size_t, text::Span>> groups;
  for (size_t g = 1; g < captures.size(); ++g) {
    // Groups that took no part in the match have no span and add nothing.
    if (const auto span = captures.span(g)) groups.emplace_back(g, *span);
  }
  // Where two groups start at the same place, the stable sort keeps the lower number first. That
  // is the enclosing one, so the inner one falls to the cursor test below.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
  size_t cursor = 0;
  for (const auto& [g, span] : groups) {
    if (span.start < cursor) continue;
    out.text += original.substr(cursor, span.start - cursor);
    if (const auto it = compositions.find(g); it != compositions.end()) {
      append_composition(out, it->second);
    } else {
      const size_t at = out.text.size();
      out.text += original.substr(span.start, span.size());
      out.positions[std::to_string(g)].push_back({at, out.text.size()});
    }
    cursor = span.end;
  }
  out.text += original.substr(cursor);
  out.positions["0"].push_back({0, out.text.size()});
  return out;
}

void place_decorations(const DecorationLists& lists, const PositionsMap& positions,
                       std::vector<model::DecorationRange>& decorations) {
  for (const auto& [key, list] : lists) {
    const auto ranges = positions.find(key);
    if (ranges == positions.end()) continue;
    for (const model::DecorationRange& d : list) {
      for (const text::Span& range : ranges->second) {
        model::DecorationRange placed = d;
        placed.start = range.start + d.start;
        // Decoration offsets are relative to their slot's text and cut at its end: [1, 9) within a
        // range at [10, 14) becomes [11, 14). One that starts beyond the range ends up empty and
        // is dropped. A key shown twice gets its decorations in both places.
        placed.end = std::min(range.end, range.start + d.end);
        if (placed.start < placed.end) decorations.push_back(std::move(placed));
      }
    }
  }
}

}  // namespace

// The work of one call: what is computed once, and the steps of each row. Not file-local, as
// RowTransformation::Running holds one.
class RowTransformer {
 public:
  // The pattern is needed only here; if it doesn't compile, `regex_` and `names_` stay empty and
  // the actions still run. Actions are grouped by key, in their given order within a key.
  RowTransformer(const std::string& search_pattern, const std::string& replace_pattern,
                 const std::vector<MappingAction>& actions, const ActionMacros& macros, RunStats& stats,
                 const CancelFlag& cancel, const VarMap& user_vars, VarMap& global_vars, VarMap& local_vars,
                 VarMap& run_state)
      : replace_pattern_(replace_pattern),
        macros_(macros),
        stats_(stats),
        cancel_(cancel),
        user_vars_(user_vars),
        global_vars_(global_vars),
        local_vars_(local_vars),
        run_state_(run_state) {
    if (auto compiled = text::Regex::compile(search_pattern)) {
      regex_.emplace(std::move(*compiled));
      names_ = regex_->group_names();
    }
    for (const MappingAction& action : actions) groups_[action_key(action)].push_back(action);
  }

  // False when the cancel flag stopped the row; a stopped row keeps what was done to it.
  bool transform(ResultLine& row) {
    ResultLine::Parts parts = row.parts();
    const bool finished = transform(parts);
    row = ResultLine(std::move(parts));
    return finished;
  }

 private:
  bool transform(ResultLine::Parts& row) {
    SlotTable slots = build_slots(row);
    DecorationLists decoration_lists;
    if (!run_slot_lists(slots, decoration_lists)) return false;

    const size_t n = row.captures.size();
    const Compositions compositions = n >= 2 ? build_base_composition(slots, n) : Compositions{};
    // New texts are gathered in a copy because `fill_display` still needs the captures as they
    // were found.
    std::vector<std::string> captures = row.captures;
    if (const auto zero = slots.find("0"); zero != slots.end() && !captures.empty()) captures[0] = zero->second;
    for (const auto& [g, composition] : compositions) captures[g] = composition.text;

    FilledTemplate display = fill_display(row, slots, compositions);
    row.display_text = std::move(display.text);
    // Has to follow `fill_display`, which is where the position of each key in the final text
    // becomes known.
    place_decorations(decoration_lists, display.positions, row.decorations);

    // Runs after the other decorations are placed and edits the row's own list, with offsets in
    // the whole display text. It starts from `original_text`, while `value` carries the text
    // already built.
    if (const auto whole_line = groups_.find("0"); whole_line != groups_.end()) {
      std::string value = row.display_text;
      const bool stopped = run_list(whole_line->second, row.original_text, row.decorations, true, slots, value);
      row.display_text = value;
      if (!captures.empty()) captures[0] = std::move(value);
      // A stop here leaves the new display text in the row, but its captures, styles and scoped
      // captures as they were.
      if (stopped) return false;
    }

    row.capture_styles = capture_styles(decoration_lists);
    row.captures = std::move(captures);
    if (n >= 1) write_scoped_captures(slots, row);
    // With this cleared, a later transformation of the row would take its display text as the
    // original.
    row.original_text.clear();
    return true;
  }

  // Builds the table from the strongest source to the weakest: captures, their copies, keys that
  // have a list, split parts, group names and last the "a." keys. A row without captures uses its
  // scoped captures instead, with the display text as "0".
  SlotTable build_slots(const ResultLine::Parts& row) const {
    const size_t n = row.captures.size();
    SlotTable slots;
    if (n == 0) {
      slots.insert(row.scoped_captures.begin(), row.scoped_captures.end());
      slots["0"] = row.display_text;
      for (const auto& [key, text] : row.scoped_captures) {
        if (!key.ends_with(".0")) add_copies(slots, key, groups_);
      }
      return slots;
    }
    for (size_t k = 0; k < n; ++k) slots.emplace(std::to_string(k), row.captures[k]);
    if (n >= 2) {
      for (size_t g = 1; g < n; ++g) add_copies(slots, std::to_string(g), groups_);
    }
    // A list may address a copy, such as "2.3", that no "duplicate" action makes. It gets the
    // group's text here, so that the list has a slot to run on.
    for (const auto& [key, list] : groups_) {
      if (const auto duplicate = parse_duplicate_key(key); duplicate && duplicate->first < n) {
        set_if_new(slots, key, row.captures[duplicate->first]);
      }
    }
    if (n >= 2) {
      for (size_t g = 1; g < n; ++g) {
        const auto group = groups_.find(std::to_string(g));
        if (group == groups_.end()) continue;
        for (const MappingAction& action : group->second) {
          if (action.action_type == ActionType::SplitCapture) add_split_parts(slots, g, action);
        }
      }
    }
    for (size_t g = 0; g < names_.size(); ++g) {
      if (names_[g] && !names_[g]->empty()) set_if_new(slots, *names_[g], slot_or_empty(slots, std::to_string(g)));
    }
    // Walks a snapshot, as the new "a." keys would otherwise be met by the same loop and prefixed
    // again. They are added before any list runs, so "a.1" keeps the found text when the list of
    // "1" rewrites its own slot.
    const SlotTable snapshot = slots;
    for (const auto& [key, text] : snapshot) set_if_new(slots, "a." + key, text);
    return slots;
  }

  // Runs each slot's list in (group, copy) order; false when the cancel flag stopped one.
  bool run_slot_lists(SlotTable& slots, DecorationLists& decoration_lists) {
    std::vector<std::string> order;
    for (const auto& [key, text] : slots) {
      // Lists whose key has no slot in this row are passed over, and "0" waits for the finished
      // display text.
      if (key != "0" && groups_.contains(key)) order.push_back(key);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string& a, const std::string& b) { return run_rank(a) < run_rank(b); });
    for (const std::string& key : order) {
      std::string value = slots[key];
      const std::string starting_value = value;
      std::vector<model::DecorationRange> decorations;
      const bool stopped = run_list(groups_.find(key)->second, starting_value, decorations, false, slots, value);
      auto& list = decoration_lists[key];
      list.insert(list.end(), std::make_move_iterator(decorations.begin()), std::make_move_iterator(decorations.end()));
      if (stopped) return false;
      // The slot changes only when its list is done, so lists that run later read the new text.
      slots[key] = std::move(value);
    }
    return true;
  }

  // Returns true when the cancel flag stopped the list, the reverse of `transform` and
  // `run_slot_lists`.
  bool run_list(const std::vector<MappingAction>& list, std::string_view starting_value,
                std::vector<model::DecorationRange>& decorations, bool whole_line, const SlotTable& slots,
                std::string& value) {
    const std::vector<MappingAction> expanded = expand_macro_actions(list, macros_);
    // Each list starts with a guard of its own, so macros active in one list don't count in the
    // next.
    MacroGuard active;
    SequenceContext context{macros_, active,     starting_value, decorations, whole_line, stats_,
                            cancel_, user_vars_, global_vars_,   local_vars_, run_state_, slots};
    return execute_mapping_sequence(expanded, context, value);
  }

  FilledTemplate fill_display(const ResultLine::Parts& row, const SlotTable& slots,
                              const Compositions& compositions) const {
    if (!replace_pattern_.empty()) {
      // The variable table is made again for each row, because actions on earlier rows may have
      // changed the global and local variables. Variables go into the template before the captures
      // do.
      const std::string filled =
          build_effective_var_table(user_vars_, global_vars_, local_vars_).substitute(replace_pattern_);
      return substitute_with_positions(filled, row.captures, names_, compositions, slots, row.display_text);
    }
    if (regex_) return splice_captures_into_original(*regex_, row.original_text, compositions);
    // With neither template nor usable pattern there are no positions either, so only the "0" list
    // can still decorate the row.
    return {row.original_text, {}};
  }

  std::map<std::string, model::CaptureCellStyle> capture_styles(const DecorationLists& lists) const {
    std::map<std::string, model::CaptureCellStyle> styles;
    for (const auto& [key, list] : lists) {
      model::CaptureCellStyle style;
      for (const model::DecorationRange& d : list) {
        // The first foreground and the first background win separately: a range with only a
        // background followed by one with both gives the first one's background and the second
        // one's foreground.
        if (!style.fg_color && d.fg_color) style.fg_color = d.fg_color;
        if (!style.bg_color && d.bg_color) style.bg_color = d.bg_color;
      }
      if (!style.fg_color && !style.bg_color) continue;
      styles[key] = style;
      const auto g = plain_number(key);
      // The style is stored under the group's name too, so it is found by either key.
      if (g && *g < names_.size() && names_[*g] && !names_[*g]->empty() && *names_[*g] != key) {
        styles[*names_[*g]] = style;
      }
    }
    return styles;
  }

  void write_scoped_captures(const SlotTable& slots, ResultLine::Parts& row) const {
    std::map<std::string, std::string> scoped;
    // Names come first and read the numbered slot, so a list that rewrote "1" shows under the
    // group's name. The named slot itself still holds the text from before the lists and loses to
    // it in the loop below.
    for (size_t g = 1; g < names_.size(); ++g) {
      if (names_[g] && !names_[g]->empty()) {
        scoped.try_emplace(*names_[g], slot_or_empty(slots, std::to_string(g)));
      }
    }
    for (const auto& [key, text] : slots) {
      // Plain group numbers are left out, as their texts are in the row's captures. Keys such as
      // "1.1", "a.1" and split parts are kept.
      if (!plain_number(key)) scoped.try_emplace(key, text);
    }
    // Replaces entries with the same key; other scoped captures of the row stay.
    for (auto& [key, text] : scoped) row.scoped_captures[key] = std::move(text);
  }

  // These references are held, not copied, so what they refer to must outlive the transformer. The
  // regex, names and groups below are its own.
  const std::string& replace_pattern_;
  const ActionMacros& macros_;
  RunStats& stats_;
  const CancelFlag& cancel_;
  const VarMap& user_vars_;
  VarMap& global_vars_;
  VarMap& local_vars_;
  VarMap& run_state_;
  std::optional<text::Regex> regex_;
  text::GroupNames names_;
  ActionGroups groups_;
};

// "3.2" gives (3, 2). "3", "3.0", "1.s1" and "1.2.3" give none, as copies count from 1 and both
// sides of the first dot must be whole numbers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_duplicate_key(std::string_view key) {
  const size_t dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto group = text::parse_u64_decimal(key.substr(0, dot));
  const auto copy = text::parse_u64_decimal(key.substr(dot + 1));
  if (!group || !copy || *copy < 1) return std::nullopt;
  return std::pair{*group, *copy};
}

// Expands one level only: a macro action inside a macro is copied as it is, and so is one whose
// name is unknown.
std::vector<MappingAction> expand_macro_actions(const std::vector<MappingAction>& actions, const ActionMacros& macros) {
  if (macros.empty()) return actions;
  std::vector<MappingAction> expanded;
  expanded.reserve(actions.size());
  for (const MappingAction& action : actions) {
    if (action.action_type == ActionType::Macro && action.params.text) {
      if (const auto macro = macros.find(*action.params.text); macro != macros.end()) {
        expanded.insert(expanded.end(), macro->second.actions.begin(), macro->second.actions.end());
        continue;
      }
    }
    expanded.push_back(action);
  }
  return expanded;
}

// Exists only when there is work to do. The cancel flag and progress function are references, so
// the caller must keep both alive until the last block is done.
struct RowTransformation::Running {
  RowTransformer transformer;
  const CancelFlag& cancel;
  const ProgressFn& progress;
  size_t done = 0;  // rows transformed (or looked at) before this block
  bool cancelled = false;
};

RowTransformation::RowTransformation(const std::string& search_pattern, const std::string& replace_pattern,
                                     const std::vector<MappingAction>& actions, const ActionMacros& macros,
                                     RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress,
                                     const VarMap& user_vars, VarMap& global_vars, VarMap& local_vars,
                                     VarMap& run_state) {
  // With no template and no actions `running_` stays null, so `transform` leaves the rows
  // untouched and `cancelled` is false.
  if (replace_pattern.empty() && actions.empty()) return;
  running_ = std::make_unique<Running>(Running{RowTransformer(search_pattern, replace_pattern, actions, macros, stats,
                                                              cancel, user_vars, global_vars, local_vars, run_state),
                                               cancel, progress});
}

// Defaulted here, where Running is complete, because the unique_ptr needs its full definition to
// delete it.
RowTransformation::RowTransformation(RowTransformation&&) noexcept = default;
RowTransformation& RowTransformation::operator=(RowTransformation&&) noexcept = default;
RowTransformation::~RowTransformation() = default;

bool RowTransformation::cancelled() const { return running_ && running_->cancelled; }

void RowTransformation::transform(std::span<ResultLine> rows) {
  // After a cancel, later blocks pass through unchanged.
  if (!running_ || running_->cancelled) return;
  // Done for the whole block before the first row is transformed, so rows after a cancel have
  // their original text set as well.
  for (ResultLine& row : rows) {
    if (row.original_text().empty()) row.set_original_text(row.display_text());
  }
  // Only the rows handed over so far are known: in a second block of 5461 rows the total reads
  // 10922.
  const size_t total = running_->done + rows.size();
  for (ResultLine& row : rows) {
    const size_t i = running_->done++;
    if (is_cancelled(running_->cancel)) {
      running_->cancelled = true;
      return;
    }
    // The index runs on across blocks, so progress comes at every 1000th row overall, not per
    // block.
    if (i % 1000 == 0 && running_->progress) running_->progress(fmt::format("Applying actions... {}/{}", i, total));
    if (!running_->transformer.transform(row)) {
      running_->cancelled = true;
      return;
    }
  }
}

// The same work for a list held whole, as a single block. After a cancel the full list still comes
// back, its later rows untransformed, with the flag set.
SearchRows apply_actions_then_replace(std::vector<ResultLine> rows, const std::string& search_pattern,
                                      const std::string& replace_pattern, const std::vector<MappingAction>& actions,
                                      const ActionMacros& macros, RunStats& stats, const CancelFlag& cancel,
                                      const ProgressFn& progress, const VarMap& user_vars, VarMap& global_vars,
                                      VarMap& local_vars, VarMap& run_state) {
  RowTransformation transformation(search_pattern, replace_pattern, actions, macros, stats, cancel, progress, user_vars,
                                   global_vars, local_vars, run_state);
  transformation.transform(rows);
  return SearchRows{std::move(rows), transformation.cancelled(), std::nullopt};
}

}  // namespace qv::regex_analysis::executor
