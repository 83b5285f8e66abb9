/*
 * Reads single members out of a tool call's JSON arguments and checks their type. The typed
 * readers fetch the member through value(), so a missing key, a non-object argument and a value of
 * the wrong type all come out the same: empty or false. The required_ readers turn that empty
 * answer into the missing error, so a pattern given as a number is reported as "Missing pattern".
 */
#include "mcp/tools/arguments.h"

namespace qv::mcp::tools::argument {

// The pointer leads into `arguments` itself, so it is good only while that object lives and stays
// unchanged.
const nlohmann::json* value(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* member = value(arguments, key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* member = value(arguments, key);
  if (!member || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

bool flag(const nlohmann::json& arguments, std::string_view key) { return boolean(arguments, key).value_or(false); }

std::optional<uint64_t> count(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* member = value(arguments, key);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<uint64_t>();
  // The parser stores non-negative integers as unsigned, so this branch serves signed values built
  // in code: 5 passes, -1 falls through to absent.
  if (member->is_number_integer() && member->get<int64_t>() >= 0) return static_cast<uint64_t>(member->get<int64_t>());
  return std::nullopt;
}

std::vector<std::string> texts(const nlohmann::json& arguments, std::string_view key) {
  std::vector<std::string> out;
  const nlohmann::json* member = value(arguments, key);
  if (!member || !member->is_array()) return out;
  for (const auto& item : *member) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

Error missing(std::string_view key) { return errorf("Missing {}", key); }

Result<std::string> required_text(const nlohmann::json& arguments, std::string_view key) {
  if (auto value = text(arguments, key)) return std::move(*value);
  return missing(key);
}

Result<uint64_t> required_count(const nlohmann::json& arguments, std::string_view key) {
  if (auto value = count(arguments, key)) return *value;
  return missing(key);
}

}  // namespace qv::mcp::tools::argument
