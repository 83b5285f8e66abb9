/*
 * Applies one transformation to one value, choosing the work by the family of its type. Colour
 * types give a decoration over the span, while text and number types give a new value or none.
 * Types of the remaining families give an empty outcome here. Nothing is kept between calls, so
 * the caller passes in the current value, the starting value and the variables each time.
 */
#include "regex_analysis/engine/transformation_apply.h"

#include "regex_analysis/engine/transformation_steps.h"
#include "text/unicode.h"

namespace qv::regex_analysis::transformation {
namespace {

using model::ActionType;
using model::Family;

// Sets just one of the two colours: with foreground true, a span of 4 to 9 gets fg_color and its
// bg_color stays as constructed. The value part is empty, since colouring makes no new text.
ActionOutcome colour_decoration(const model::ActionParams& params, size_t span_start, size_t span_end,
                                bool foreground) {
  model::DecorationRange decoration;
  decoration.start = span_start;
  decoration.end = span_end;
  (foreground ? decoration.fg_color : decoration.bg_color) = params.color;
  return {std::nullopt, decoration};
}

// An empty value passes through as it is, so the outcome then holds neither a value nor a
// decoration.
ActionOutcome changed(kinds::NewValue value) { return {std::move(value), std::nullopt}; }

// The text kinds; the others are not handed here.
kinds::NewValue text_kind(model::ActionType type, const model::ActionParams& params, std::string_view value,
                          const model::VariableTable& variables, std::string_view starting_value) {
  switch (type) {
    // Of the kinds in this switch, these first four are the ones that receive the variables.
    case ActionType::Prefix: return kinds::prefix(params, value, variables);
    case ActionType::Postfix: return kinds::postfix(params, value, variables);
    case ActionType::Replace: return kinds::replace(params, value, variables);
    case ActionType::Insert: return kinds::insert(params, value, variables);
    case ActionType::SubStr: return kinds::sub_str(params, value);
    case ActionType::ToUpper: return text::to_upper_full(value);
    case ActionType::ToLower: return text::to_lower_full(value);
    case ActionType::Trim: return kinds::trim(params, value);
    case ActionType::PadLeft: return kinds::pad(params, value, true);
    case ActionType::PadRight: return kinds::pad(params, value, false);
    case ActionType::Split: return kinds::split(params, value);
    case ActionType::Lookup: return kinds::lookup(params, value);
    case ActionType::CyclesToTime: return kinds::cycles_to_time(params, value);
    case ActionType::Crc: return kinds::crc(params, value);
    case ActionType::Parity: return kinds::parity(params, value);
    // Ignores the current value: if "abc" has become "ABC", this gives "abc" again, as an owned
    // copy of the view.
    case ActionType::ResetToMatch: return std::string(starting_value);
    default: return std::nullopt;
  }
}

}  // namespace

ActionOutcome apply_action(model::ActionType type, const model::ActionParams& params, std::string_view value,
                           size_t span_start, size_t span_end, const model::VariableTable& variables,
                           std::string_view starting_value) {
  switch (model::family_of(type)) {
    // Every colour type other than ForegroundColor colours the background.
    case Family::Colour: return colour_decoration(params, span_start, span_end, type == ActionType::ForegroundColor);
    case Family::Text: return changed(text_kind(type, params, value, variables, starting_value));
    case Family::Number: return changed(kinds::numeric(type, params, value));
    // The sequence runner handles these itself: they read other rows, captures or variables.
    case Family::Aggregate:
    case Family::Expression:
    case Family::Variable:
    case Family::Slots:
    case Family::Macro:
    // Returns neither value nor decoration, so calling this for such a type has no effect of its
    // own.
    case Family::Conditional: return {};
  }
  return {};  // not reached: every family is listed above
}

}  // namespace qv::regex_analysis::transformation
