/*
 * Turns parsed values into C++ types, or into errors that describe the value and give the position
 * where it ends. The integer readers tell a wrong kind from a number that doesn't fit, and each
 * case has its own message. RecordReader::open checks the shape of a record once, and get and
 * require then look fields up relying on those checks. The reader keeps only a pointer to the
 * value, so the document must outlive both it and the pointers it hands out.
 */
#include "json/read.h"

#include "json/number_format.h"
#include "json/parse.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::json {

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
    case Value::Kind::Integer: return fmt::format("integer `{}`", value.integer);
    case Value::Kind::Unsigned: return fmt::format("integer `{}`", value.unsigned_);
    case Value::Kind::Float: return fmt::format("floating point `{}`", format_double(value.floating));
    case Value::Kind::String: return "string " + text::debug_quote(value.text);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

Error invalid_type(const Value& value, std::string_view expected) {
  return error(at(fmt::format("invalid type: {}, expected {}", describe(value), expected), value.end));
}

Error invalid_value(const Value& value, std::string_view expected) {
  return error(at(fmt::format("invalid value: {}, expected {}", describe(value), expected), value.end));
}

Result<std::string> read_string(const Value& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.text;
}

Result<bool> read_bool(const Value& value) {
  if (value.kind != Value::Kind::Bool) return invalid_type(value, "a boolean");
  return value.boolean;
}

Result<double> read_number(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Float: return value.floating;
    // A double holds 53 significant bits, so larger integers may be rounded without an error:
    // 9007199254740993 reads as 9007199254740992.
    case Value::Kind::Integer: return static_cast<double>(value.integer);
    case Value::Kind::Unsigned: return static_cast<double>(value.unsigned_);
    default: return invalid_type(value, "f64");
  }
}

Result<int32_t> read_i32(const Value& value) {
  if (value.kind != Value::Kind::Integer && value.kind != Value::Kind::Unsigned) {
    return invalid_type(value, "i32");
  }
  // Kind::Integer holds negative numbers, so only the lower bound can fail there, and
  // Kind::Unsigned can only exceed the upper one. -2147483648 and 2147483647 pass; 2147483648 is
  // an invalid value. The test has to come before the narrowing casts, which would hide the
  // overflow.
  const bool fits = value.kind == Value::Kind::Integer
                        ? value.integer >= std::numeric_limits<int32_t>::min()
                        : value.unsigned_ <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (!fits) return invalid_value(value, "i32");
  return value.kind == Value::Kind::Integer ? static_cast<int32_t>(value.integer)
                                            : static_cast<int32_t>(value.unsigned_);
}

Result<uint64_t> read_unsigned(const Value& value, uint64_t max, std::string_view type_name) {
  // A negative number has the right type but the wrong range, so -1 is an invalid value, while 1.5
  // or a string falls to the next check and is an invalid type.
  if (value.kind == Value::Kind::Integer) return invalid_value(value, type_name);
  if (value.kind != Value::Kind::Unsigned) return invalid_type(value, type_name);
  if (value.unsigned_ > max) return invalid_value(value, type_name);
  return value.unsigned_;
}

// Returns the index of the exactly matching name. read_value casts that index to the enumeration,
// so the order of `names` must follow the enumeration's values.
Result<size_t> read_variant(const Value& value, std::span<const std::string_view> names) {
  if (!value.is_string()) return invalid_type(value, "variant identifier");
  size_t index = 0;
  for (const std::string_view name : names) {
    if (value.text == name) return index;
    ++index;
  }
  std::string expected;
  const std::vector<std::string_view> list(names.begin(), names.end());
  // The wording follows the length of the list: `c` against a and b ends in "expected `a` or `b`",
  // and three or more names are joined with commas.
  if (list.empty()) {
    expected = "there are no variants";
  } else if (list.size() == 1) {
    expected = fmt::format("expected `{}`", list[0]);
  } else if (list.size() == 2) {
    expected = fmt::format("expected `{}` or `{}`", list[0], list[1]);
  } else {
    expected = "expected one of ";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", list[i]);
    }
  }
  return error(at(fmt::format("unknown variant `{}`, {}", value.text, expected), value.end));
}

nlohmann::json to_plain(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return value.boolean;
    case Value::Kind::Integer: return value.integer;
    case Value::Kind::Unsigned: return value.unsigned_;
    case Value::Kind::Float: return value.floating;
    case Value::Kind::String: return value.text;
    case Value::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : value.items) out.push_back(to_plain(item));
      return out;
    }
    case Value::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      // Assigning through operator[] replaces an earlier member, where emplace would keep it:
      // {"a":1,"a":2} becomes {"a":2}.
      for (size_t i = 0; i < value.items.size(); ++i) out[value.keys[i]] = to_plain(value.items[i]);
      return out;
    }
  }
  return nullptr;
}

Result<RecordReader> RecordReader::open(const Value& value, std::string_view struct_name,
                                        std::vector<std::string_view> fields) {
  if (value.is_array()) {
    // A shorter array is accepted, and get returns nullptr for the fields beyond its end. get also
    // relies on longer arrays being refused here.
    if (value.items.size() > fields.size()) return error(at("trailing characters", value.end));
    return RecordReader(value, std::move(fields));
  }
  if (!value.is_object()) return invalid_type(value, fmt::format("struct {}", struct_name));
  for (size_t i = 0; i < value.keys.size(); ++i) {
    const std::string& key = value.keys[i];
    // Keys outside the field list are ignored, even when repeated.
    if (std::find(fields.begin(), fields.end(), key) == fields.end()) continue;
    // Looking back only at earlier keys puts the error on the second occurrence, just after that
    // key.
    for (size_t j = 0; j < i; ++j) {
      if (value.keys[j] == key) return error(at(fmt::format("duplicate field `{}`", key), value.key_ends[i]));
    }
  }
  return RecordReader(value, std::move(fields));
}

const Value* RecordReader::get(std::string_view field) const {
  if (value_->is_array()) {
    const auto it = std::find(fields_.begin(), fields_.end(), field);
    // A field that isn't in the list gets the index fields_.size(). The array is never longer than
    // that, so the bounds test below yields nullptr instead of an unrelated element.
    const auto index = static_cast<size_t>(it - fields_.begin());
    return index < value_->items.size() ? &value_->items[index] : nullptr;
  }
  // For a declared field the first match is the only one, because open rejected repeats.
  for (size_t i = 0; i < value_->keys.size(); ++i) {
    if (value_->keys[i] == field) return &value_->items[i];
  }
  return nullptr;
}

Result<const Value*> RecordReader::require(std::string_view field) const {
  // A null member counts as present: its pointer is returned, and the caller's reader decides
  // whether null is acceptable.
  if (const Value* v = get(field)) return v;
  return error(at(fmt::format("missing field `{}`", field), value_->end));
}

}  // namespace qv::json
