/*
 * Opens real files in a temporary folder through open_file and open_file_async, then reads them
 * back through commands that take the returned id. The fixture supplies what an open needs: a
 * runtime, a session that registers buffers by id, and a sink that records progress and ready
 * events. The environment redirects the cache into the temporary folder. Sidecars are written in
 * the background after the answer, so a test that depends on one must call
 * wait_for_background_writes first.
 */
#include "file_model/open_file.h"

#include "file_model/file_read_commands.h"
#include "file_model/index_cache.h"
#include "file_model/memory_buffer_commands.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace qv::file_commands {
namespace {

using nlohmann::json;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;

// Keeps events in the order they arrive. The mutex lets emit run on a runtime thread while the
// test reads. Payloads are stored parsed, so comparing them ignores key order, and json::parse
// throws on one that isn't valid JSON.
class RecordingSink : public qv::runtime::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event, json::parse(payload_json));
  }
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

class OpenFileTest : public ::testing::Test {
 protected:
  // Sidecar writes still queued would recreate the removed temporary folder.
  void TearDown() override { qv::index_cache::wait_for_background_writes(); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    qv::testing::write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  qv::Result<nlohmann::ordered_json> open(const std::string& path) {
    return open_file(runtime_, session_, sink_, path);
  }
  // The lock is a temporary released on return, so callers here use the pointer at once and don't
  // keep it.
  qv::file_model::TextBuffer* source(const std::string& id) { return session_->lock().value()->get_mut(id); }

  ScopedTempDir dir_;
  // Declared after dir_ because its value is a path inside it, and members are built in
  // declaration order.
  ScopedEnv cache_{"HGT_QV_CACHE_DIR", (dir_ / "cache").string()};
  qv::runtime::AsyncRuntime runtime_{{.worker_threads = 1, .blocking_threads = 2}};
  qv::file_model::SessionHandle session_ = qv::file_model::make_session();
  RecordingSink sink_;
};

TEST_F(OpenFileTest, ScanThenSidecarHitEventSequences) {
  const auto path = write("app.log", "alpha\nbeta\r\ngamma");
  auto first = open(path.string());
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string id = (*first)["fileId"];
  // The 17 bytes are 6 for "alpha\n", 6 for "beta\r\n" and 5 for "gamma", which has no line break
  // but still counts as the third line.
  EXPECT_EQ(first->dump(), R"({"fileId":")" + id + R"(","lineCount":3,"maxLineLength":5,"fileSize":17,"filePath":")" +
                               path.string() + R"("})");
  // A descheduled scan may send an extra progress event (at most one per 100 ms); what counts is
  // that progress ends complete and index-ready comes last.
  auto events = sink_.events();
  ASSERT_GE(events.size(), 2u);
  const auto& progress = events[events.size() - 2];
  EXPECT_EQ(progress.first, "file://index-progress");
  EXPECT_EQ(progress.second,
            json::parse(R"({"fileId":")" + id +
                        R"(","bytesProcessed":17,"bytesTotal":17,"linesSoFar":3,"maxLineLengthSoFar":5})"));
  EXPECT_EQ(events.back().first, "file://index-ready");
  EXPECT_EQ(events.back().second,
            json::parse(R"({"fileId":")" + id + R"(","lineCount":3,"maxLineLength":5,"fileSize":17})"));

  // Same file again: from the sidecar, one progress event, a new id.
  qv::index_cache::wait_for_background_writes();
  const size_t before = events.size();
  auto second = open(path.string());
  ASSERT_TRUE(second.ok());
  const std::string id2 = (*second)["fileId"];
  EXPECT_NE(id2, id);
  events = sink_.events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].second["bytesProcessed"], 17);
  EXPECT_EQ(events[before].second["bytesTotal"], 17);
  EXPECT_EQ(events[before + 1].first, "file://index-ready");

  // Only the newest log keeps its descriptor.
  EXPECT_FALSE(source(id)->holds_file_descriptor());
  EXPECT_TRUE(source(id2)->holds_file_descriptor());
  EXPECT_EQ(get_lines(session_, id, 1, 2).value().dump(), R"([{"lineNumber":1,"text":"beta"}])");  // page
  EXPECT_FALSE(source(id)->holds_file_descriptor());
  // get_lines answered for the older log without giving it a descriptor; the direct read leaves it
  // holding one again.
  EXPECT_EQ(read_lines_direct(session_, id, 2, 3).value().dump(), R"([{"lineNumber":2,"text":"gamma"}])");
  EXPECT_TRUE(source(id)->holds_file_descriptor());
}

// The open answers without waiting for its sidecar, which is written after the answer.
TEST_F(OpenFileTest, SidecarIsWrittenAfterTheAnswer) {
  const auto path = write("app.log", "alpha\nbeta\n");
  const auto sidecar = qv::index_cache::sidecar_path(path).value();
  std::promise<bool> existed_at_answer;
  open_file_async(runtime_, session_, sink_, path.string(), [&](const qv::Result<nlohmann::ordered_json>& answer) {
    EXPECT_TRUE(answer.ok());
    // The sidecar is looked for inside the callback, since by the time get() returns the writer
    // may already have made it. Waiting in get() also keeps the captured locals alive until the
    // promise is set.
    existed_at_answer.set_value(std::filesystem::exists(sidecar));
  });
  EXPECT_FALSE(existed_at_answer.get_future().get());
  // The wait covers a write that is not queued yet.
  qv::index_cache::wait_for_background_writes();
  EXPECT_TRUE(std::filesystem::exists(sidecar));
}

TEST_F(OpenFileTest, FailuresRegisterNothingAndSendNoReadyEvent) {
  const auto fifo = dir_ / "pipe";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
  // refusal mustn't wait on such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"missing/app.log", "File not found: missing/app.log"},
      {std::string("a\0b", 3), "File path contains a null byte"},
      {fifo.string(), "Not a regular file: " + fifo.string() + " (only regular files can be opened as logs)"},
  };
  for (const Case& c : cases) {
    auto result = open(c.path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  for (const auto& [name, payload] : sink_.events()) EXPECT_NE(name, "file://index-ready");
}

TEST_F(OpenFileTest, SymlinkReportsCanonicalTargetAndEmptyFile) {
  const auto target = write("empty.log", "");
  std::filesystem::create_symlink(target, dir_ / "link.log");
  auto opened = open((dir_ / "link.log").string());
  ASSERT_TRUE(opened.ok());
  // Canonicalised on this side as well, because the temporary folder's own path may pass through a
  // symlink.
  EXPECT_EQ((*opened)["filePath"], std::filesystem::canonical(target).string());
  EXPECT_EQ((*opened)["lineCount"], 0);
  EXPECT_EQ((*opened)["fileSize"], 0);
  EXPECT_EQ(sink_.events().front().second["bytesTotal"], 0);
}

TEST_F(OpenFileTest, UnwritableCacheOnlyPrints) {
  const auto path = write("app.log", "x\n");
  write("blocker", "");
  // Points the cache at a regular file, so no folder can be created beneath it.
  ScopedEnv cache("HGT_QV_CACHE_DIR", (dir_ / "blocker").string());
  qv::testing::CapturedStderr captured;
  ASSERT_TRUE(open(path.string()).ok());
  // The failure is printed by the background write, so the captured text is complete only after
  // this wait.
  qv::index_cache::wait_for_background_writes();
  EXPECT_EQ(captured.take(), "[index_cache] write skipped for " + path.string() + ": create_dir_all(" +
                                 (dir_ / "blocker" / "qvindex").string() + "): Not a directory (os error 20)\n");
}

TEST_F(OpenFileTest, PoisonedRegistryRefusesTheOpen) {
  const auto path = write("app.log", "x\n");
  try {
    auto held = session_->lock();
    // The exception unwinds past held, and releasing the lock during unwinding is what poisons it.
    // Thrown after a normal release, it would leave the registry usable.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto result = open(path.string());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Lock error: poisoned lock: another task failed inside");
}

TEST_F(OpenFileTest, ReadingCommands) {
  std::string bytes = "one\n\n";
  bytes += std::string(70'000, 'w') + "\nlast\n";
  const auto path = write("app.log", bytes);
  const std::string id = open(path.string()).value()["fileId"];

  EXPECT_EQ(get_lines(session_, id, 0, 2).value().dump(),
            R"([{"lineNumber":0,"text":"one"},{"lineNumber":1,"text":""}])");
  EXPECT_EQ(read_lines_direct(session_, id, 3, 99).value().dump(), R"([{"lineNumber":3,"text":"last"}])");
  EXPECT_EQ(get_lines(session_, id, 9, 2).value().dump(), "[]");
  EXPECT_EQ(get_file_range_text(session_, id, 0, 2).value(), "one\n");
  EXPECT_EQ(get_file_range_text(session_, id, 3, 4).value(), "last");
  EXPECT_EQ(get_file_range_text(session_, id, 4, 9).value(), "");
  EXPECT_EQ(get_line_lengths(session_, id).value().dump(), "[3,0,65535,4]");
  // The smaller form for a range cut at the last line, its last byte naming it: a byte a line
  // with the u16 of the lines of 255 and more after them, or little-endian u16 a line.
  EXPECT_EQ(encoded_line_lengths(session_, id, 0, 99).value(), std::string("\x03\0\xff\x04\xff\xff\x01", 7));
  // Two lines with one escape would cost 2 + 2 bytes in the one-byte form, no fewer than 2 * 2, so
  // the u16 form is chosen and the last byte is 2. The four lines above cost 4 + 2 against 8.
  EXPECT_EQ(encoded_line_lengths(session_, id, 1, 3).value(), std::string("\0\0\xff\xff\x02", 5));
  EXPECT_EQ(encoded_line_lengths(session_, id, 3, 1).value(), "\x01");
  EXPECT_EQ(get_file_metadata(session_, id).value()["lineCount"], 4);
  EXPECT_TRUE(check_file_changed(session_, id).value().is_null());
  // The stream is a temporary, flushed and closed at the end of this statement, before the size is
  // checked again.
  std::ofstream(path, std::ios::app) << "more\n";
  EXPECT_EQ(
      check_file_changed(session_, id).value(),
      "The file on disk has changed since it was opened (was 70011 bytes, now 70016 bytes). Re-open it to see the "
      "current contents.");

  EXPECT_TRUE(close_file(session_, id).value().is_null());
  EXPECT_TRUE(close_file(session_, id).value().is_null());
  EXPECT_EQ(get_lines(session_, id, 0, 1).error(), "File not found in session: " + id);
  EXPECT_EQ(get_line_lengths(session_, id).error(), "File not found in session: " + id);
  EXPECT_EQ(encoded_line_lengths(session_, id, 0, 1).error(), "File not found in session: " + id);
  EXPECT_EQ(check_file_changed(session_, id).error(), "File '" + id + "' not in session");
}

// Each line's length around the escape of the one-byte form, with CR LF and empty lines among them,
// as the page's data route encodes them (the page's decoder test reads the same bytes).
TEST_F(OpenFileTest, EncodedLineLengthsAtTheEscapeEdges) {
  const struct {
    std::vector<std::size_t> lengths;
    // Values holding null bytes need an explicit length. In {254, 255, 0, 0}, 254 still fits its
    // byte, while 255 is itself the escape and so goes into the u16 tail as ff 00.
    std::string encoded;
  } cases[] = {
      {{}, "\x01"},
      {{0, 1, 254}, std::string("\0\x01\xfe\x01", 4)},
      {{254, 255, 0, 0}, std::string("\xfe\xff\0\0\xff\0\x01", 7)},
      {{256, 0, 0}, std::string("\xff\0\0\0\x01\x01", 6)},
      {{65'535, 0, 7}, std::string("\xff\0\x07\xff\xff\x01", 6)},
      {{65'536, 0, 7}, std::string("\xff\0\x07\xff\xff\x01", 6)},
      {{70'000, 0, 7}, std::string("\xff\0\x07\xff\xff\x01", 6)},
      {{300, 9, 256, 9, 9}, std::string("\xff\x09\xff\x09\x09\x2c\x01\0\x01\x01", 10)},
      // Three bytes and one are no fewer than two a line: the two-byte form.
      {{255, 0}, std::string("\xff\0\0\0\x02", 5)},
      {{300, 65'536}, std::string("\x2c\x01\xff\xff\x02", 5)},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    std::string bytes;
    // Odd lines end in CR LF, so a CR counted by mistake would show as a length one too high.
    for (std::size_t i = 0; i < c.lengths.size(); ++i)
      bytes += std::string(c.lengths[i], 'x') + (i % 2 ? "\r\n" : "\n");
    const std::string id = open(write("edges" + std::to_string(k) + ".log", bytes).string()).value()["fileId"];
    EXPECT_EQ(encoded_line_lengths(session_, id, 0, c.lengths.size()).value(), c.encoded)
        << ::testing::PrintToString(c.lengths);
    close_file(session_, id).value();
  }
}

TEST_F(OpenFileTest, MemoryBufferReplacesOpenLogAndNeverChanges) {
  const std::string id = open(write("app.log", "x\n").string()).value()["fileId"];
  ASSERT_TRUE(update_memory_buffer(session_, id, "pasted", "a\nb\nc").ok());
  // The id stays while the pasted text takes the log's place, so the log's single line is gone and
  // the unterminated "c" counts as a third line.
  EXPECT_EQ(get_line_lengths(session_, id).value().dump(), "[1,1,1]");
  EXPECT_TRUE(check_file_changed(session_, id).value().is_null());
  EXPECT_EQ(get_file_metadata(session_, id).value()["filePath"], "pasted");
}

}  // namespace
}  // namespace qv::file_commands
