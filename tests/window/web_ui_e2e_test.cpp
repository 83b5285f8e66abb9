// The real application under Xvfb, driven through its test-mode bridge: the home screen, a log
// file opened with its index progress reaching the page, and a clean close.
#include "support/scoped.h"
#include "support/screenshot_image.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Registered during static initialization, so the display is up before the first fixture starts
// its application.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A process per test matters here: one test closes the application, and another expects its file
// to be the sole one in the workspace.
class WebUi : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};

  // The tests reach the stores through this object, so none may begin before the page has set it.
  void SetUp() override { app.wait_for("return !!window.__quorvaneTest__;", 15000); }
};

TEST_F(WebUi, HomeScreenShowsItsElementsInTheDarkScheme) {
  // Visible text is told by offsetParent, which is null for elements that are not rendered. Points
  // are multiplied by devicePixelRatio because the screenshot is read in device pixels. The ring
  // is sampled a tenth of the width in from the left at half height: a logo 200 wide starting at
  // 40 is read at x = 60 when the ratio is 1.
  const json page = app.eval(
      "const text = (sel) => [...document.querySelectorAll(sel)].filter((e) => e.offsetParent !== null)"
      "  .map((e) => e.textContent.trim());"
      "const box = (sel) => { const r = document.querySelector(sel).getBoundingClientRect();"
      "  return { x: Math.round((r.left + r.width / 2) * devicePixelRatio),"
      "           y: Math.round((r.top + r.height / 2) * devicePixelRatio) }; };"
      "return { dark: document.documentElement.classList.contains('dark-mode'),"
      "  scheme: document.documentElement.dataset.colorScheme, tabs: text('[role=tab]'),"
      "  brand: text('.brand-name'), nav: text('.nav-button'), errors: window.__quorvaneErrors.length,"
      "  logoRing: (() => { const r = document.querySelector('.logo-dark').getBoundingClientRect();"
      "     return { x: Math.round((r.left + r.width * 0.1) * devicePixelRatio),"
      "              y: Math.round((r.top + r.height / 2) * devicePixelRatio) }; })(),"
      "  lightLogoShown: document.querySelector('.logo-light').offsetParent !== null,"
      "  navPoint: box('.home-nav'), dpr: devicePixelRatio };");
  EXPECT_TRUE(page["dark"].get<bool>());
  EXPECT_EQ(page["scheme"], "dark");
  EXPECT_EQ(page["tabs"], json::array({"Home"}));
  EXPECT_EQ(page["brand"], json::array({"Quorvane"}));
  EXPECT_EQ(page["nav"], json::parse(R"(["Help", "Preferences", "About", "MCP: off", "Notifications"])"));
  // The light logo must be in the page but not rendered; were it absent, the script above would
  // throw on the null element.
  EXPECT_FALSE(page["lightLogoShown"].get<bool>());
  EXPECT_EQ(page["errors"], 0);

  const json shot = app.tool_json("screenshot");
  const Image image = decode_png(shot["png"].get<std::string>());
  // Fatal, because the pixel reads below need a decoded image.
  ASSERT_GT(image.width, 0) << "the screenshot is not a PNG";
  // Compares the size held in the PNG itself with the size the tool reports.
  EXPECT_EQ(image.width, shot["width"].get<int>());
  // The navigation column is a dark panel and the dark logo's ring is drawn in coral.
  EXPECT_EQ(image.hex_at(page["navPoint"]["x"], page["navPoint"]["y"]), "#16213e");
  EXPECT_EQ(image.hex_at(page["logoRing"]["x"], page["logoRing"]["y"]), "#e94560");
}

// The interface's typeface is not shipped: the page names Inter first and falls back to the
// system's interface font; the only faces it brings are the icon font and JetBrains Mono.
TEST_F(WebUi, TheInterfaceFontFallsBackToTheSystemsWhereInterIsNotInstalled) {
  // The computed font-family is the declared list, not the font finally chosen, so the result does
  // not depend on the fonts installed. Quotes are stripped, and a Set joins the several faces of
  // one family into one name.
  const json page = app.eval(
      "return { root: getComputedStyle(document.documentElement).fontFamily,"
      "  faces: [...new Set([...document.fonts].map((f) => f.family.replace(/[\"']/g, '')))].sort() };");
  EXPECT_EQ(page["root"], "Inter, system-ui, Avenir, Helvetica, Arial, sans-serif");
  EXPECT_EQ(page["faces"], json::array({"JetBrains Mono", "primeicons"}));
}

TEST_F(WebUi, OpeningALogFileShowsIndexProgressAndEntersTheFileSessionStore) {
  const std::string path = (app.home().path() / "generated.log").string();
  // Long enough that progress is expected while the file is indexed; the test fails if no progress
  // event is seen.
  constexpr int kLines = 200000;
  {
    // The block closes the file, so the size taken next covers all of the lines.
    std::ofstream out(path);
    for (int i = 0; i < kLines; ++i)
      out << "2026-01-01T00:00:00 INFO request " << i << " served in " << i % 97 << " ms\n";
  }
  const auto size = std::filesystem::file_size(path);
  // The listener is in place before the file is added, or early events would be missed. It records
  // the store's progress rather than the event's payload, which shows that the event has reached
  // the store. The record is copied by spreading, so later updates cannot alter what was seen.
  const json opened = app.eval(
      "const store = window.__quorvaneTest__.fileSession;"
      "const seen = [];"
      "const stop = await window.__QV_INTERNALS__.listen('file://index-progress',"
      "  () => seen.push(store.indexProgress.value && { ...store.indexProgress.value }));"
      "await store.addWorkspaceRow(" +
      json(path).dump() +
      ");"
      "await stop();"
      "const entry = store.workspaceFiles.value[0];"
      "return { seen, count: store.workspaceFiles.value.length, metadata: entry.metadata,"
      "  lineLengths: entry.lineLengths.length, active: store.activeFileId.value === entry.fileId,"
      "  current: store.currentFile.value, sessionId: entry.sessionId,"
      "  progressAfter: store.indexProgress.value };");
  // Fatal, because back() must not be called on an empty array.
  ASSERT_FALSE(opened["seen"].empty());
  const json last = opened["seen"].back();
  // The listener also records a null when the store holds no progress, so the last entry is
  // checked before its fields are read.
  ASSERT_TRUE(last.is_object()) << opened["seen"].dump();
  EXPECT_EQ(last["bytesTotal"], size);
  EXPECT_EQ(last["fraction"], 1);
  EXPECT_EQ(last["fileId"], opened["metadata"]["fileId"]);
  EXPECT_TRUE(opened["progressAfter"].is_null()) << "index-ready clears the progress record";

  EXPECT_EQ(opened["count"], 1);
  EXPECT_EQ(opened["metadata"]["filePath"], path);
  // The last line ends in a newline too, and that must not count as a further, empty line.
  EXPECT_EQ(opened["metadata"]["lineCount"], kLines);
  EXPECT_EQ(opened["metadata"]["fileSize"], size);
  EXPECT_EQ(opened["lineLengths"], kLines);
  EXPECT_TRUE(opened["active"].get<bool>());
  EXPECT_EQ(opened["current"], opened["metadata"]);
  EXPECT_TRUE(opened["sessionId"].is_string());
}

// The page's lengths cross in a compact form of their own; each must arrive as the command
// get_line_lengths answers it: short lines with a few long ones, and lines all of 255 or more.
TEST_F(WebUi, TheStoresLineLengthsAreThoseOfTheLengthsCommand) {
  // The lengths lie on both sides of what one byte holds (254, 255, 256) and of what two bytes
  // hold (65,535 and 65,536). The zeros are empty lines.
  const std::vector<std::vector<std::size_t>> files = {
      {0, 1, 254, 255, 256, 65'535, 65'536, 70'000, 0, 3, 9, 80, 120, 7, 0, 12, 200, 140, 1, 2},
      {255, 300, 65'535, 70'000, 4'000}};
  for (std::size_t f = 0; f < files.size(); ++f) {
    // The index in the name keeps the paths apart: both files are opened in the same store, and
    // the entry is found by its fileId.
    const std::string path = (app.home().path() / ("lengths" + std::to_string(f) + ".log")).string();
    {
      std::ofstream out(path, std::ios::binary);
      for (std::size_t i = 0; i < files[f].size(); ++i) out << std::string(files[f][i], 'x') << (i % 3 ? "\n" : "\r\n");
    }
    // Spreading makes a plain array of the store's lengths, which then crosses as a JSON list like
    // the command's answer.
    const json lengths = app.eval(
        "const store = window.__quorvaneTest__.fileSession;"
        "const fileId = await store.addWorkspaceRow(" +
        json(path).dump() +
        ");"
        "const entry = store.workspaceFiles.value.find((e) => e.fileId === fileId);"
        "return { page: [...entry.lineLengths],"
        "  command: await window.__QV_INTERNALS__.invoke('get_line_lengths', { fileId }) };");
    // The page is compared with the command, not with the lengths written, so the test does not
    // settle how line endings are counted. The number of lines is checked against the file on its
    // own.
    EXPECT_EQ(lengths["page"], lengths["command"]) << path;
    EXPECT_EQ(lengths["page"].size(), files[f].size()) << path;
  }
}

TEST_F(WebUi, ACleanCloseWritesThePreferencesAndExitsWithZero) {
  // The script asks for no save, so the close itself has to get the new size to disk. The path is
  // taken now because the page is gone after the exit.
  const json prefs = app.eval(
      "const p = window.__quorvaneTest__.preferences;"
      "p.setViewFontSize(17);"
      "return { path: p.prefsPath.value };");
  const std::string prefs_path = prefs["path"].get<std::string>();
  ASSERT_FALSE(prefs_path.empty());
  ASSERT_TRUE(request_window_close("Quorvane"));
  // The file is read only after the process has ended, when nothing can still be writing it.
  ASSERT_EQ(app.wait_exit(10s), 0) << app.stderr_text();
  const json stored = json::parse(read_file(prefs_path));
  // 17 is the value set above, while the colour scheme was not touched by this test and must be
  // written all the same.
  EXPECT_EQ(stored["data"]["viewFontSize"], 17);
  EXPECT_EQ(stored["data"]["colorScheme"], "dark");
}

}  // namespace
}  // namespace qv::testing
