#include "mcp/history.h"

#include "base/system_error.h"
#include "fs/system_paths.h"
#include "json/write.h"
#include "regex_analysis/model/result_line_json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace qv::mcp::history {
namespace {

namespace stdfs = std::filesystem;

void rotate_when_full(const stdfs::path& path) {
  std::error_code code;
  const uintmax_t size = stdfs::file_size(path, code);
  if (code || size < kRotateAtBytes) return;
  stdfs::path rotated = path;
  rotated.replace_extension(".jsonl.1");
  stdfs::remove(rotated, code);
  if (std::rename(path.c_str(), rotated.c_str()) == 0) {
    fmt::print(stderr, "[history] rotated {} -> {} ({}B)\n", path.string(), rotated.string(), size);
  } else {
    fmt::print(stderr, "[history] rotate failed {}: {}\n", path.string(), system_error_text(errno));
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string value_text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : json::dump_compact(value);
}

}  // namespace

std::string_view cut_to_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_entry(const stdfs::path& path, uint64_t entry_number, std::string_view text) {
  std::error_code ignored;
  if (path.has_parent_path()) stdfs::create_directories(path.parent_path(), ignored);
  rotate_when_full(path);

  regex_analysis::model::ResultLine row;
  row.line_number = entry_number;
  row.original_text = std::string(text);
  row.display_text = row.original_text;
  std::string line = regex_analysis::model::result_line_json(row);
  line += '\n';

  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    fmt::print(stderr, "[history] open error {}: {}\n", path.string(), system_error_text(errno));
    return;
  }
  if (!write_all(fd, line)) fmt::print(stderr, "[history] write error: {}\n", system_error_text(errno));
  ::close(fd);
}

void append_tool_call(const stdfs::path& path, uint64_t entry_number, std::string_view tool_name,
                      std::string_view compact_arguments) {
  append_entry(path, entry_number, fmt::format("[tool:{}] {}", tool_name, compact_arguments));
}

std::string compact_args(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return json::dump_compact(arguments);
  std::vector<std::string> items;
  for (const auto& [key, value] : arguments.items()) {
    if (key == "session_id") continue;
    if (value.is_string()) {
      items.push_back(fmt::format("{}=\"{}\"", key, cut_to_bytes(value.get_ref<const std::string&>(), 60)));
    } else {
      items.push_back(fmt::format("{}={}", key, cut_to_bytes(json::dump_compact(value), 60)));
    }
  }
  std::sort(items.begin(), items.end());
  return fmt::format("{}", fmt::join(items, " "));
}

std::string summarise_result(const nlohmann::json& result) {
  constexpr std::string_view kKeys[] = {"message", "node_id", "count",          "total_results", "matched", "marker_id",
                                        "run_id",  "status",  "active_session", "session_id",    "source",  "error"};
  const nlohmann::json* text = nullptr;
  if (result.is_object()) {
    const auto content = result.find("content");
    if (content != result.end() && content->is_array() && !content->empty() && content->front().is_object()) {
      const auto found = content->front().find("text");
      if (found != content->front().end() && found->is_string()) text = &*found;
    }
  }
  if (text) {
    const nlohmann::json parsed = nlohmann::json::parse(text->get_ref<const std::string&>(), nullptr, false);
    if (!parsed.is_discarded()) {
      if (parsed.is_object()) {
        std::vector<std::string> items;
        for (std::string_view key : kKeys) {
          const auto found = parsed.find(key);
          if (found == parsed.end()) continue;
          items.push_back(fmt::format("{}={}", key, cut_to_bytes(value_text(*found), 80)));
        }
        if (!items.empty()) return std::string(cut_to_bytes(fmt::format("{}", fmt::join(items, " ")), 160));
      }
      return std::string(cut_to_bytes(json::dump_compact(parsed), 160));
    }
  }
  return std::string(cut_to_bytes(json::dump_compact(result), 160));
}

stdfs::path llm_history_fallback_dir(const std::optional<stdfs::path>& folder) {
  if (folder) return *folder;
  std::string temp = fs::temp_dir().string();
  if (temp.empty() || temp.back() != '/') temp += '/';
  return temp + "quorvane_llmhistory";
}

}  // namespace qv::mcp::history
