/*
 * Turns the action name and loose JSON parameters an agent sends into a typed `ActionParams`.
 * `parse_action_type` maps the name to a kind; `build_action_params` then looks up that kind's
 * row, a small function in a table indexed by enumeration value, and lets it fill the fields. The
 * rows read through helpers that try several spellings of a key in order. Nothing here reports a
 * bad parameter: a value that is missing or of the wrong kind leaves its field absent or at the
 * row's default. Several fields are shared between kinds, so the meaning of one such as `text` or
 * `amount` depends on the action type.
 */
#include "mcp/tools/action_params.h"

#include "mcp/tools/arguments.h"
#include "regex_analysis/model/value_lists.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace qv::mcp::tools::search {
namespace {

using nlohmann::json;
using regex_analysis::model::ActionParams;
using regex_analysis::model::ActionType;
using Keys = std::initializer_list<std::string_view>;

// The first key holding a value of the wanted kind; keys of another kind are passed over.
template <typename Read>
auto first_of(const json& params, Keys keys, Read read) -> decltype(read(params, std::string_view())) {
  // The order of the keys is their priority: if two spellings are both usable, the earlier one
  // wins.
  for (std::string_view key : keys) {
    // This tests whether a value is present, not whether it is true, so an explicit `false` ends
    // the search too.
    if (auto value = read(params, key)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> text(const json& params, Keys keys) { return first_of(params, keys, argument::text); }
std::optional<uint64_t> count(const json& params, Keys keys) { return first_of(params, keys, argument::count); }

std::optional<bool> flag(const json& params, Keys keys) { return first_of(params, keys, argument::boolean); }

// A JSON integer in the signed 64-bit range (3.0 is none).
std::optional<int64_t> signed_integer(const json& params, std::string_view key) {
  const json* value = argument::value(params, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  // The JSON library keeps large positive integers as unsigned; without this check one above
  // INT64_MAX would turn negative in the conversion below.
  if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t{INT64_MAX}) return std::nullopt;
  return value->get<int64_t>();
}

// A signed integer that fits the 32-bit field; larger ones count as absent.
std::optional<int32_t> integer(const json& params, Keys keys) {
  return first_of(params, keys, [](const json& p, std::string_view key) -> std::optional<int32_t> {
    const std::optional<int64_t> value = signed_integer(p, key);
    // The check sits inside the reader, so an out-of-range value such as 3000000000 makes
    // `first_of` go on to the next key instead of being cut to 32 bits.
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<int32_t>(*value);
  });
}

// The shortest decimal text of a number without exponent: 1000 gives "1000", 2.5 gives "2.5".
std::optional<std::string> plain_number_text(const json& params, std::string_view key) {
  const json* number = argument::value(params, key);
  if (!number || !number->is_number()) return std::nullopt;
  const double value = number->get<double>();
  // Fixed notation can be long: the largest double has 309 digits before the point, and tiny ones
  // have over 300 zeros after it. 400 characters hold either.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  // `to_chars` writes no terminating zero, so the length comes from `end`.
  return std::string(buffer.data(), end);
}

void input_base(const json& p, ActionParams& out) { out.input_base = text(p, {"inputBase", "input_base"}); }
void output_base(const json& p, ActionParams& out) { out.output_base = text(p, {"outputBase", "output_base"}); }
void bit_width(const json& p, ActionParams& out) { out.bit_width = integer(p, {"bitWidth", "bit_width"}); }
void bases(const json& p, ActionParams& out) {
  input_base(p, out);
  output_base(p, out);
}
void bases_and_width(const json& p, ActionParams& out) {
  bases(p, out);
  bit_width(p, out);
}
// The key under which a running action keeps its state travels in `var_name`, the same field that
// the variable and macro rows fill.
void state_key(const json& p, ActionParams& out) { out.var_name = text(p, {"stateKey", "varName"}); }

using Row = void (*)(const json&, ActionParams&);
using T = ActionType;

// Gives kinds without parameters a row that is not null, so that `has_parameter_row` can tell them
// from kinds that have no row at all.
void no_parameters(const json& /*params*/, ActionParams& /*out*/) {}

// The row of each kind, by enumeration value; none for the kinds agents cannot make.
const std::array<Row, regex_analysis::model::kTransformationKindCount>& rows() {
  // Built once, on the first call, which C++ makes safe between threads; afterwards it is only
  // read. Entries start as null and `add` fills them. The rows are plain function pointers, so a
  // row lambda must not capture anything.
  static const std::array<Row, regex_analysis::model::kTransformationKindCount> table = [] {
    std::array<Row, regex_analysis::model::kTransformationKindCount> t{};
    const auto add = [&t](std::initializer_list<ActionType> kinds, Row row) {
      for (ActionType kind : kinds) t[static_cast<size_t>(kind)] = row;
    };
    add({T::ToUpper, T::ToLower, T::ResetToMatch}, no_parameters);
    add({T::ForegroundColor, T::BackgroundColor},
        [](const json& p, ActionParams& out) { out.color = text(p, {"color"}); });
    add({T::Replace}, [](const json& p, ActionParams& out) {
      out.find = text(p, {"find"});
      out.replace_with = text(p, {"replace", "replaceWith", "replace_with"});
    });
    add({T::Prefix, T::Postfix}, [](const json& p, ActionParams& out) { out.text = text(p, {"text"}); });
    add({T::Trim}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"text"});
      out.direction = text(p, {"direction"});
    });
    add({T::Insert}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"text"});
      // All these names feed one field, with `everyNth` taking precedence and `start` coming last.
      out.every_nth = count(p, {"everyNth", "every_nth", "interval", "position", "start"});
      out.direction = text(p, {"direction"});
    });
    add({T::SubStr}, [](const json& p, ActionParams& out) {
      out.start = count(p, {"start"});
      out.length = count(p, {"length"});
      out.direction = text(p, {"direction"});
    });
    add({T::PadLeft, T::PadRight}, [](const json& p, ActionParams& out) {
      out.amount = integer(p, {"amount"});
      // A missing pad text becomes one space, so this field is always set for the two padding
      // kinds.
      out.text = text(p, {"text"}).value_or(" ");
    });
    add({T::Split}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"delimiter", "text"});
      out.amount = integer(p, {"fieldIndex", "amount"});
    });
    // Borrows general fields: the table goes into `text`, the fallback mode into `format`, and the
    // literal used as a fallback into `replace_with`. Without a mode, "passthrough" is stored.
    add({T::Lookup}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"table"});
      out.format = text(p, {"fallback"}).value_or("passthrough");
      out.replace_with = text(p, {"literalFallback"});
    });
    add({T::Dec2Hex, T::Dec2Bin, T::Hex2Bin, T::Bin2Hex, T::Oct2Dec, T::Dec2Oct, T::HexToFloat, T::FloatToHex,
         T::SignExtend},
        bases_and_width);
    // These two read only the width; bases sent along are ignored.
    add({T::Hex2Dec, T::Bin2Dec}, bit_width);
    add({T::LeftShift, T::RightShift}, [](const json& p, ActionParams& out) {
      out.amount = integer(p, {"amount"});
      bases_and_width(p, out);
    });
    add({T::BitwiseAnd, T::BitwiseOr, T::BitwiseXor}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"mask", "text"});
      if (!out.text) {
        // Without a textual mask an integer `amount` is written out in decimal, so 255 becomes
        // "255". The 64-bit reader is used so that a mask such as 4294967295, too large for the
        // 32-bit field, is kept.
        if (const auto amount = signed_integer(p, "amount")) out.text = std::to_string(*amount);
      }
      bases_and_width(p, out);
    });
    add({T::BitwiseNot}, bases_and_width);
    add({T::BitField}, [](const json& p, ActionParams& out) {
      // The field is stored by its lowest and highest bit, in 32-bit arithmetic.
      const uint64_t start = count(p, {"start"}).value_or(0);
      uint64_t length = count(p, {"length"}).value_or(1);
      // A length of 0 would put the highest bit below the lowest, for example at -1 with start 0,
      // so it is treated as one bit.
      if (length == 0) length = 1;
      out.start = start;
      // Start 4 and length 8 give 4 + 8 - 1 = 11, the highest bit. The sum is unsigned because
      // signed overflow would be undefined. With neither key given, the field is bit 0 alone.
      out.amount = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(length) - 1u);
      bases(p, out);
    });
    add({T::Popcount}, input_base);
    add({T::SwapEndian}, [](const json& p, ActionParams& out) {
      out.amount = integer(p, {"amount", "wordWidth"});
      bases(p, out);
    });
    add({T::Abs}, bases);
    add({T::NumberFormat}, [](const json& p, ActionParams& out) {
      out.amount = integer(p, {"decimalPlaces", "amount"});
      // The `thousands` flag wins over any `format` sent with it.
      out.format = argument::flag(p, "thousands") ? std::optional<std::string>("thousands") : text(p, {"format"});
    });
    add({T::MathExpr, T::MathEquation}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"expression", "text"});
      output_base(p, out);
      out.amount = integer(p, {"decimalPlaces", "amount"});
      // Stays absent when not given, which remains distinct from an explicit `false`.
      out.bigint_mode = flag(p, {"bigIntMode", "bigint_mode"});
      out.capture_bases = text(p, {"captureBases", "capture_bases"});
      input_base(p, out);
    });
    add({T::TimeDelta}, [](const json& p, ActionParams& out) {
      state_key(p, out);
      // As with number formats, the flag takes precedence: `absMode` stores "abs" and `format` is
      // not read.
      out.format = argument::flag(p, "absMode") ? std::optional<std::string>("abs") : text(p, {"format"});
      bases(p, out);
    });
    add({T::RunningSum, T::RunningMin, T::RunningMax}, [](const json& p, ActionParams& out) {
      state_key(p, out);
      bases(p, out);
    });
    add({T::CyclesToTime}, [](const json& p, ActionParams& out) {
      out.text = text(p, {"freqMHz", "text"});
      // The frequency may come as a string or as a number. The text reader passes over a number,
      // so it is converted here: 2.5 becomes "2.5".
      if (!out.text) out.text = plain_number_text(p, "freqMHz");
      out.format = text(p, {"unit", "format"});
    });
    add({T::Parity}, [](const json& p, ActionParams& out) {
      // The parity type is kept in `direction`, and the input format shares the field of the input
      // base.
      out.direction = text(p, {"parityType", "direction"});
      out.input_base = text(p, {"inputFormat", "inputBase", "input_base"});
    });
    add({T::AssignLocalVar, T::AssignGlobalVar}, [](const json& p, ActionParams& out) {
      out.var_name = text(p, {"varName", "var_name"});
    });
    add({T::Macro}, [](const json& p, ActionParams& out) { out.var_name = text(p, {"macroName", "varName", "text"}); });
    add({T::Duplicate}, [](const json& p, ActionParams& out) { out.amount = integer(p, {"copies", "amount"}); });
    add({T::CompareSelect}, [](const json& p, ActionParams& out) {
      out.condition_operator = text(p, {"operator"});
      out.condition_value = text(p, {"value"});
      // The two outputs reuse the fields of a replacement: `find` holds the result for a true
      // comparison and `replace_with` the one for a false comparison.
      out.find = text(p, {"trueOutput"});
      out.replace_with = text(p, {"falseOutput"});
    });
    return t;
  }();
  return table;
}

}  // namespace

// The kinds refused here are those without a row in the table. Keep the two in step when adding a
// kind: one that is allowed but has no row would get empty parameters without an error.
bool agents_may_create(ActionType type) {
  return type != ActionType::Crc && type != ActionType::SplitCapture && type != ActionType::Conditional;
}

// The value indexes the array directly, so it must be a real enumerator below
// `kTransformationKindCount`.
bool has_parameter_row(ActionType type) { return rows()[static_cast<size_t>(type)] != nullptr; }

Result<ActionType> parse_action_type(std::string_view name) {
  // An extra name for the bit field action, checked first because the loop below compares only the
  // enumeration's own names.
  if (name == "bitSelect") return ActionType::BitField;
  // Walks the enumeration by number, which relies on its values running from 0 without gaps. The
  // comparison is exact, including case, and kinds that agents may not create are passed over, so
  // their names get the same error as unknown ones.
  for (size_t i = 0; i < regex_analysis::model::kTransformationKindCount; ++i) {
    const auto type = static_cast<ActionType>(i);
    if (agents_may_create(type) && regex_analysis::model::enum_name(type) == name) return type;
  }
  // The names in this message are plain text, separate from the loop that decides what is
  // accepted; a new kind does not appear here by itself.
  return errorf(
      "Unknown action_type '{}'. Valid types: foregroundColor, backgroundColor, replace, toUpper, toLower, trim, "
      "prefix, postfix, insert, subStr, padLeft, padRight, split, dec2Hex, hex2Dec, dec2Bin, bin2Dec, hex2Bin, "
      "bin2Hex, oct2Dec, dec2Oct, hexToFloat, floatToHex, leftShift, rightShift, bitwiseAnd, bitwiseOr, bitwiseNot, "
      "bitField, signExtend, popcount, swapEndian, abs, numberFormat, mathExpr, timeDelta, runningSum, runningMin, "
      "runningMax, cyclesToTime, parity, assignLocalVar, assignGlobalVar, macro, resetToMatch, duplicate, "
      "compareSelect, lookup",
      name);
}

// A kind without a row yields default parameters and no error, so a caller that needs to tell the
// difference has to ask `has_parameter_row`.
ActionParams build_action_params(ActionType type, const json& params) {
  ActionParams out;
  if (const Row row = rows()[static_cast<size_t>(type)]) row(params, out);
  return out;
}

}  // namespace qv::mcp::tools::search
