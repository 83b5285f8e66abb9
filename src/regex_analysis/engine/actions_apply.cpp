/*
 * Turns one action and its parameters into an outcome that carries a new value, a decoration or
 * neither. apply_action picks the route: the two colour kinds become a decoration over the given
 * span, kinds that need more than the current value give an empty outcome, and the rest go through
 * new_value to a function in `kinds` or `text`. This code keeps nothing between calls; what an
 * action needs comes in as arguments.
 */
#include "regex_analysis/engine/actions_apply.h"

#include "regex_analysis/engine/actions_kinds.h"

#include "text/unicode.h"

namespace qv::regex_analysis::actions {
namespace {

using model::ActionType;

// One colour parameter serves both kinds; `foreground` decides which field receives it and the
// other keeps its default. The value part stays empty, so a colour never changes the text.
ActionOutcome colour_decoration(const model::ActionParams& params, size_t span_start, size_t span_end,
                                bool foreground) {
  model::DecorationRange decoration;
  decoration.start = span_start;
  decoration.end = span_end;
  (foreground ? decoration.fg_color : decoration.bg_color) = params.color;
  return {std::nullopt, decoration};
}

// The new value of a kind that changes only the value; none for the kinds handled elsewhere.
kinds::NewValue new_value(ActionType type, const model::ActionParams& params, std::string_view value,
                          const model::VariableTable& variables, std::string_view starting_value) {
  switch (type) {
    case ActionType::Prefix: return kinds::prefix(params, value, variables);
    case ActionType::Postfix: return kinds::postfix(params, value, variables);
    case ActionType::Replace: return kinds::replace(params, value, variables);
    case ActionType::Insert: return kinds::insert(params, value, variables);
    case ActionType::SubStr: return kinds::sub_str(params, value);
    case ActionType::ToUpper: return text::to_upper_full(value);
    case ActionType::ToLower: return text::to_lower_full(value);
    case ActionType::Trim: return kinds::trim(params, value);
    // Both pad kinds share one function, and the flag names the side: true pads on the left.
    case ActionType::PadLeft: return kinds::pad(params, value, true);
    case ActionType::PadRight: return kinds::pad(params, value, false);
    case ActionType::Split: return kinds::split(params, value);
    case ActionType::Lookup: return kinds::lookup(params, value);
    case ActionType::CyclesToTime: return kinds::cycles_to_time(params, value);
    case ActionType::Crc: return kinds::crc(params, value);
    case ActionType::Parity: return kinds::parity(params, value);
    // Ignores the current value, so whatever earlier actions did to it is dropped. The result is a
    // copy because the view does not own its text.
    case ActionType::ResetToMatch: return std::string(starting_value);
    // A kind added to the enum without a case of its own lands here, which is why numeric is also
    // told the type.
    default: return kinds::numeric(type, params, value);
  }
}

}  // namespace

ActionOutcome apply_action(model::ActionType type, const model::ActionParams& params,
                           std::string_view value, size_t span_start, size_t span_end,
                           const model::VariableTable& variables, std::string_view starting_value) {
  switch (type) {
    case ActionType::ForegroundColor: return colour_decoration(params, span_start, span_end, true);
    case ActionType::BackgroundColor: return colour_decoration(params, span_start, span_end, false);
    // The sequence runner handles these itself: they read other rows, captures or variables.
    case ActionType::TimeDelta:
    case ActionType::RunningSum:
    case ActionType::RunningMin:
    case ActionType::RunningMax:
    case ActionType::MathExpr:
    case ActionType::CompareSelect:
    case ActionType::AssignLocalVar:
    case ActionType::AssignGlobalVar:
    case ActionType::Duplicate:
    case ActionType::SplitCapture:
    case ActionType::Macro:
    case ActionType::Conditional:
      // Neither a value nor a decoration. Without these cases the kinds would reach new_value and
      // end in its numeric default.
      return {};
    default:
      return {new_value(type, params, value, variables, starting_value), std::nullopt};
  }
}

}  // namespace qv::regex_analysis::actions
