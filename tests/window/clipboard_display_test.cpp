// Runs under a virtual X display (xvfb-run) against the real GTK clipboard.
#include "file_model/clipboard_commands.h"
#include "file_model/open_sources.h"
#include "window/gtk_clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

namespace qv::file_commands {
namespace {

// The clipboard belongs to the display and outlives each test's SystemClipboard, so every test
// writes its own content before it reads. Reading goes through GTK directly, which checks what
// another application would be offered.
class ClipboardTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. Unlike gtk_init, gtk_init_check returns false without
  // a display and doesn't end the process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  qv::window::SystemClipboard system;

  static GtkClipboard* clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  }
  static std::string pasted_text() {
    gchar* text = gtk_clipboard_wait_for_text(clipboard());
    // The marker keeps "no text offered" apart from an empty text, which one test expects. The
    // string from GTK is the caller's to free, and g_free accepts null.
    std::string result = text ? text : "<none>";
    g_free(text);
    return result;
  }
  static std::string pasted_html() {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard(), gdk_atom_intern_static_string("text/html"));
    if (!data) return "<none>";
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    // Copies by explicit length, and before the free below, because the bytes belong to data.
    std::string result(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gtk_selection_data_free(data);
    return result;
  }
};

TEST_F(ClipboardTest, TextRoundTrip) {
  // The count is in bytes: é takes two, so 1 + 2 + 3 + 1 + 5 = 12.
  EXPECT_EQ(write_clipboard_text(system, "h\xC3\xA9llo\nworld").value(), 12u);
  EXPECT_EQ(pasted_text(), "h\xC3\xA9llo\nworld");
  EXPECT_EQ(pasted_html(), "<none>");
}

TEST_F(ClipboardTest, HtmlWithItsPlainAlternative) {
  const std::string html = "<b class=\"x\">bold</b>";
  EXPECT_EQ(write_clipboard_html(system, html, std::nullopt).value(), html.size());
  EXPECT_EQ(pasted_html(), html);
  // Without a given alternative, the plain text is the HTML with each angle bracket replaced by a
  // space; tag names and attributes stay.
  EXPECT_EQ(pasted_text(), " b class=\"x\" bold /b ");

  EXPECT_EQ(write_clipboard_html(system, html, "plain").value(), html.size());
  EXPECT_EQ(pasted_text(), "plain");
  // An empty alternative counts as given, so no text is derived from the HTML.
  EXPECT_EQ(write_clipboard_html(system, html, "").value(), html.size());
  EXPECT_EQ(pasted_text(), "");
}

TEST_F(ClipboardTest, TextOfExactlyTheCapIsAccepted) {
  // NOLINTNEXTLINE(bugprone-string-constructor): the cap itself, 100 MiB, is the length under test
  EXPECT_EQ(write_clipboard_text(system, std::string(104'857'600, 'a')).value(), 104'857'600u);
}

TEST_F(ClipboardTest, CopiesACharacterExactSelectionOfLines) {
  const auto session = qv::file_model::make_session();
  qv::file_model::testing::open_text(session, "f", "0\n1\n2\n3\n4\nabcdefg\nghi\njklmn\n\xF0\x9F\x98\x80xyz\n");
  // Lines count from 0 and the end character is exclusive: 2 to 5 of "abcdefg" is "cde".
  // Characters are UTF-16 units, so the emoji fills 0 and 1; a range of 1 to 3 starts inside it,
  // drops the half and copies "x". Reversed ranges copy nothing.
  const struct {
    uint64_t start_line, end_line;
    uint32_t start_char, end_char;
    const char* copied;
  } cases[] = {
      {5, 5, 2, 5, "cde"},
      {5, 5, 2, 0, ""},
      {5, 5, 5, 2, ""},
      {6, 7, 2, 3, "i\njkl"},
      {5, 7, 2, 3, "cdefg\nghi\njkl"},
      {8, 8, 1, 3, "x"},
      {8, 20, 1, 3, "xyz"},  // fewer lines than asked: the last is not cut
      {7, 6, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto copied =
        copy_lines_to_clipboard(system, session, "f", c.start_line, c.end_line, c.start_char, c.end_char);
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(*copied, std::string(c.copied).size());
    EXPECT_EQ(pasted_text(), c.copied) << c.start_line << "-" << c.end_line;
  }
  // A known text goes in first, to show that the failed copy below leaves the clipboard untouched.
  ASSERT_TRUE(write_clipboard_text(system, "kept").ok());
  EXPECT_EQ(copy_lines_to_clipboard(system, session, "nope", 0, 0, 0, 1).error(), "File not found in session: nope");
  EXPECT_EQ(pasted_text(), "kept");
}

// A command running on a worker thread while the main loop runs: the write is handed to it.
TEST_F(ClipboardTest, WriteFromAnotherThreadRunsOnTheMainLoop) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Starts as an error, so the check at the end can pass only if the worker stored a result.
  qv::Result<uint64_t> written = qv::error("not run");
  std::thread worker([&] {
    written = write_clipboard_text(system, "from worker");
    // Quitting is requested only after the write has returned, so the loop keeps running for as
    // long as the write needs it.
    g_main_context_invoke(
        nullptr,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  // Joining before written is read makes the worker's result visible here, and the loop is
  // released only once the worker has finished with it.
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(written.value(), 11u);
  EXPECT_EQ(pasted_text(), "from worker");
}

}  // namespace
}  // namespace qv::file_commands
