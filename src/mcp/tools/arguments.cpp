#include "mcp/tools/arguments.h"

namespace qv::mcp::tools::argument {
namespace {

const nlohmann::json* member(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* value = member(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<uint64_t> count(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* value = member(arguments, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
  return std::nullopt;
}

std::vector<std::string> texts(const nlohmann::json& arguments, std::string_view key) {
  std::vector<std::string> out;
  const nlohmann::json* value = member(arguments, key);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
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
