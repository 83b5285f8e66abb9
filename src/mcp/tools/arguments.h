#pragma once
// How every tool body reads its arguments: snake_case keys of the argument object (any other
// value has no keys), texts only as JSON strings, counts only as JSON integers from 0, and an
// absent required argument answered with "Missing <key>".
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::tools::argument {

// The value under `key`, whatever its type; nullptr when absent.
const nlohmann::json* value(const nlohmann::json& arguments, std::string_view key);
std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key);
// A JSON boolean; anything else counts as absent.
std::optional<bool> boolean(const nlohmann::json& arguments, std::string_view key);
// True only for the JSON literal true.
bool flag(const nlohmann::json& arguments, std::string_view key);
// A count, index, line number, limit or time: 5.0, -1 and "5" count as absent.
std::optional<uint64_t> count(const nlohmann::json& arguments, std::string_view key);
// The strings of an array; other elements are skipped, anything else gives the empty list.
std::vector<std::string> texts(const nlohmann::json& arguments, std::string_view key);

Error missing(std::string_view key);
Result<std::string> required_text(const nlohmann::json& arguments, std::string_view key);
Result<uint64_t> required_count(const nlohmann::json& arguments, std::string_view key);

}  // namespace qv::mcp::tools::argument
