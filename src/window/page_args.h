/*
 * Turns JSON arguments into C++ values: the optional readers fall back silently on a missing or
 * wrongly typed member, while required_string returns an error naming the operation and the key.
 */
#pragma once
// Reading the arguments of page facility calls; absent or null optional members take the default.
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qv::window {

inline std::string json_text(const nlohmann::json& value) {
  // File names and contents may not be valid UTF-8: the library's default handler would throw on
  // them, whereas `replace` writes U+FFFD for the bad bytes.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string string_or(const nlohmann::json& args, const char* key, const std::string& fallback) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline bool flag_or(const nlohmann::json& args, const char* key, bool fallback) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline Result<std::string> required_string(const nlohmann::json& args, const char* key, const std::string& op) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return errorf("{}: `{}` must be a text", op, key);
  return it->get<std::string>();
}

}  // namespace qv::window
