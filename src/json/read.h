#pragma once
// Typed reading of records from a parsed document, with the messages record readers give:
// "missing field `x`", "duplicate field `x`", "invalid type: string \"a\", expected u32",
// "invalid value: integer `-1`, expected u32", each followed by " at line L column C".
#include "base/result.h"
#include "base/type_traits.h"
#include "json/value.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::json {

// How a value is named in a type error: `string "a"`, "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& value);

Error invalid_type(const Value& value, std::string_view expected);
Error invalid_value(const Value& value, std::string_view expected);

Result<std::string> read_string(const Value& value);
Result<bool> read_bool(const Value& value);
Result<double> read_number(const Value& value);
Result<int32_t> read_i32(const Value& value);
// An unsigned integer no larger than `max`; `type_name` is "u8", "u32" or "u64".
Result<uint64_t> read_unsigned(const Value& value, uint64_t max, std::string_view type_name);
inline Result<uint32_t> read_u32(const Value& value) {
  QV_TRY_ASSIGN(uint64_t v, read_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32"));
  return static_cast<uint32_t>(v);
}
inline Result<uint64_t> read_u64(const Value& value) {
  return read_unsigned(value, std::numeric_limits<uint64_t>::max(), "u64");
}
inline Result<uint8_t> read_u8(const Value& value) {
  QV_TRY_ASSIGN(uint64_t v, read_unsigned(value, 255, "u8"));
  return static_cast<uint8_t>(v);
}

// An enumeration value given as its name: "unknown variant `x`, expected one of `a`, `b`".
Result<size_t> read_variant(const Value& value, std::span<const std::string_view> names);
inline Result<size_t> read_variant(const Value& value, std::initializer_list<std::string_view> names) {
  return read_variant(value, std::span<const std::string_view>(names.begin(), names.size()));
}

// Any value as a plain JSON tree; of repeated keys the last one wins.
nlohmann::json to_plain(const Value& value);

// The members of one record. A record is an object with named fields, or an array of its
// field values in declaration order (missing trailing values count as absent).
class RecordReader {
 public:
  // Fails on a value that is neither object nor array ("invalid type: ..., expected struct X"),
  // on a declared field given twice, and on an array longer than the field list.
  static Result<RecordReader> open(const Value& value, std::string_view struct_name,
                                   std::vector<std::string_view> fields);

  // The field's value, or nullptr when absent.
  const Value* get(std::string_view field) const;
  // The field's value, or "missing field `x`" at the end of the record.
  Result<const Value*> require(std::string_view field) const;

  // Reads an optional field with `read` (any callable Value -> Result<T>); absent leaves `out`.
  template <typename T, typename Read>
  Status optional(std::string_view field, T& out, Read read) const {
    if (const Value* v = get(field)) {
      QV_TRY_ASSIGN(out, read(*v));
    }
    return success();
  }
  // Like optional, but JSON null also counts as absent.
  template <typename T, typename Read>
  Status nullable(std::string_view field, T& out, Read read) const {
    if (const Value* v = get(field); v && !v->is_null()) {
      QV_TRY_ASSIGN(out, read(*v));
    }
    return success();
  }
  template <typename T, typename Read>
  Status required(std::string_view field, T& out, Read read) const {
    QV_TRY_ASSIGN(const Value* v, require(field));
    QV_TRY_ASSIGN(out, read(*v));
    return success();
  }

 private:
  RecordReader(const Value& value, std::vector<std::string_view> fields) : value_(&value), fields_(std::move(fields)) {}
  const Value* value_;
  std::vector<std::string_view> fields_;
};

// Reads every element of an array with `read`.
template <typename T, typename Read>
Result<std::vector<T>> read_list(const Value& value, Read read) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const Value& item : value.items) {
    QV_TRY_ASSIGN(T element, read(item));
    out.push_back(std::move(element));
  }
  return out;
}

// Reads every member of an object whose keys are user data (names, headers) with `read`, in
// document order; a repeated key appears twice, and inserting in order lets the last one win.
template <typename T, typename Read>
Result<std::vector<std::pair<std::string, T>>> read_map(const Value& value, Read read) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::vector<std::pair<std::string, T>> out;
  out.reserve(value.items.size());
  for (size_t i = 0; i < value.items.size(); ++i) {
    QV_TRY_ASSIGN(T element, read(value.items[i]));
    out.emplace_back(value.keys[i], std::move(element));
  }
  return out;
}

// A value by its C++ type: texts, flags, numbers (unsigned of any width named u8 .. u64) and
// lists of them. Readers of richer types (enumerations, records) handle those and hand the rest here.
template <typename T>
Result<T> read_typed(const Value& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(value);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return read_i32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_number(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    static_assert(sizeof(T) <= 8);
    constexpr std::string_view kNames[] = {"", "u8", "u16", "", "u32", "", "", "", "u64"};
    QV_TRY_ASSIGN(uint64_t number, read_unsigned(value, std::numeric_limits<T>::max(), kNames[sizeof(T)]));
    return static_cast<T>(number);
  } else if constexpr (IsVector<T>::value) {
    return read_list<typename T::value_type>(value, &read_typed<typename T::value_type>);
  } else {
    static_assert(!sizeof(T), "no typed reader for this type");
  }
}

}  // namespace qv::json
