// The help window and the About dialog in the real application under Xvfb: the help opened from
// the home screen, searched across every chapter and closed with Escape; the static export
// written through the core and opened in a window of its own; their web and mail links, which
// open in the desktop's programs.
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// Registered during static initialisation so that the virtual display is up before the first test
// starts the application; GoogleTest owns the environment from here on.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Makes a recorder the desktop's browser and mail program for a process with this home: each
// address it is handed goes on a line of the file it answers.
std::filesystem::path record_opened_addresses(const std::filesystem::path& home) {
  std::filesystem::path record = home / "opened.txt";
  const std::filesystem::path script = home / "record-address.sh";
  // The script appends, so the record keeps each address in the order of opening, duplicates
  // included. The file itself appears only with the first address.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  // Gives the script its execute permission, without which the desktop entry could not start it.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home / ".local" / "applications");
  // The desktop replaces %u with a single address, which reaches the script as $1.
  std::ofstream(home / ".local" / "applications" / "qv-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
  // The folder .config is not created here, unlike .local/applications, so it must already exist
  // under this home or the file is not written.
  std::ofstream(home / ".config" / "mimeapps.list") << "[Default Applications]\n"
                                                       "x-scheme-handler/http=qv-recorder.desktop\n"
                                                       "x-scheme-handler/https=qv-recorder.desktop\n"
                                                       "x-scheme-handler/mailto=qv-recorder.desktop\n";
  return record;
}

// The file's text once it holds `lines` lines, or as it is after ten seconds.
std::string text_with_lines(const std::filesystem::path& file, size_t lines) {
  std::string text;
  eventually(
      [&] {
        // Counts line ends, so a line still being written does not count. The outcome of the wait
        // is not passed on: after a timeout the caller compares whatever text there is, and its
        // failure shows it.
        text = read_file(file);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  return text;
}

// A whole script for eval and wait_for, while kSearchField below is only an expression to be built
// into one.
constexpr const char* kHelpShown = "return !!document.querySelector('.help-docs-dialog');";
constexpr const char* kSearchField = "document.querySelector('.help-docs-search')";

// Starts a fresh application for each test, as app is a member and is built before SetUp runs. The
// helpers drive the page through scripts, or through real pointer events where the test is about
// what a user's click does.
class HelpWindow : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};

  void SetUp() override { app.wait_for("return !!window.__quorvaneTest__;", 15000); }

  void open_help_from_home() {
    app.eval(
        "[...document.querySelectorAll('.nav-button')].find((b) => b.textContent.trim() === 'Help').click();"
        "return true;");
    app.wait_for(kHelpShown, 10000);
  }
  void search(const std::string& text) {
    // Setting a value from a script fires no event, so the input event is sent by hand for the
    // page to notice the new text. Dumping the text as JSON quotes it for the script.
    app.eval(std::string("const f = ") + kSearchField + "; f.value = " + json(text).dump() +
             "; f.dispatchEvent(new Event('input')); return true;");
  }
  // Clicks the middle of the element the script names, with the real pointer.
  void click(const std::string& element) {
    // An element can exist before it is laid out; a width above 0 shows that there is something to
    // click.
    app.wait_for("const e = " + element + "; return !!e && e.getBoundingClientRect().width > 0;", 10000);
    // Scrolls the element into view and waits for a frame, so that the rectangle is measured in
    // its final place. The pointer needs window coordinates, hence the height of whatever the
    // window draws above the page is added: with a top of 300, a height of 20 and 40 pixels above
    // the page, y is 300 + 10 + 40 = 350.
    const json at = app.eval("const e = " + element +
                             "; e.scrollIntoView({ block: 'center' });"
                             "await new Promise((r) => requestAnimationFrame(r));"
                             "const r = e.getBoundingClientRect();"
                             "return [Math.round(r.left + r.width / 2),"
                             " Math.round(r.top + r.height / 2 + window.outerHeight - window.innerHeight)];");
    ASSERT_TRUE(click_in_window("Quorvane", at[0].get<int>(), at[1].get<int>()));
  }
  // The chapter titles of the hits, in order.
  json hit_chapters() {
    // Waits for the count, which shows that the results are drawn. A title such as "Features ›
    // Workspaces" is then cut to its chapter, "Features".
    app.wait_for("return !!document.querySelector('.help-docs-count');", 5000);
    return app.eval(
        "return [...document.querySelectorAll('.help-docs-hit-title')].map((e) => e.textContent.split(' › "
        "')[0].trim());");
  }
};

TEST_F(HelpWindow, OpensFromTheHomeScreenFindsEveryChapterAndClosesWithEscape) {
  open_help_from_home();
  EXPECT_EQ(
      app.eval("return [...document.querySelectorAll('.help-docs-chapter-btn')].map((b) => b.textContent.trim());"),
      json::parse(R"(["1. Quick Start", "2. Features", "3. Reference", "4. Regex Reference",
                            "5. LLM / AI Prompts", "6. Images Index"])"));
  EXPECT_EQ(app.eval("return document.activeElement === " + std::string(kSearchField) + ";"), true);

  const std::pair<const char*, const char*> terms[] = {
      {"Create Session", "Quick Start"}, {"spill threshold", "Features"},       {"HGT_QV_CACHE_MAX_BYTES", "Reference"},
      {"possessive", "Regex Reference"}, {"list_sessions", "LLM / AI Prompts"},
  };
  for (const auto& [term, chapter] : terms) {
    search(term);
    const json chapters = hit_chapters();
    // Here the chapter may stand anywhere among the hits. The wait after Enter is stricter, as it
    // needs the first hit to lie in that chapter.
    EXPECT_NE(std::find(chapters.begin(), chapters.end(), chapter), chapters.end()) << term << ": " << chapters;
    // Enter opens the first hit, whose page then shows the term highlighted.
    ASSERT_TRUE(press_key_in_window("Quorvane", "", "Return"));
    app.wait_for("return document.querySelector('.help-docs-chapter-title').textContent.includes(" +
                     json(chapter).dump() + ") && !!document.querySelector('article mark.help-search-mark');",
                 5000);
  }

  // Heading ids that are also document property names survive sanitising, so the contents work.
  search("");
  app.eval(
      "[...document.querySelectorAll('.help-docs-chapter-btn')].find((b) => b.textContent.includes('Regex Reference'))"
      ".click(); return true;");
  app.wait_for("return !!document.querySelector('article h2#anchors');", 5000);
  // Gathers the sources of the images that do not come from the qv: scheme; the list has to be
  // empty.
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('article img')].filter((i) => !i.src.startsWith('qv:'))"
                     ".map((i) => i.getAttribute('src'));"),
            json::array());

  search("marker");
  // Escape works in two steps: with text in the field it clears the search and brings the contents
  // back, and only with an empty field does it close the help.
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Escape"));
  app.wait_for(std::string("return ") + kSearchField + ".value === '' && !!document.querySelector('.help-docs-tree');",
               5000);
  EXPECT_EQ(app.eval(kHelpShown), true) << "the first Escape only clears the search";
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Escape"));
  app.wait_for(dialog_closed(".help-docs-dialog"), 5000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

TEST_F(HelpWindow, TheFirstClickOnAHitBringsItsSectionToTheTopOnceTheImagesAboveItHaveLoaded) {
  open_help_from_home();
  search("Workspaces");
  app.wait_for(
      "return [...document.querySelectorAll('.help-docs-hit-title')].some((t) => t.textContent.trim() === "
      "'Features › Workspaces');",
      5000);
  app.eval(
      "[...document.querySelectorAll('.help-docs-hit')].find((b) => b.querySelector('.help-docs-hit-title')"
      ".textContent.trim() === 'Features › Workspaces').click(); return true;");
  // An image that loads late above the heading would push it down again, so the position counts
  // only once the images are complete. The 2 pixels leave room for rounding.
  app.wait_for(
      "const a = document.querySelector('article.help-doc-content'); const h = a.querySelector('h2#workspaces');"
      "return !!h && [...a.querySelectorAll('img')].every((i) => i.complete) &&"
      "  Math.abs(h.getBoundingClientRect().top - a.getBoundingClientRect().top) < 2;",
      10000);
}

// Runs the static-page viewer on `page` and answers what its probe found, or null.
json probe_static_page(const std::filesystem::path& page, const std::string& probe) {
  // The page and the probe are wrapped in single quotes for the shell, so neither may contain one;
  // that is why the probe below uses double quotes throughout. A space in the path, as in
  // "exported help", is fine.
  const std::string command = std::string("'") + QV_STATIC_PAGE_VIEWER + "' '" + page.string() + "' '" + probe + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return nullptr;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Waits for the viewer to end. Its output counts only with status 0, so a viewer that failed
  // gives null, whatever it printed.
  const int status = ::pclose(pipe);
  return status == 0 ? json::parse(out, nullptr, false) : json(nullptr);
}

TEST_F(HelpWindow, ExportWritesTheSiteThatOpensInAWindowOfItsOwn) {
  const std::filesystem::path folder = app.home() / "exported help";
  app.eval("window.__quorvaneTest__.controls.invoke('app.help'); return true;");
  app.wait_for(kHelpShown, 10000);
  // The answer for the folder dialog is left before the click that opens the dialog, since no one
  // is there to choose a folder.
  app.tool_json("dialog_answer", {{"paths", json::array({folder.string()})}});
  app.eval(
      "[...document.querySelectorAll('.help-docs-dialog button')].find((b) => b.textContent.includes('Export HTML'))"
      ".click(); return true;");
  app.wait_for(
      "return [...document.querySelectorAll('.p-toast-summary')].some((e) => e.textContent === 'Help HTML exported');",
      20000);

  for (const char* page : {"index.html", "toc.html", "assets/help.css", "chapters/quick-start.html",
                           "chapters/features.html", "chapters/reference.html", "chapters/regex-reference.html",
                           "chapters/llm-prompts.html", "chapters/images-index.html"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / page)) << page;
  }
  size_t shipped = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_HELP_SCREENSHOTS_DIR)) {
    if (entry.path().extension() != ".png") continue;
    ++shipped;
    EXPECT_EQ(read_file(folder / "assets" / entry.path().filename()), read_file(entry.path())) << entry.path();
  }
  // With an empty screenshot folder the loop above would pass without comparing anything.
  EXPECT_GT(shipped, 0u);

  // The probe gives null until both frames are there and the images are complete. An image that
  // failed to load also counts as complete, but has a natural width of 0, which is what
  // imagesLoaded tells apart.
  const json page = probe_static_page(
      folder / "index.html",
      "(() => { const doc = frames.help_doc.document; const toc = frames.help_toc.document;"
      " const title = doc.querySelector(\".help-docs-chapter-title\");"
      " const images = [...doc.querySelectorAll(\"article img\")];"
      " if (!title || !toc.querySelector(\"a.help-docs-nav-chapter-btn\") || images.length === 0"
      "     || !images.every((i) => i.complete)) return null;"
      " return { title: title.textContent, chapters: toc.querySelectorAll(\"a.help-docs-nav-chapter-btn\").length,"
      "   imagesLoaded: images.every((i) => i.naturalWidth > 0) }; })()");
  EXPECT_EQ(page, json::parse(R"({"title": "1. Quick Start", "chapters": 6, "imagesLoaded": true})"));
}

TEST_F(HelpWindow, AboutShowsTheVersion) {
  app.eval("window.__quorvaneTest__.controls.invoke('app.about'); return true;");
  // The version is spelled out here, so this text has to change together with the one in the
  // dialog.
  app.wait_for(
      "const v = document.querySelector('[data-testid=\"about-version\"]');"
      "return !!v && v.textContent.trim() === 'Version 2.0.2';",
      10000);
}

TEST_F(HelpWindow, WebAndMailLinksOpenInTheDesktopsProgramsWhileTheWindowKeepsItsPage) {
  // The home belongs to the running application, so the recorder is set up after the launch, but
  // before the first click on a link.
  const std::filesystem::path opened = record_opened_addresses(app.home().path());
  app.eval("window.__quorvaneTest__.controls.invoke('app.about'); return true;");
  click("document.querySelector('.p-dialog a[href^=\"https://harrowgate\"]')");
  EXPECT_EQ(text_with_lines(opened, 1), "https://harrowgate.example/\n");
  click("document.querySelector('.p-dialog a[href^=\"mailto:\"]')");
  // Each check compares the whole record and not just its last line, so an address opened twice or
  // in the wrong order fails too.
  EXPECT_EQ(text_with_lines(opened, 2), "https://harrowgate.example/\nmailto:support@harrowgate.example\n");

  app.eval("document.querySelector('.p-dialog-close-button').click(); return true;");
  app.wait_for("return !document.querySelector('.p-dialog');", 5000);
  open_help_from_home();
  app.eval(
      "[...document.querySelectorAll('.help-docs-chapter-btn')].find((b) => b.textContent.includes('Regex "
      "Reference')).click(); return true;");
  click("document.querySelector('.help-doc-content a.help-external-link[href*=\"re2\"]')");
  EXPECT_EQ(text_with_lines(opened, 3),
            "https://harrowgate.example/\nmailto:support@harrowgate.example\n"
            "https://github.com/google/re2/wiki/Syntax\n");

  // A page cannot send the user out by itself: only the user's clicks open anything. (The bridge's
  // own scripts count as the user's, so the page's try waits until that has passed.)
  app.eval(
      "setTimeout(() => { window.open('https://example.invalid/', '_blank', 'noopener');"
      " location.href = 'https://example.invalid/'; window.qvPageTried = true; }, 1500); return true;");
  app.wait_for("return window.qvPageTried === true;", 10000);
  // What the page's try opened would be opened before what a later click opens.
  click("document.querySelector('.help-doc-content a.help-external-link[href*=\"re2\"]')");
  // Had the page's own try opened its address, that would take the fourth line and the comparison
  // would fail.
  EXPECT_EQ(text_with_lines(opened, 4),
            "https://harrowgate.example/\nmailto:support@harrowgate.example\n"
            "https://github.com/google/re2/wiki/Syntax\nhttps://github.com/google/re2/wiki/Syntax\n");
  // The assignment to location.href must not have led the window away from its page either.
  EXPECT_EQ(app.eval("return location.href;"), "qv://localhost/index.html");
  EXPECT_EQ(app.eval("return !!document.querySelector('.help-docs-dialog');"), true);
}

}  // namespace
}  // namespace qv::testing
