#include "mcp/history.h"

#include "mcp/protocol.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace qv::mcp::history {
namespace {

TEST(LlmHistoryTest, CompactArgumentsLeaveOutTheSessionAndSortTheItems) {
  EXPECT_EQ(compact_args({{"session_id", "ra_1"}}), "");
  EXPECT_EQ(compact_args({{"b", 2}, {"a", "x"}, {"session_id", "ra_1"}}), "a=\"x\" b=2");
  EXPECT_EQ(compact_args({{"p", std::string(100, 'z')}}), "p=\"" + std::string(60, 'z') + "\"");
  EXPECT_EQ(compact_args(nlohmann::json::array({1, 2})), "[1,2]");
  EXPECT_EQ(compact_args(nullptr), "null");
}

TEST(LlmHistoryTest, SummariesNameTheKnownKeysInTheirOrder) {
  EXPECT_EQ(summarise_result(protocol::text_content(R"({"session_id":"ra_1","node_id":"node_4","message":"ok"})")),
            "message=ok node_id=node_4 session_id=ra_1");
  EXPECT_EQ(summarise_result(protocol::text_content(R"({"other":1})")), R"({"other":1})");
  EXPECT_EQ(summarise_result(protocol::text_content("not json")).substr(0, 12), R"({"content":[)");
  EXPECT_LE(summarise_result(protocol::text_content(std::string(400, 'x'))).size(), 160u);
}

TEST(LlmHistoryTest, CutsEndOnACharacterBoundary) {
  const std::string text = std::string(299, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(cut_to_bytes(text, 300), std::string(299, 'a'));
  EXPECT_EQ(cut_to_bytes("short", 300), "short");
}

TEST(LlmHistoryTest, EntriesAreResultRowsAndAFullFileIsRotatedFirst) {
  qv::testing::ScopedTempDir dir;
  const auto path = dir.path() / "sub" / "ra_1.llmhistory.jsonl";
  append_entry(path, 3, "[user] hi");
  std::ifstream first(path);
  std::string line;
  std::getline(first, line);
  EXPECT_EQ(
      line,
      R"({"lineNumber":3,"originalText":"[user] hi","displayText":"[user] hi","decorations":[],"captures":[],"captureStyles":{}})");

  std::filesystem::resize_file(path, kRotateAtBytes);
  qv::testing::CapturedStderr captured;
  append_entry(path, 4, "next");
  EXPECT_NE(captured.take().find("[history] rotated "), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "sub" / "ra_1.llmhistory.jsonl.1"), kRotateAtBytes);
  EXPECT_LT(std::filesystem::file_size(path), 200u);
}

TEST(LlmHistoryTest, FallbackFolderIsInTheTemporaryFolder) {
  qv::testing::ScopedEnv temp{"TMPDIR", "/tmp/x"};
  EXPECT_EQ(llm_history_fallback_dir(), std::filesystem::path("/tmp/x/quorvane_llmhistory"));
  EXPECT_EQ(llm_history_fallback_dir(std::filesystem::path("/a")), std::filesystem::path("/a"));
}

}  // namespace
}  // namespace qv::mcp::history
