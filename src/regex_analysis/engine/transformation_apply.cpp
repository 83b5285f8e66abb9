#include "regex_analysis/engine/transformation_apply.h"

#include "regex_analysis/engine/transformation_steps.h"
#include "text/unicode.h"

namespace qv::regex_analysis::transformation {
namespace {

using model::ActionType;

ActionOutcome colour_decoration(const model::ActionParams& params, size_t span_start, size_t span_end,
                                bool foreground) {
  model::DecorationRange decoration;
  decoration.start = span_start;
  decoration.end = span_end;
  (foreground ? decoration.fg_color : decoration.bg_color) = params.color;
  return {std::nullopt, decoration};
}

ActionOutcome changed(kinds::NewValue value) { return {std::move(value), std::nullopt}; }

}  // namespace

ActionOutcome apply_action(model::ActionType type, const model::ActionParams& params, std::string_view value,
                           size_t span_start, size_t span_end, const model::VariableTable& variables,
                           std::string_view starting_value) {
  switch (type) {
    case ActionType::ForegroundColor: return colour_decoration(params, span_start, span_end, true);
    case ActionType::BackgroundColor: return colour_decoration(params, span_start, span_end, false);
    case ActionType::Prefix: return changed(kinds::prefix(params, value, variables));
    case ActionType::Postfix: return changed(kinds::postfix(params, value, variables));
    case ActionType::Replace: return changed(kinds::replace(params, value, variables));
    case ActionType::Insert: return changed(kinds::insert(params, value, variables));
    case ActionType::SubStr: return changed(kinds::sub_str(params, value));
    case ActionType::ToUpper: return changed(text::to_upper_full(value));
    case ActionType::ToLower: return changed(text::to_lower_full(value));
    case ActionType::Trim: return changed(kinds::trim(params, value));
    case ActionType::PadLeft: return changed(kinds::pad(params, value, true));
    case ActionType::PadRight: return changed(kinds::pad(params, value, false));
    case ActionType::Split: return changed(kinds::split(params, value));
    case ActionType::Lookup: return changed(kinds::lookup(params, value));
    case ActionType::CyclesToTime: return changed(kinds::cycles_to_time(params, value));
    case ActionType::Crc: return changed(kinds::crc(params, value));
    case ActionType::Parity: return changed(kinds::parity(params, value));
    case ActionType::ResetToMatch: return changed(std::string(starting_value));
    case ActionType::Dec2Hex:
    case ActionType::Dec2Bin:
    case ActionType::Hex2Dec:
    case ActionType::Hex2Bin:
    case ActionType::Bin2Dec:
    case ActionType::Bin2Hex:
    case ActionType::Oct2Dec:
    case ActionType::Dec2Oct:
    case ActionType::HexToFloat:
    case ActionType::FloatToHex:
    case ActionType::LeftShift:
    case ActionType::RightShift:
    case ActionType::BitwiseAnd:
    case ActionType::BitwiseOr:
    case ActionType::BitwiseXor:
    case ActionType::BitwiseNot:
    case ActionType::BitField:
    case ActionType::SignExtend:
    case ActionType::Popcount:
    case ActionType::SwapEndian:
    case ActionType::Abs:
    case ActionType::NumberFormat:
    case ActionType::MathEquation: return changed(kinds::numeric(type, params, value));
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
    case ActionType::Conditional: return {};
  }
  return {};  // not reached: every kind is listed above
}

}  // namespace qv::regex_analysis::transformation
