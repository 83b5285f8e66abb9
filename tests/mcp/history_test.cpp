/*
 * Pins what the history writes and how its file behaves: arguments and results shortened to one
 * line, cuts that respect UTF-8, one JSON row per line, rotation of a full file and a private
 * fallback folder. append_entry reports a file it cannot open as a line on stderr, so the tests
 * capture that stream and then check the files. The rows are also read back through a tree node,
 * the way a child search gets them.
 */
#include "mcp/history.h"

#include "mcp/protocol.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/result_access.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace qv::mcp::history {
namespace {

TEST(LlmHistoryTest, CompactArgumentsLeaveOutTheSessionAndSortTheItems) {
  EXPECT_EQ(compact_args({{"session_id", "ra_1"}}), "");
  EXPECT_EQ(compact_args({{"b", 2}, {"a", "x"}, {"session_id", "ra_1"}}), "a=\"x\" b=2");
  // A long value is cut to 60 characters inside its quotes, so the closing quote is still there
  // after the cut.
  EXPECT_EQ(compact_args({{"p", std::string(100, 'z')}}), "p=\"" + std::string(60, 'z') + "\"");
  EXPECT_EQ(compact_args(nlohmann::json::array({1, 2})), "[1,2]");
  EXPECT_EQ(compact_args(nullptr), "null");
}

TEST(LlmHistoryTest, SummariesNameTheKnownKeysInTheirOrder) {
  // The summary is taken from the JSON inside the text content. Without a known key that text is
  // used as it is, and text that is not JSON makes the whole result object the summary.
  EXPECT_EQ(summarise_result(protocol::text_content(R"({"session_id":"ra_1","node_id":"node_4","message":"ok"})")),
            "message=ok node_id=node_4 session_id=ra_1");
  EXPECT_EQ(summarise_result(protocol::text_content(R"({"other":1})")), R"({"other":1})");
  EXPECT_EQ(summarise_result(protocol::text_content("not json")).substr(0, 12), R"({"content":[)");
  EXPECT_LE(summarise_result(protocol::text_content(std::string(400, 'x'))).size(), 160u);
}

TEST(LlmHistoryTest, CutsEndOnACharacterBoundary) {
  // The two-byte character takes bytes 300 and 301, so a cut at 300 would split it; it is dropped
  // whole and 299 bytes remain.
  const std::string text = std::string(299, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(cut_to_bytes(text, 300), std::string(299, 'a'));
  EXPECT_EQ(cut_to_bytes("short", 300), "short");
}

TEST(LlmHistoryTest, EntriesAreResultRowsAndAFullFileIsRotatedFirst) {
  qv::testing::ScopedTempDir dir;
  // The folder "sub" does not exist yet, so the first entry also has to create it.
  const auto path = dir.path() / "sub" / "ra_1.llmhistory.jsonl";
  append_entry(path, 3, "[user] hi");
  std::ifstream first(path);
  std::string line;
  std::getline(first, line);
  EXPECT_EQ(
      line,
      R"({"lineNumber":3,"originalText":"[user] hi","displayText":"[user] hi","decorations":[],"captures":[],"captureStyles":{}})");

  // The size is set to exactly the limit, which shows that reaching it is enough to rotate and
  // that it is checked before the new entry is written.
  std::filesystem::resize_file(path, kRotateAtBytes);
  qv::testing::CapturedStderr captured;
  append_entry(path, 4, "next");
  EXPECT_NE(captured.take().find("[history] rotated "), std::string::npos);
  // The full file moves to the ".1" name with its size unchanged, and the new file starts with the
  // new entry alone.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "sub" / "ra_1.llmhistory.jsonl.1"), kRotateAtBytes);
  EXPECT_LT(std::filesystem::file_size(path), 200u);
  std::ifstream fresh(path);
  std::getline(fresh, line);
  EXPECT_EQ(nlohmann::json::parse(line)["originalText"], "next");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LlmHistoryTest, TheFallbackFolderIsPrivateAndLinksAreNotFollowed) {
  qv::testing::ScopedTempDir temp;
  // Has to be set before the folder is asked for, since the fallback path is worked out from
  // TMPDIR.
  qv::testing::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
  const auto folder = llm_history_fallback_dir();
  // The message is 301 bytes long and ends in a two-byte character that the cut must drop whole,
  // so not even its first byte may appear in the file.
  append_user_message(folder / "ra_1.llmhistory.jsonl", 1, std::string(299, 'a') + "\xC3\xA9");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(qv::testing::read_file(folder / "ra_1.llmhistory.jsonl").find('\xC3'), std::string::npos);

  qv::testing::write_file(temp / "elsewhere", "");
  // First the history file itself is a link, then the folder is. Both lead to the same target, so
  // one check at the end shows that neither entry was written through; each refusal accounts for
  // one of the two error lines.
  std::filesystem::create_symlink(temp / "elsewhere", folder / "ra_2.llmhistory.jsonl");
  qv::testing::CapturedStderr captured;
  append_entry(folder / "ra_2.llmhistory.jsonl", 1, "x");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory_symlink(temp.path(), folder);
  append_entry(folder / "elsewhere", 1, "x");
  const std::string errors = captured.take();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  EXPECT_NE(errors.find("[history] open error "), std::string::npos);
  EXPECT_EQ(qv::testing::read_file(temp / "elsewhere"), "");
}

TEST(LlmHistoryTest, ACutShortLastLineIsSkippedByReadersAndEndedByTheNextEntry) {
  qv::testing::ScopedTempDir dir;
  const auto path = dir.path() / "ra_1.llmhistory.jsonl";
  append_entry(path, 1, "[user] one");
  { std::ofstream(path, std::ios::app) << R"({"lineNumber":2,"originalText":"[tool:x)"; }
  // The node is given no rows of its own: those counted below come from the file at
  // llm_history_path.
  regex_analysis::model::RegexNode node("node_1", std::string("root"));
  node.node_kind = regex_analysis::model::NodeKind::LlmHistory;
  node.llm_history_path = path;
  EXPECT_EQ(regex_analysis::model::parent_results_for_child_search(node).size(), 1u);
  // The broken line has no line break, so this entry has to add one first; otherwise both would
  // share a line and the reader would skip the new entry as well.
  append_entry(path, 3, "[assistant] three");
  const auto rows = regex_analysis::model::parent_results_for_child_search(node);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].original_text(), "[assistant] three");
}

TEST(LlmHistoryTest, FallbackFolderIsInTheTemporaryFolder) {
  qv::testing::ScopedEnv temp{"TMPDIR", "/tmp/x"};
  // The folder name ends in the effective user id, so users who share a temporary folder get
  // separate ones. A folder passed in is returned unchanged.
  EXPECT_EQ(llm_history_fallback_dir(),
            std::filesystem::path(fmt::format("/tmp/x/quorvane_llmhistory-{}", ::geteuid())));
  EXPECT_EQ(llm_history_fallback_dir(std::filesystem::path("/a")), std::filesystem::path("/a"));
}

}  // namespace
}  // namespace qv::mcp::history
