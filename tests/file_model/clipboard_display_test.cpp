// Runs under a virtual X display (xvfb-run) against the real GTK clipboard.
#include "file_model/clipboard_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

namespace file_commands {
namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  // gtk_init_check returns false instead of ending the process when no display opens, so the suite
  // fails with its own message.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  static GtkClipboard* clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  }
  static std::string pasted_text() {
    gchar* text = gtk_clipboard_wait_for_text(clipboard());
    std::string result = text ? text : "<none>";
    g_free(text);
    return result;
  }
  static std::string pasted_html() {
    GtkSelectionData* data =
        gtk_clipboard_wait_for_contents(clipboard(), gdk_atom_intern_static_string("text/html"));
    if (!data) return "<none>";
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::string result(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gtk_selection_data_free(data);
    return result;
  }
};

TEST_F(ClipboardTest, TextRoundTrip) {
  // 12 counts bytes, not characters: 1 for h, 2 for é, 3 for llo, 1 for the line feed and 5 for
  // world.
  EXPECT_EQ(write_clipboard_text("h\xC3\xA9llo\nworld").value(), 12u);
  EXPECT_EQ(pasted_text(), "h\xC3\xA9llo\nworld");
  EXPECT_EQ(pasted_html(), "<none>");
}

TEST_F(ClipboardTest, HtmlWithItsPlainAlternative) {
  const std::string html = "<b class=\"x\">bold</b>";
  EXPECT_EQ(write_clipboard_html(html, std::nullopt).value(), html.size());
  EXPECT_EQ(pasted_html(), html);
  // With no alternative given, the text is made from the HTML: each angle bracket becomes a space,
  // and tag names and quotes stay.
  EXPECT_EQ(pasted_text(), " b class=\"x\" bold /b ");

  EXPECT_EQ(write_clipboard_html(html, "plain").value(), html.size());
  EXPECT_EQ(pasted_text(), "plain");
  // An empty alternative counts as given, so no text is derived from the tags.
  EXPECT_EQ(write_clipboard_html(html, "").value(), html.size());
  EXPECT_EQ(pasted_text(), "");
}

TEST_F(ClipboardTest, TextOfExactlyTheCapIsAccepted) {
  EXPECT_EQ(write_clipboard_text(std::string(104'857'600, 'a')).value(), 104'857'600u);
}

// A command running on a worker thread while the main loop runs: the write is handed to it.
TEST_F(ClipboardTest, WriteFromAnotherThreadRunsOnTheMainLoop) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  qv::Result<uint64_t> written = qv::error("not run");
  std::thread worker([&] {
    // The quit is queued only after this call returns, so the loop is still running when the write
    // is handed over. The join then makes `written` readable here without a race.
    written = write_clipboard_text("from worker");
    g_main_context_invoke(
        nullptr, [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        }, loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(written.value(), 11u);
  EXPECT_EQ(pasted_text(), "from worker");
}

}  // namespace
}  // namespace file_commands
