/*
 * Applies an ordered list of actions to one text value, rewriting the string in place. Control
 * enters at execute_mapping_sequence, which dispatches by family, so an action sees what the ones
 * before it left in the value, the variables and the run state. Macros and conditionals call back
 * into it with the same context, and a cancelled nested list returns true, which unwinds the outer
 * lists too. Aggregates keep their state as text in the run state and parse it again for the next
 * value, so their results depend on the order in which values are run.
 */
#include "regex_analysis/engine/mapping_sequence.h"

#include "expressions/bigint_expr.h"
#include "expressions/value_numbers.h"
#include "regex_analysis/engine/conditions.h"
#include "regex_analysis/engine/math_expr.h"
#include "regex_analysis/engine/transformation_apply.h"
#include "text/numbers.h"
#include "text/unicode.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qv::regex_analysis::executor {
namespace {

using model::ActionType;
using model::Family;

// The aggregate kinds: their state lives in the run state, under the kind's prefix and `varName`.
// The runner hands only aggregates here.
std::string_view state_prefix(ActionType type) {
  // A prefix per kind keeps a sum and a minimum with the same variable name under separate keys.
  switch (type) {
    case ActionType::TimeDelta: return "__agg_td_";
    case ActionType::RunningSum: return "__agg_rsum_";
    case ActionType::RunningMin: return "__agg_rmin_";
    case ActionType::RunningMax: return "__agg_rmax_";
    default: return "__agg_";
  }
}

// UTF-8 continuation bytes have the top bits 10; an offset at or past the end counts as a
// boundary.
bool is_utf8_boundary(std::string_view text, size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// How far a whole-line change moved the old text to the right: its first occurrence in the new
// text, else the length difference when the new text ends with it.
size_t whole_line_shift(std::string_view old_value, std::string_view new_value) {
  // "ab" turned into "> ab" gives 2. Text added only at the end gives 0, and the caller then
  // leaves the decorations alone.
  if (const size_t at = new_value.find(old_value); at != std::string_view::npos) return at;
  if (new_value.ends_with(old_value) && is_utf8_boundary(new_value, new_value.size() - old_value.size())) {
    return new_value.size() - old_value.size();
  }
  return 0;
}

void apply_value_kind(const model::MappingAction& action, SequenceContext& context, std::string& value) {
  // Built anew for each action, because an earlier assignment in the same list may have changed
  // the global or local variables.
  const model::VariableTable table =
      build_effective_var_table(context.user_vars, context.global_vars, context.local_vars);
  transformation::ActionOutcome outcome = transformation::apply_action(action.action_type, action.params, value, 0,
                                                                       value.size(), table, context.starting_value);
  if (outcome.value) {
    // Earlier decorations hold offsets into the old text, so they must move before the value is
    // replaced: for "ab" becoming "> ab", the range 0 to 2 becomes 2 to 4.
    if (context.whole_line && !value.empty() && value != *outcome.value) {
      if (const size_t shift = whole_line_shift(value, *outcome.value); shift > 0) {
        for (model::DecorationRange& decoration : context.decorations) {
          decoration.start += shift;
          decoration.end += shift;
        }
      }
    }
    value = std::move(*outcome.value);
  }
  if (outcome.decoration) {
    model::DecorationRange decoration = std::move(*outcome.decoration);
    // The new decoration covers the whole value, measured after the replacement above so that its
    // end fits the new text.
    decoration.start = 0;
    decoration.end = value.size();
    context.decorations.push_back(std::move(decoration));
  }
}

// The number a running aggregate reads: an unsigned integer in the input base, else a decimal
// float or a signed hexadecimal integer.
std::optional<double> aggregate_input(const std::string& value, const model::ActionParams& params) {
  const std::string_view trimmed = text::trim_unicode(value);
  if (const auto big = expressions::bigint_expr::parse_capture_value(trimmed, params.input_base.value_or("decimal"))) {
    return big->to_double();
  }
  return text::graph_parse_f64(value);
}

std::optional<double> read_state(const VarMap& run_state, const std::string& key) {
  const auto it = run_state.find(key);
  if (it == run_state.end()) return std::nullopt;
  double number = 0;
  const std::string& text = it->second;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Text left over after the number counts as no state, so the aggregate starts afresh.
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return number;
}

// r cut toward zero to a signed 128-bit integer, saturating, not-a-number as 0.
__int128 saturate_to_i128(double r) {
  if (std::isnan(r)) return 0;
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  // The largest result is 2^127 - 1, so 2^127 itself must saturate, while -2^127 is representable
  // and passes the strict test below. Casting a double outside the range would be undefined.
  if (r >= kLimit) return std::numeric_limits<__int128>::max();
  if (r < -kLimit) return std::numeric_limits<__int128>::min();
  return static_cast<__int128>(r);
}

// The aggregate's result as the value's new text, or none when it asks for too many decimals.
std::optional<std::string> format_aggregate(double r, const model::ActionParams& params) {
  const std::string base = params.output_base.value_or("decimal");
  if (base == "binary" || base == "hex") {
    // Negative results show as 128-bit two's complement: -1.5 is cut to -1 and becomes 2^128 - 1.
    const auto bits = static_cast<unsigned __int128>(saturate_to_i128(r));
    return expressions::unsigned_digits(bits, base == "hex" ? 16 : 2);
  }
  if (params.amount && *params.amount >= 0) {
    const auto decimals = static_cast<size_t>(*params.amount);
    if (decimals > expressions::kMaxPaddingDigits) return std::nullopt;
    return expressions::format_fixed(r, decimals);
  }
  // The bound keeps the cast within long long, and whole results print without a fraction or
  // exponent.
  if (std::isfinite(r) && std::trunc(r) == r && std::fabs(r) < 1e15) {
    return std::to_string(static_cast<long long>(r));
  }
  return expressions::format_shortest(r);
}

void run_aggregate(ActionType type, const model::ActionParams& params, VarMap& run_state, std::string& value) {
  // Aggregates of one kind without a variable name share the key ending in "_".
  const std::string key = std::string(state_prefix(type)) + (params.var_name ? *params.var_name : "_");
  const auto current = aggregate_input(value, params);
  // An unreadable value leaves both its text and the stored state as they were.
  if (!current) return;
  const double v = *current;
  const auto previous = read_state(run_state, key);
  double r = v;
  double state = v;
  switch (type) {
    case ActionType::TimeDelta:
      // The state stays the reading itself, not the difference: 10, 15, 12 give 0, 5, -3, or 0, 5,
      // 3 with "abs".
      r = previous ? v - *previous : 0;
      if (params.format == "abs") r = std::fabs(r);
      break;
    case ActionType::RunningSum:
      r = previous ? *previous + v : v;
      state = r;
      break;
    case ActionType::RunningMin:
      // The negated comparison keeps the previous minimum when the new reading is not a number.
      r = previous && !(v < *previous) ? *previous : v;
      state = r;
      break;
    case ActionType::RunningMax:
      r = previous && !(v > *previous) ? *previous : v;
      state = r;
      break;
    default: break;
  }
  // Stored from the unformatted result, so the decimals or base chosen for display do not feed
  // into the next step. It is stored even when formatting gives none and the value keeps its text.
  run_state[key] = expressions::format_shortest(state);
  if (auto text = format_aggregate(r, params)) value = std::move(*text);
}

void assign_variable(const model::MappingAction& action, bool global, SequenceContext& context,
                     const std::string& value) {
  if (!action.params.var_name) return;
  const auto key = canonical_var_name(*action.params.var_name, global);
  if (!key) return;
  if (global) {
    // Later actions read the global from global_vars; run_state also records the assignment.
    context.global_vars[*key] = value;
    context.run_state[*key] = value;
  } else {
    context.local_vars[*key] = value;
  }
}

bool run_macro(const model::ActionParams& params, SequenceContext& context, std::string& value) {
  const std::string name(text::trim_unicode(params.text.value_or("")));
  // A macro that reaches itself, directly or through another, is skipped at the inner call, and
  // the calling list goes on.
  if (name.empty() || context.active_macros.contains(name)) return false;
  context.active_macros.insert(name);
  bool stop = false;
  if (const auto it = context.macros.find(name); it != context.macros.end()) {
    stop = execute_mapping_sequence(it->second.actions, context, value);
  }
  // Released after the run, so the same macro can be used again later in the list; only nesting is
  // barred.
  context.active_macros.erase(name);
  return stop;
}

bool run_conditional(const model::ActionParams& params, SequenceContext& context, std::string& value) {
  const bool holds = conditional_holds(params, context, value);
  const auto& branch = holds ? params.true_actions : params.false_actions;
  // The else branch needs an explicit true; an unset flag counts as off. Returning false here
  // means carry on, not that the condition failed.
  if (!holds && params.condition_else_enabled != true) return false;
  if (!branch || branch->empty()) return false;
  return execute_mapping_sequence(*branch, context, value);
}

}  // namespace

bool execute_mapping_sequence(const std::vector<model::MappingAction>& actions, SequenceContext& context,
                              std::string& value) {
  for (const model::MappingAction& action : actions) {
    // Checked before each action, so one already under way completes and the value is never left
    // between two steps.
    if (is_cancelled(context.cancel)) return true;
    const model::ActionParams& params = action.params;
    switch (model::family_of(action.action_type)) {
      case Family::Aggregate: run_aggregate(action.action_type, params, context.run_state, value); break;
      case Family::Variable:
        assign_variable(action, action.action_type == ActionType::AssignGlobalVar, context, value);
        break;
      case Family::Macro:
        if (run_macro(params, context, value)) return true;
        break;
      case Family::Slots: break;  // their slots exist before the lists run
      case Family::Expression:
        // Branch actions count themselves as well: a conditional that runs two text actions adds
        // three. Aggregates, assignments and macro calls add nothing of their own.
        ++context.stats.action_ops;
        if (action.action_type == ActionType::CompareSelect) {
          apply_compare_select(params, context, value);
        } else if (params.text && !params.text->empty()) {
          // The result replaces the whole value, which is not itself passed to the evaluation; an
          // empty expression leaves it unchanged.
          value = math_result_text(
              evaluate_math_params(params, context.slots, context.user_vars, context.global_vars, context.local_vars),
              params);
        }
        break;
      case Family::Conditional:
        ++context.stats.action_ops;
        if (run_conditional(params, context, value)) return true;
        break;
      case Family::Colour:
      case Family::Text:
      case Family::Number:
        ++context.stats.action_ops;
        apply_value_kind(action, context, value);
        break;
    }
  }
  return false;
}

}  // namespace qv::regex_analysis::executor
