#pragma once
// A saved record described once, field by field: its key, its member and how it is written and
// read. The key list, the writer and the reader all follow from that one list, so a field added
// to a record is added in one place. Included by .cpp files only (pulls in nlohmann/json).
//
// Members are written and read by their type: texts, flags, numbers, paths, plain JSON trees,
// lists, maps keyed by user data (kept sorted) and optionals of these, and two kinds found in the
// record's own namespace by argument-dependent lookup:
//   enumerations, by name:  enum_names(E) -> the names of E's values, by value;
//   nested records:         to_json(const R&) -> nlohmann::ordered_json and
//                           read_record(const json::Value&, R&) -> Status.
#include "base/result.h"
#include "base/type_traits.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::json::fields {

enum class Presence {
  Always,      // written always; absent when read keeps the default
  Required,    // written always; absent when read is an error
  IfSet,       // a std::optional: written when set; null or absent reads as unset
  OrNull,      // a std::optional: written always, null when unset; null or absent reads as unset
  IfNotEmpty,  // written when not empty; absent when read keeps the default
  IfTrue,      // a flag written only when on
};

// The JSON value of a member by its type.
template <typename T>
nlohmann::ordered_json json_value(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return std::string(enum_names(value)[static_cast<size_t>(value)]);
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return value.native();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return ordered_copy(value);
  } else if constexpr (IsVector<T>::value) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : value) list.push_back(json_value(item));
    return list;
  } else if constexpr (IsStringMap<T>::value) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value) map[key] = json_value(item);
    return map;
  } else {
    return to_json(value);
  }
}

// A member's value read by its type; of a map's repeated keys the last one wins.
template <typename T>
Result<T> read_value(const Value& value) {
  if constexpr (std::is_enum_v<T>) {
    QV_TRY_ASSIGN(size_t index, read_variant(value, enum_names(T{})));
    return static_cast<T>(index);
  } else if constexpr (IsVector<T>::value) {
    return read_list<typename T::value_type>(value, read_value<typename T::value_type>);
  } else if constexpr (IsStringMap<T>::value) {
    using Item = typename T::mapped_type;
    QV_TRY_ASSIGN(auto entries, read_map<Item>(value, read_value<Item>));
    T out;
    for (auto& [key, item] : entries) out.insert_or_assign(std::move(key), std::move(item));
    return out;
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    QV_TRY_ASSIGN(std::string text, read_string(value));
    return std::filesystem::path(std::move(text));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return to_plain(value);
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    T out{};
    QV_TRY_STATUS(read_record(value, out));
    return out;
  } else {
    return read_typed<T>(value);
  }
}

template <typename T>
struct Stored {
  using type = T;
};
template <typename T>
struct Stored<std::optional<T>> {
  using type = T;
};

// The readers and writers by type, as objects: a record's table only instantiates what it uses,
// so a record that is only written needs no reader.
template <typename T>
struct ReadValue {
  Result<T> operator()(const Value& value) const { return read_value<T>(value); }
};

struct WriteValue {
  template <typename T>
  nlohmann::ordered_json operator()(const T& value) const {
    return json_value(value);
  }
};

template <Presence P, typename Record, typename Member, typename Read, typename Write>
struct Field {
  std::string_view key;
  Member Record::*member;
  Read read;
  Write write;
};

// The key that names which record of a tagged family an object is: written with the record's
// name, read by whoever chose the record by it (the field only declares the key).
struct Tag {
  std::string_view key;
  std::string_view name;
};

template <Presence P, typename Record, typename Member, typename Read, typename Write = WriteValue>
constexpr auto make_field(std::string_view key, Member Record::*member, Read read, Write write = {}) {
  constexpr bool optional_presence = P == Presence::IfSet || P == Presence::OrNull;
  static_assert(optional_presence == IsOptional<Member>::value, "optional members, and only they, are IfSet or OrNull");
  static_assert(P != Presence::IfTrue || std::is_same_v<Member, bool>, "IfTrue is for flags");
  return Field<P, Record, Member, Read, Write>{key, member, read, write};
}

// A field read and written by its type; optional members are IfSet, others written always.
template <typename Record, typename Member>
constexpr auto field(std::string_view key, Member Record::*member) {
  constexpr Presence presence = IsOptional<Member>::value ? Presence::IfSet : Presence::Always;
  return make_field<presence>(key, member, ReadValue<typename Stored<Member>::type>{});
}
template <Presence P, typename Record, typename Member>
constexpr auto field(std::string_view key, Member Record::*member) {
  return make_field<P>(key, member, ReadValue<typename Stored<Member>::type>{});
}
// A field with a reader of its own (a width that may be null, a number kept in a wrapper).
template <Presence P, typename Record, typename Member, typename Read>
constexpr auto field(std::string_view key, Member Record::*member, Read read) {
  return make_field<P>(key, member, read);
}
// A field with a reader and a writer of its own.
template <Presence P, typename Record, typename Member, typename Read, typename Write>
constexpr auto field(std::string_view key, Member Record::*member, Read read, Write write) {
  return make_field<P>(key, member, read, write);
}

constexpr Tag tag(std::string_view key, std::string_view name) { return Tag{key, name}; }

// `R` is the record or a type derived from it (a record that extends another).
template <typename R, Presence P, typename Record, typename Member, typename Read, typename Write>
void write_field(nlohmann::ordered_json& object, const R& record, const Field<P, Record, Member, Read, Write>& f) {
  const Member& value = record.*f.member;
  const std::string key(f.key);
  if constexpr (P == Presence::IfSet) {
    if (value) object[key] = f.write(*value);
  } else if constexpr (P == Presence::OrNull) {
    object[key] = value ? f.write(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (P == Presence::IfNotEmpty) {
    if (!value.empty()) object[key] = f.write(value);
  } else if constexpr (P == Presence::IfTrue) {
    if (value) object[key] = true;
  } else {
    object[key] = f.write(value);
  }
}

template <typename R>
void write_field(nlohmann::ordered_json& object, const R& /*record*/, const Tag& t) {
  object[std::string(t.key)] = t.name;
}

template <typename R, Presence P, typename Record, typename Member, typename Read, typename Write>
Status read_field(const RecordReader& reader, R& record, const Field<P, Record, Member, Read, Write>& f) {
  Member& out = record.*f.member;
  if constexpr (P == Presence::Required) {
    return reader.required(f.key, out, f.read);
  } else if constexpr (P == Presence::IfSet || P == Presence::OrNull) {
    return reader.nullable(f.key, out, f.read);
  } else {
    return reader.optional(f.key, out, f.read);
  }
}

template <typename R>
Status read_field(const RecordReader& /*reader*/, R& /*record*/, const Tag& /*tag*/) {
  return success();
}

template <typename Record, typename Fields>
nlohmann::ordered_json write_record(const Record& record, const Fields& fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::apply([&](const auto&... f) { (write_field(object, record, f), ...); }, fields);
  return object;
}

// Reads the fields in their order and stops at the first that fails, as the strict reader does.
template <typename Record, typename Fields>
Status read_record_fields(const Value& value, std::string_view record_name, Record& record, const Fields& fields) {
  std::vector<std::string_view> keys;
  std::apply([&](const auto&... f) { (keys.push_back(f.key), ...); }, fields);
  QV_TRY_ASSIGN(RecordReader reader, RecordReader::open(value, record_name, std::move(keys)));
  Status status = success();
  std::apply([&](const auto&... f) { (void)(... && (status = read_field(reader, record, f)).ok()); }, fields);
  return status;
}

}  // namespace qv::json::fields
