/*
 * Turns a regex's group list into a schema of numbers and names, and applies it to the texts of a
 * match. for_pattern compiles and then relies on for_regex; both extract overloads share one
 * template, as they differ only in text type.
 */
#include "regex_analysis/model/capture_helpers.h"

#include "regex_analysis/model/result_line.h"
#include "text/regex.h"

namespace qv::regex_analysis::capture_helpers {
namespace {

template <typename Text>
std::unordered_map<std::string, std::string> extract_named(const CaptureSchema& schema,
                                                           std::span<const Text> captured) {
  std::unordered_map<std::string, std::string> named;
  named.reserve(schema.groups.size());
  for (const auto& [number, name] : schema.groups) {
    // The match may supply fewer texts than the schema has groups. With year as group 1 and month
    // as 2, the texts "2024-", "2024" and "" give only year.
    if (number >= captured.size() || captured[number].empty()) continue;
    // emplace keeps an existing entry, so of groups sharing a name the first non-empty one wins.
    named.emplace(name, std::string(captured[number]));
  }
  return named;
}

}  // namespace

CaptureSchema CaptureSchema::for_pattern(std::string_view pattern) {
  auto regex = text::Regex::compile(pattern);
  return regex.ok() ? for_regex(*regex) : CaptureSchema{};
}

CaptureSchema CaptureSchema::for_regex(const text::Regex& regex) {
  CaptureSchema schema;
  const text::GroupNames& names = regex.group_names();
  for (size_t number = 0; number < names.size(); ++number) {
    if (names[number]) schema.groups.emplace_back(number, *names[number]);
  }
  schema.names = model::CaptureNames::intern(schema.groups);
  return schema;
}

std::unordered_map<std::string, std::string> CaptureSchema::extract(std::span<const std::string> captured) const {
  return extract_named(*this, captured);
}

std::unordered_map<std::string, std::string> CaptureSchema::extract(std::span<const std::string_view> captured) const {
  return extract_named(*this, captured);
}

}  // namespace qv::regex_analysis::capture_helpers
