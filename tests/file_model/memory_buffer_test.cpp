/*
 * Builds buffers from strings, first through InMemoryBufferManager::from_text and then through the
 * session commands that register them under an id, and checks the lines, counts and metadata they
 * answer. Line ranges are half-open and numbered from 0. The metadata mixes units: fileSize counts
 * the bytes given, line breaks included, while line lengths count characters.
 */
#include "base/mapped.h"
#include "file_model/in_memory_buffer_manager.h"
#include "file_model/memory_buffer_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::file_model {
namespace {

std::vector<std::string> texts(const std::vector<LineDescriptor>& lines) {
  return qv::mapped(lines, &LineDescriptor::text);
}

TEST(InMemoryBuffer, SplitsLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},           {"\n", {""}},     {"a\n\n", {"a", ""}}, {"a\r\nb\n", {"a", "b"}},
      {"a\rb", {"a\rb"}}, {"a\r", {"a\r"}}, {"x\ny", {"x", "y"}},
  };
  for (const Case& c : cases) {
    auto buffer = InMemoryBufferManager::from_text("id", "label", c.text);
    // The end of 100 lies past each case's last line, so the range is cut and gives the whole
    // buffer. A lone CR stays in its line, unlike one before LF.
    EXPECT_EQ(texts(buffer->get_lines(LineNumber(0), LineNumber(100)).value()), c.lines) << c.text;
    EXPECT_EQ(buffer->metadata().fileSize, c.text.size());
  }
}

TEST(InMemoryBuffer, CountsCharactersNotBytes) {
  auto buffer = InMemoryBufferManager::from_text("id", "pasted", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\nab\n");
  // Four two-byte characters, a line feed, "ab" and another line feed make 12 bytes in 2 lines;
  // the longest line counts 4 characters, not 8.
  EXPECT_EQ(buffer->metadata(), (FileMetadata{"id", 2, 4, 12, "pasted"}));
  EXPECT_EQ(buffer->line_lengths(), (std::vector<std::uint16_t>{4, 2}));
  EXPECT_FALSE(buffer->holds_file_descriptor());
  EXPECT_FALSE(buffer->check_file_changed_on_disk().value().has_value());
}

TEST(InMemoryBuffer, RangesAreCutAndUnlimited) {
  std::string text;
  for (int i = 0; i < 50'000; ++i) text += "line\n";
  auto buffer = InMemoryBufferManager::from_text("id", "label", text);
  EXPECT_EQ(buffer->get_lines(LineNumber(0), LineNumber(1'000'000)).value().size(), 50'000u);
  auto tail = buffer->read_lines_direct(LineNumber(49'999), LineNumber(60'000)).value();
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].line_number, LineNumber(49'999));
  EXPECT_TRUE(buffer->get_lines(LineNumber(5), LineNumber(5)).value().empty());
  EXPECT_TRUE(buffer->get_lines(LineNumber(9), LineNumber(3)).value().empty());
  EXPECT_TRUE(buffer->get_lines_with_meta(LineNumber(50'000), LineNumber(50'001)).value().empty());
}

TEST(InMemoryBuffer, LinesWithMetaApplyStoredActions) {
  auto buffer = InMemoryBufferManager::from_text("id", "label", "abc\ndef\n");
  buffer->set_line_meta(LineNumber(1), {qv::line_meta::Replace{0, 1, "D"}});
  buffer->set_line_meta(LineNumber(1), {qv::line_meta::Decorate{0, 2, std::nullopt, "#fff", false}});  // replaces
  auto lines = buffer->get_lines_with_meta(LineNumber(0), LineNumber(2)).value();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (qv::line_meta::LineWithMeta{LineNumber(0), "abc", {}}));
  // Had the second call added to the first instead of taking its place, the Replace would have
  // turned this into "Def".
  EXPECT_EQ(lines[1].text, "def");
  ASSERT_EQ(lines[1].decorations.size(), 1u);
  buffer->clear_line_meta();
  EXPECT_TRUE(buffer->get_lines_with_meta(LineNumber(1), LineNumber(2)).value()[0].decorations.empty());
}

TEST(MemoryBufferCommands, CapIsInclusive) {
  SessionHandle session = make_session();
  const std::string at_cap(qv::file_commands::kMemoryBufferCap, 'x');
  auto accepted = qv::file_commands::open_memory_buffer(session, "big", at_cap);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ((*accepted)["fileSize"], qv::file_commands::kMemoryBufferCap);
  auto refused = qv::file_commands::open_memory_buffer(session, "big", at_cap + "y");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Memory buffer too large: 104857601 bytes (cap 104857600 bytes / 100 MiB).");
}

TEST(MemoryBufferCommands, OpenAnswersMetadataInKeyOrderAndUpdateReplaces) {
  SessionHandle session = make_session();
  auto opened = qv::file_commands::open_memory_buffer(session, "clip", "");
  ASSERT_TRUE(opened.ok());
  const std::string id = (*opened)["fileId"];
  // A UUID in text form has 36 characters, and the one at index 14 is its version digit.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // Comparing dumped text rather than parsed values pins the key order too; sorted keys would put
  // filePath before fileSize.
  EXPECT_EQ(opened->dump(),
            R"({"fileId":")" + id + R"(","lineCount":0,"maxLineLength":0,"fileSize":0,"filePath":"clip"})");
  auto updated = qv::file_commands::update_memory_buffer(session, id, "clip2", "x\ny\n");
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ((*updated)["lineCount"], 2);
  // The lookup uses the id from the first open, so the update has to keep the id while the label
  // changes.
  EXPECT_EQ(session->lock().value()->get_mut(id)->metadata().filePath, "clip2");
}

}  // namespace
}  // namespace qv::file_model
