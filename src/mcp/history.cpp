/*
 * Appends chat messages and tool calls to a history file, one JSON line per entry. The message and
 * tool-call functions build a prefixed text and meet in append_entry, which opens the folder,
 * rotates a full file, then opens the file and writes. Folder and file work goes through one
 * folder descriptor. Failures are printed to standard error and not returned, so history trouble
 * does not stop the caller. The remaining functions shorten arguments and results to brief text.
 */
#include "mcp/history.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "fs/system_paths.h"
#include "json/write.h"
#include "mcp/protocol.h"
#include "regex_analysis/model/result_line_json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace qv::mcp::history {
namespace {

namespace stdfs = std::filesystem;

// The folder of a history file, opened for the *at calls so that the checks and the writes see
// the same folder. The shared fallback folder is made private (0700) without following a link
// and must belong to this user; a session's own folder is created when missing, owner-only.
fs::PosixFile open_folder(const stdfs::path& folder, std::string& failure) {
  if (folder == llm_history_fallback_dir()) {
    // An existing folder is accepted here because mkdir leaves its owner and mode alone; the
    // checks on the opened descriptor decide whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      failure = system_error_text(errno);
      return fs::PosixFile(-1);
    }
    fs::PosixFile fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.is_open() || ::fstat(fd.fd(), &info) != 0) {
      failure = system_error_text(errno);
      return fs::PosixFile(-1);
    }
    // The mask 077 covers the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
    // and is refused.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
      failure = "the folder belongs to another user or is open to others";
      return fs::PosixFile(-1);
    }
    return fd;
  }
  // Errors from creating the folder are dropped because the open that follows fails in that case
  // and reports the reason. A folder that already exists keeps its mode.
  std::error_code ignored;
  if (!folder.empty() && !stdfs::exists(folder, ignored)) {
    stdfs::create_directories(folder, ignored);
    stdfs::permissions(folder, stdfs::perms::owner_all, ignored);
  }
  // A path that is a bare file name has an empty parent, which means the current directory.
  fs::PosixFile fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) failure = system_error_text(errno);
  return fd;
}

void rotate_when_full(int folder, const stdfs::path& path) {
  const std::string name = path.filename().string();
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  const auto size = static_cast<uint64_t>(info.st_size);
  // The size is tested before the new entry is added, so a file can pass the limit by its last
  // entry.
  if (size < kRotateAtBytes) return;
  stdfs::path rotated = path;
  // "chat.jsonl" becomes "chat.jsonl.1". One older file is kept: the previous one is removed
  // before the rename.
  rotated.replace_extension(".jsonl.1");
  const std::string rotated_name = rotated.filename().string();
  ::unlinkat(folder, rotated_name.c_str(), 0);
  if (::renameat(folder, name.c_str(), folder, rotated_name.c_str()) == 0) {
    fmt::print(stderr, "[history] rotated {} -> {} ({}B)\n", path.string(), rotated.string(), size);
  } else {
    fmt::print(stderr, "[history] rotate failed {}: {}\n", path.string(), system_error_text(errno));
  }
}

// Whether the file ends inside a line (an append that was cut short), which the next entry must
// not continue.
bool ends_mid_line(int fd) {
  struct stat info {};
  // An empty file has no last byte to look at, and the offset below would be -1.
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

std::string value_text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : json::dump_compact(value);
}

}  // namespace

// Steps back from the limit while the byte at the cut is a UTF-8 continuation byte, so no
// character is split. For the bytes 61 C3 A9 and a limit of 2, the cut moves from 2 to 1 and
// leaves "a". The result is a view into `text` and must not outlive it.
std::string_view cut_to_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_entry(const stdfs::path& path, uint64_t entry_number, std::string_view text) {
  std::string failure;
  const fs::PosixFile folder = open_folder(path.parent_path(), failure);
  if (!folder.is_open()) {
    fmt::print(stderr, "[history] open error {}: {}\n", path.string(), failure);
    return;
  }
  // Has to come before the file is opened, or the descriptor would follow the renamed file and the
  // entry would land in the old one.
  rotate_when_full(folder.fd(), path);

  const auto row = regex_analysis::model::ResultLine::unchanged_line(LineNumber(entry_number), text);
  std::string line = regex_analysis::model::result_line_json(row);
  line += '\n';

  const std::string name = path.filename().string();
  // Opened for reading as well as writing because ends_mid_line reads the last byte. A link in
  // place of the file makes the open fail.
  const fs::PosixFile file(
      ::openat(folder.fd(), name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.is_open()) {
    fmt::print(stderr, "[history] open error {}: {}\n", path.string(), system_error_text(errno));
    return;
  }
  // The newline closes the broken line, so only that one stays unreadable and this entry starts on
  // its own.
  if (ends_mid_line(file.fd())) line.insert(line.begin(), '\n');
  if (const Status written = fs::write_all(file.fd(), line); !written.ok()) {
    fmt::print(stderr, "[history] write error: {}\n", written.error());
  }
}

void append_user_message(const stdfs::path& path, uint64_t entry_number, std::string_view text) {
  append_entry(path, entry_number, fmt::format("[user] {}", cut_to_bytes(text, kChatTextBytes)));
}

void append_assistant_message(const stdfs::path& path, uint64_t entry_number, std::string_view text) {
  append_entry(path, entry_number, fmt::format("[assistant] {}", cut_to_bytes(text, kChatTextBytes)));
}

void append_tool_call(const stdfs::path& path, uint64_t entry_number, std::string_view tool_name,
                      std::string_view compact_arguments) {
  append_entry(path, entry_number, fmt::format("[tool:{}] {}", tool_name, compact_arguments));
}

// Gives {"b":1,"a":"x","session_id":"s"} as a="x" b=1. The 60-byte limit applies to each value,
// not to the whole text.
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
  // The order here is the order in the summary, so when the 160-byte cut applies, the later keys
  // are lost first.
  constexpr std::string_view kKeys[] = {"message", "node_id", "count",          "total_results", "matched", "marker_id",
                                        "run_id",  "status",  "active_session", "session_id",    "source",  "error"};
  if (const std::string* text = protocol::first_text(result)) {
    // With exceptions turned off, text that is not JSON gives a discarded value, and the whole
    // result is dumped instead.
    const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_discarded()) {
      if (parsed.is_object()) {
        std::vector<std::string> items;
        for (std::string_view key : kKeys) {
          const auto found = parsed.find(key);
          if (found == parsed.end()) continue;
          // The view points into a temporary string that lives until this statement ends, long
          // enough for format to copy it.
          items.push_back(fmt::format("{}={}", key, cut_to_bytes(value_text(*found), 80)));
        }
        // {"status":"ok","count":3} gives "count=3 status=ok". An object with none of the keys
        // falls through to its compact dump.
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
  // Makes "/tmp" and "/tmp/" give the same path. The user id in the name keeps users apart, which
  // the ownership check in open_folder relies on.
  if (temp.empty() || temp.back() != '/') temp += '/';
  return fmt::format("{}quorvane_llmhistory-{}", temp, ::geteuid());
}

}  // namespace qv::mcp::history
