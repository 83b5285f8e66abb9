#pragma once
// A saved record described once, field by field: its key, its member and how it is written and
// read. The key list, the writer and the reader all follow from that one list, so a field added
// to a record is added in one place. Included by .cpp files only (pulls in nlohmann/json).
#include "regex_analysis/model/record_json_support.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model::fields {

enum class Presence {
  Always,      // written always; absent when read keeps the default
  Required,    // written always; absent when read is an error
  IfSet,       // a std::optional: written when set; null or absent reads as unset
  IfNotEmpty,  // written when not empty; absent when read keeps the default
  IfTrue,      // a flag written only when on
};

// The reader a member's type calls for: enumerations by name, records, lists of either, and the
// plain types of the typed reader.
template <typename T>
Result<T> read_value(const json::Value& value) {
  if constexpr (std::is_enum_v<T>) {
    return read_enum<T>(value);
  } else if constexpr (IsVector<T>::value) {
    return json::read_list<typename T::value_type>(value, read_value<typename T::value_type>);
  } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
    return read_as<T>(value);
  } else {
    return json::read_typed<T>(value);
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

template <Presence P, typename Record, typename Member, typename Read>
struct Field {
  std::string_view key;
  Member Record::*member;
  Read read;
};

template <Presence P, typename Record, typename Member, typename Read>
constexpr auto make_field(std::string_view key, Member Record::*member, Read read) {
  static_assert((P == Presence::IfSet) == IsOptional<Member>::value, "optional members, and only they, are IfSet");
  static_assert(P != Presence::IfTrue || std::is_same_v<Member, bool>, "IfTrue is for flags");
  return Field<P, Record, Member, Read>{key, member, read};
}

// A field read with its type's reader; optional members are IfSet, others written always.
template <typename Record, typename Member>
constexpr auto field(std::string_view key, Member Record::*member) {
  constexpr Presence presence = IsOptional<Member>::value ? Presence::IfSet : Presence::Always;
  return make_field<presence>(key, member, read_value<typename Stored<Member>::type>);
}
template <Presence P, typename Record, typename Member>
constexpr auto field(std::string_view key, Member Record::*member) {
  return make_field<P>(key, member, read_value<typename Stored<Member>::type>);
}
// A field with a reader of its own (maps, widths).
template <Presence P, typename Record, typename Member, typename Read>
constexpr auto field(std::string_view key, Member Record::*member, Read read) {
  return make_field<P>(key, member, read);
}

template <Presence P, typename Record, typename Member, typename Read>
void write_field(nlohmann::ordered_json& object, const Record& record, const Field<P, Record, Member, Read>& f) {
  const Member& value = record.*f.member;
  const std::string key(f.key);
  if constexpr (P == Presence::IfSet) {
    put_if(object, key.c_str(), value);
  } else if constexpr (P == Presence::IfNotEmpty) {
    put_if_not_empty(object, key.c_str(), value);
  } else if constexpr (P == Presence::IfTrue) {
    if (value) object[key] = true;
  } else {
    object[key] = json_value(value);
  }
}

template <Presence P, typename Record, typename Member, typename Read>
Status read_field(const json::RecordReader& reader, Record& record, const Field<P, Record, Member, Read>& f) {
  Member& out = record.*f.member;
  if constexpr (P == Presence::Required) {
    return reader.required(f.key, out, f.read);
  } else if constexpr (P == Presence::IfSet) {
    return reader.nullable(f.key, out, f.read);
  } else {
    return reader.optional(f.key, out, f.read);
  }
}

template <typename Record, typename Fields>
nlohmann::ordered_json write_record(const Record& record, const Fields& fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::apply([&](const auto&... f) { (write_field(object, record, f), ...); }, fields);
  return object;
}

// Reads the fields in their order and stops at the first that fails, as the strict reader does.
template <typename Record, typename Fields>
Status read_record_fields(const json::Value& value, std::string_view record_name, Record& record,
                          const Fields& fields) {
  std::vector<std::string_view> keys;
  std::apply([&](const auto&... f) { (keys.push_back(f.key), ...); }, fields);
  QV_TRY_ASSIGN(json::RecordReader reader, json::RecordReader::open(value, record_name, std::move(keys)));
  Status status = success();
  std::apply([&](const auto&... f) { (void)(... && (status = read_field(reader, record, f)).ok()); }, fields);
  return status;
}

}  // namespace qv::regex_analysis::model::fields
