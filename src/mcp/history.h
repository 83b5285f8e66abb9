#pragma once
// The LLM history: one JSON-lines file per analysis session, in the row form of search results,
// rotated once at 32 MiB. Writing never fails for the caller: problems go to standard error.
// Files are created owner-only (0600) and never through a link; a session never saved keeps its
// history in a private folder of this user inside the system temporary folder.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::mcp::history {

inline constexpr uint64_t kRotateAtBytes = 32ull * 1024 * 1024;
// Chat texts are cut to this many bytes in their entries.
inline constexpr size_t kChatTextBytes = 300;

// A file of kRotateAtBytes or more is moved to "….jsonl.1" first, so the entry starts a new file.
void append_entry(const std::filesystem::path& path, uint64_t entry_number, std::string_view text);
// "[user] <text>" and "[assistant] <text>", the text cut to kChatTextBytes.
void append_user_message(const std::filesystem::path& path, uint64_t entry_number, std::string_view text);
void append_assistant_message(const std::filesystem::path& path, uint64_t entry_number, std::string_view text);
// "[tool:<name>] <compact arguments>".
void append_tool_call(const std::filesystem::path& path, uint64_t entry_number, std::string_view tool_name,
                      std::string_view compact_arguments);

// One line of a call's arguments: for an object, "key=value" per member but session_id, sorted.
std::string compact_args(const nlohmann::json& arguments);
// At most 160 bytes saying what a tool result holds.
std::string summarise_result(const nlohmann::json& result);

// The longest beginning of `text` of at most `max_bytes` that ends on a character boundary.
std::string_view cut_to_bytes(std::string_view text, size_t max_bytes);

// `folder` when given, else "quorvane_llmhistory-<user id>" in the system temporary folder.
std::filesystem::path llm_history_fallback_dir(const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace qv::mcp::history
