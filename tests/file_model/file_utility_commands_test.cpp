/*
 * Drives the write, copy, remove, read, temporary-file and clipboard commands against real folders
 * and a scripted clipboard, and compares their error texts. The fixture makes fresh folders for
 * the two trusted roots and one folder outside them, so a test can tell a write that was let
 * through from one that was refused. For text writes the size cap is checked before the path
 * guard, and the guard before the file system is changed. The clipboard cases need no display,
 * because they pass the scripted clipboard in.
 */
#include "file_model/file_utility_commands.h"

#include "file_model/clipboard_commands.h"
#include "runtime/clipboard.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace qv::file_commands {
namespace {

// A clipboard that answers with a fixed outcome and keeps what it was given.
class ScriptedClipboard final : public qv::runtime::Clipboard {
 public:
  // Empty means success. A failure set here is returned by later calls too, until it is replaced.
  std::optional<qv::runtime::ClipboardFailure> failure;
  std::vector<std::string> offered;

  // The text is copied, as the view need not outlive the call. It is recorded even when a failure
  // is returned, so an empty list proves that the clipboard was not reached.
  std::optional<qv::runtime::ClipboardFailure> set_text(std::string_view text) override {
    offered.emplace_back(text);
    return failure;
  }
  // The plain alternative is not recorded.
  std::optional<qv::runtime::ClipboardFailure> set_html(std::string_view html, std::string_view) override {
    offered.emplace_back(html);
    return failure;
  }
};

using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

// 100 MiB: 100 * 1024 * 1024 bytes.
constexpr size_t kCap = 104'857'600;

// Trusted roots are the preferences folder and the temporary folder, both fresh.
class FileUtilityTest : public ::testing::Test {
 protected:
  ScopedTempDir prefs_folder;
  ScopedTempDir temp;
  ScopedTempDir outside;  // under no trusted root
  // Members are built in the order they are declared, so the folders must stay above the members
  // that take their paths.
  qv::testing::MemoryPrefsProvider preferences{{}, prefs_folder.path()};
  // A home that does not exist keeps the real user's folders out of the tests.
  ScopedEnv home{"HOME", "/nonexistent-home"};
  ScopedEnv tmpdir{"TMPDIR", temp.path().string()};

  std::string path(const std::string& name) const { return (temp / name).string(); }
  // Counts direct children only, with a default-built iterator as the end.
  static size_t entries(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
};

const char* kForbidden = "/nonexistent-root/data.bin";
const char* kRefusalStart = "Refusing to write outside the trusted directories. Target: /nonexistent-root/data.bin";

TEST_F(FileUtilityTest, WritingCommandsPassTheWriteGuard) {
  write_file(temp / "source.bin", "abc");
  // The copy has a readable source, so its refusal can only concern the target. A relative path is
  // refused as well and is not resolved against the working folder.
  const qv::Status refusals[] = {
      write_text_file(preferences, kForbidden, "x"),
      copy_file(preferences, path("source.bin"), kForbidden),
      remove_generated_file(preferences, kForbidden),
      remove_generated_file(preferences, "relative.bin"),
  };
  for (const auto& refusal : refusals) {
    ASSERT_FALSE(refusal.ok());
    EXPECT_TRUE(refusal.error().starts_with("Refusing to write")) << refusal.error();
  }
  EXPECT_TRUE(refusals[0].error().starts_with(kRefusalStart)) << refusals[0].error();
}

TEST_F(FileUtilityTest, ControlCharactersAndSymbolicLinksCannotSteerAWrite) {
  std::filesystem::create_directory(outside / ".ssh");
  const std::filesystem::path keys = outside / ".ssh" / "authorized_keys";
  write_file(keys, "ssh-ed25519 AAAA");
  write_file(temp / "source.bin", "evil");
  std::filesystem::create_directory_symlink(outside / ".ssh", temp / "ssh");  // a folder link in a root
  std::filesystem::create_symlink(keys, temp / "keys.txt");                   // a last component that links
  std::filesystem::create_symlink(keys, temp / "keys");
  const std::string through_link = "Refusing to write through a symbolic link ({}); pass the path of the file itself.";
  // The NUL case gives its length, 5, because the literal would otherwise end at its first byte.
  // System calls stop at a NUL, so such a path would reach authorized_keys while its text ends in
  // .txt. Links in a folder part are followed and judged by the real target, which the message
  // names; a link as the last component is refused for being a link.
  struct Case {
    std::string path;
    std::string error_start;
  } cases[] = {
      {keys.string() + std::string("\0.txt", 5),
       "Refusing to write a path that contains a control character (\"" + keys.string() + "\\0.txt\")."},
      {keys.string() + "\n.txt",
       "Refusing to write a path that contains a control character (\"" + keys.string() + "\\n.txt\")."},
      {path("ssh/authorized_keys"),
       "Refusing to write outside the trusted directories. Target: " + keys.string() + "\n"},
      {path("ssh/../ssh/authorized_keys"),
       "Refusing to write outside the trusted directories. Target: " + keys.string() + "\n"},
      {path("keys.txt"), fmt::format(fmt::runtime(through_link), path("keys.txt"))},
      {path("keys"), fmt::format(fmt::runtime(through_link), path("keys"))},
  };
  for (const Case& c : cases) {
    // All three commands have run on the path by the time the first refusal is examined, so one
    // that let it through would show in the checks after the loop.
    for (const qv::Status& refusal :
         {write_text_file(preferences, c.path, "x"), copy_file(preferences, path("source.bin"), c.path),
          remove_generated_file(preferences, c.path)}) {
      ASSERT_FALSE(refusal.ok()) << c.path;
      EXPECT_TRUE(refusal.error().starts_with(c.error_start)) << refusal.error();
    }
  }
  // The refusals must also have changed nothing: the linked file keeps its bytes and the link
  // itself was not removed.
  EXPECT_EQ(read_file(keys), "ssh-ed25519 AAAA");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "keys"));
  // Writes that stay inside a root still pass, answered at the place they really reach.
  std::filesystem::create_directory(temp / "real");
  std::filesystem::create_directory_symlink(temp / "real", temp / "alias");
  // A folder link alone is no reason to refuse; what counts is that its target lies inside a root.
  ASSERT_TRUE(write_text_file(preferences, path("alias/out.bin"), "ok").ok());
  EXPECT_EQ(read_file(temp / "real" / "out.bin"), "ok");
}

TEST_F(FileUtilityTest, WritesCopiesAndReadsFiles) {
  ASSERT_TRUE(write_text_file(preferences, path("out.dat"), "old content").ok());
  // The second text is shorter than the first, so any bytes left over from "old content" would
  // show in the next check.
  ASSERT_TRUE(write_text_file(preferences, path("out.dat"), "h\xC3\xA9").ok());
  EXPECT_EQ(read_file(temp / "out.dat"), "h\xC3\xA9");
  ASSERT_TRUE(copy_file(preferences, path("out.dat"), path("copy.dat")).ok());
  EXPECT_EQ(read_binary_file(path("copy.dat")).value(), (std::vector<uint8_t>{'h', 0xC3, 0xA9}));

  // Parent folders are not created. The error names the temporary file, which lies beside the
  // target and is called after it; the part of the name between the two checks is left open.
  const std::string unmade = write_text_file(preferences, path("missing/out.dat"), "x").error();
  EXPECT_TRUE(unmade.starts_with("Failed to write text file: create(" + path("missing/out.dat") + ".")) << unmade;
  EXPECT_TRUE(unmade.ends_with(".qv-tmp): No such file or directory (os error 2)")) << unmade;
  // The path in this message is the source, which the copy could not open.
  EXPECT_EQ(copy_file(preferences, path("none.dat"), path("copy.dat")).error(),
            "Failed to copy file: open(" + path("none.dat") + "): No such file or directory (os error 2)");
  EXPECT_EQ(read_binary_file(path("none.dat")).error(),
            "Failed to read binary file: No such file or directory (os error 2)");
}

TEST_F(FileUtilityTest, AFailedWriteKeepsTheOldFileWholeAndLeavesNoTemporary) {
  // A file size limit makes the write fail midway, as a full disk does.
  write_file(temp / "source.csv", std::string(1 << 20, 'n'));
  // Both commands write a file in full, one from memory and one from another file, and both must
  // survive a failure halfway.
  struct Case {
    const char* name;
    std::function<qv::Status()> write;
    const char* error_start;
  } cases[] = {
      {"export.csv", [&] { return write_text_file(preferences, path("export.csv"), std::string(1 << 20, 'n')); },
       "Failed to write text file: write("},
      {"saved.csv", [&] { return copy_file(preferences, path("source.csv"), path("saved.csv")); },
       "Failed to copy file: write("},
  };
  for (const Case& c : cases) {
    write_file(temp / c.name, "old export");
    // The content is 1 MiB and the limit 64 KiB, so some bytes are written before the error comes.
    // The old file is made before the limit applies, and the outcome is passed out as text.
    const std::string outcome = qv::testing::run_with_file_size_limit(64 * 1024, [&] {
      const qv::Status written = c.write();
      return written.ok() ? std::string("ok") : written.error();
    });
    EXPECT_TRUE(outcome.starts_with(c.error_start)) << outcome;
    EXPECT_TRUE(outcome.ends_with("File too large (os error 27)")) << outcome;
    // The new bytes go to a temporary that takes the target's place only once complete, so the
    // failure does not touch the old content.
    EXPECT_EQ(read_file(temp / c.name), "old export") << c.name;
  }
  // The three entries are source.csv, export.csv and saved.csv.
  EXPECT_EQ(entries(temp.path()), 3u) << "no temporary stays beside the files";
}

TEST_F(FileUtilityTest, SizeCapsComeFirst) {
  // One byte over the cap. The path used next is forbidden too, so getting the size message proves
  // which check comes first.
  const std::string over(kCap + 1, 'x');
  EXPECT_EQ(write_text_file(preferences, kForbidden, over).error(),
            "Refusing to write 104857601 bytes (cap 104857600 bytes / 100 MiB).");
  EXPECT_EQ(create_temp_text_file("big", over).error(),
            "Refusing to write 104857601 bytes (cap 104857600 bytes / 100 MiB).");
  // The refusal came before a temporary file was created.
  EXPECT_EQ(entries(temp.path()), 0u);
  ScriptedClipboard clipboard;
  EXPECT_EQ(write_clipboard_text(clipboard, over).error(),
            "Text too large for the clipboard (104857601 bytes; cap 104857600 bytes / 100 MiB).");
  EXPECT_EQ(write_clipboard_html(clipboard, over, "").error(),
            "HTML too large for the clipboard (104857601 bytes; cap 104857600 bytes / 100 MiB).");
  EXPECT_TRUE(clipboard.offered.empty());

  // A sparse file: the size without the bytes; refused before reading.
  write_file(temp / "sparse.bin", "");
  std::filesystem::resize_file(temp / "sparse.bin", kCap + 1);
  EXPECT_EQ(read_binary_file(path("sparse.bin")).error(),
            "File too large to read into memory: 104857601 bytes (cap 104857600 bytes / 100 "
            "MiB). Use a streaming path for files this size.");
}

TEST_F(FileUtilityTest, TempTextFilesAreNamedFromTheCleanedPrefix) {
  // Letters, digits, - and _ are kept and other characters dropped, so "my report!" becomes
  // myreport. The result is cut to 32 characters, and a prefix with nothing left gives way to
  // quorvane.
  const struct {
    std::optional<std::string> prefix;
    std::string name_start;
  } cases[] = {
      {"my report!", "myreport_"},
      {"!!", "quorvane_"},
      {"", "quorvane_"},
      {std::nullopt, "quorvane_"},
      {std::string(40, 'a'), std::string(32, 'a') + "_"},
      {"a-b_C9\xC3\xA9", "a-b_C9_"},
  };
  for (const auto& c : cases) {
    const auto created = create_temp_text_file(c.prefix, "body");
    ASSERT_TRUE(created.ok()) << created.error();
    const std::filesystem::path file(*created);
    EXPECT_EQ(file.parent_path(), temp.path());
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.starts_with(c.name_start)) << name;
    // 36 generated characters and 4 for ".log": with "myreport_" the name is 9 + 36 + 4 = 49 long.
    EXPECT_EQ(name.size(), c.name_start.size() + 36 + 4) << name;
    EXPECT_TRUE(name.ends_with(".log")) << name;
    EXPECT_EQ(read_file(file), "body");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // A missing body makes an empty file and is no error.
  EXPECT_EQ(read_file(create_temp_text_file("e", std::nullopt).value()), "");
}

TEST_F(FileUtilityTest, RemovesGeneratedFilesButNotFolders) {
  // A file that is already gone counts as removed, so a cleanup can be repeated.
  EXPECT_TRUE(remove_generated_file(preferences, path("never-there.bin")).ok());
  std::filesystem::create_directory(temp / "folder");
  // A folder is not removed, even when empty.
  EXPECT_EQ(remove_generated_file(preferences, path("folder")).error(),
            "Failed to remove generated file: Is a directory (os error 21)");

  write_file(temp / "target.bin", "kept");
  std::filesystem::create_symlink(temp / "target.bin", temp / "link.bin");
  EXPECT_FALSE(remove_generated_file(preferences, path("link.bin")).ok()) << "the guard refuses every final link";
  // Neither the link nor the file behind it was removed through the link's path.
  EXPECT_EQ(read_file(temp / "target.bin"), "kept");
  ASSERT_TRUE(remove_generated_file(preferences, path("target.bin")).ok());
  EXPECT_FALSE(std::filesystem::exists(temp / "target.bin"));
}

// The step picks the wording and the clipboard's own message follows it. Text and HTML share the
// wording for access and differ only for the write.
TEST(ClipboardFailures, NameTheStepThatFailed) {
  using Step = qv::runtime::ClipboardFailure::Step;
  ScriptedClipboard clipboard;
  clipboard.failure = qv::runtime::ClipboardFailure{Step::access, "no display"};
  EXPECT_EQ(write_clipboard_text(clipboard, "x").error(), "Failed to access clipboard: no display");
  EXPECT_EQ(write_clipboard_html(clipboard, "<b>", "").error(), "Failed to access clipboard: no display");
  clipboard.failure = qv::runtime::ClipboardFailure{Step::write, "refused"};
  EXPECT_EQ(write_clipboard_text(clipboard, "x").error(), "Failed to write to clipboard: refused");
  EXPECT_EQ(write_clipboard_html(clipboard, "<b>", "").error(), "Failed to write HTML to clipboard: refused");
}

}  // namespace
}  // namespace qv::file_commands
