// The preferences dialog in the real application under Xvfb: Apply writes the changed values to
// the preferences file, Cancel drops them (the theme stays as it was), and the index-cache section
// shows and clears the sidecars of opened logs.
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs during static initialization, so googletest knows the environment before the run starts and
// sets it up ahead of the first test. Googletest owns the object from then on; never delete it
// through this pointer.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Gives JavaScript source for the caller to embed, not an element. The id is pasted in unescaped,
// so it must hold no quotes. In the page the expression is null when nothing matches, hence the
// `!!` and `?.` around it.
std::string by_test_id(const std::string& id) { return "document.querySelector('[data-testid=\"" + id + "\"]')"; }

// Each test gets a fresh process and drives its dialog by evaluating JavaScript in the page, then
// checks both the page and the file on disk. Members initialize in declaration order: `app` must
// stay first, since the two fields after it use it.
class PreferencesDialog : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::filesystem::path prefs_file = app.home() / "prefs" / "preferences.qvpref";
  AppProcess* window = &app;  // the window the helpers below act in

  void SetUp() override { app.wait_for("return !!window.__quorvaneTest__;", 15000); }

  void open(const std::string& tab) {
    window->eval("window.__quorvaneTest__.controls.invoke('app.preferences', " + json(tab).dump() + "); return true;");
    // offsetParent is null for an element that is not displayed, so this waits until the tab is
    // showing, not merely present in the document.
    window->wait_for("return !!" + by_test_id("prefs-" + tab) + "?.offsetParent;", 10000);
  }
  void click(const std::string& test_id) {
    window->wait_for("return !!" + by_test_id(test_id) + ";", 10000);
    window->eval(by_test_id(test_id) + ".click(); return true;");
  }
  void type(const std::string& test_id, const std::string& text) {
    // Assigning `value` from a script fires no event, so the input event is sent by hand for the
    // page to notice the text. Unlike click(), this does not wait for the field; open its tab
    // first.
    window->eval("const e = " + by_test_id(test_id) + "; e.value = " + json(text).dump() +
                 "; e.dispatchEvent(new Event('input')); return true;");
  }
  // The label the selection `test_id` shows.
  static std::string selected(const std::string& test_id) {
    // Has no `return` or semicolon, so it can stand inside a comparison as well as in a statement
    // of its own.
    return by_test_id(test_id) + ".querySelector('.p-select-label').textContent.trim()";
  }
  // Picks `label` in the selection `test_id` as the pointer does (its options take the mouse-down).
  void choose(const std::string& test_id, const std::string& label) {
    click(test_id);
    const std::string option =
        "[...document.querySelectorAll('[role=option]')].find((o) => o.textContent.trim() === " + json(label).dump() +
        ")";
    window->wait_for("return !!" + option + ";", 10000);
    window->eval(option + ".dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;");
    window->wait_for("return " + selected(test_id) + " === " + json(label).dump() + ";", 10000);
  }
  void wait_closed() { window->wait_for(dialog_closed(".p-dialog:has([data-testid=prefs-apply])"), 10000); }
  bool dark() { return app.eval("return document.documentElement.classList.contains('dark-mode');").get<bool>(); }
  json stored_data() {
    std::ifstream in(prefs_file);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false).value("data", json::object());
  }
  // Waits for the debounced save to reach the file.
  json stored_data_when(const std::function<bool(const json&)>& done) {
    json data;
    // The predicate stores every read in `data`, so the caller gets the last one even when the ten
    // seconds run out. The timeout itself is not reported here, which is why tests check the
    // returned values again.
    eventually([&] { return done(data = stored_data()); }, 10s, 50ms);
    return data;
  }
  // Applies a report folder in the presentation tab and waits for it in the file: a save of the
  // page's changes that came after every earlier one.
  json store_a_later_change() {
    open("presentation");
    type("prefs-report-dir", "/srv/later");
    click("prefs-apply");
    wait_closed();
    return stored_data_when([](const json& d) { return d.value("reportDirectory", "") == "/srv/later"; });
  }
};

TEST_F(PreferencesDialog, ApplyStoresTheChangedValues) {
  // The final check for a light page proves something only if the page starts dark.
  ASSERT_TRUE(dark());
  open("presentation");
  choose("prefs-theme", "Light");
  // The surrounding spaces are deliberate: the file is expected to hold the path trimmed.
  type("prefs-report-dir", "  /srv/reports  ");
  EXPECT_TRUE(dark()) << "the theme waits for Apply";
  click("prefs-apply");
  wait_closed();
  const json data = stored_data_when([](const json& d) { return d.value("colorScheme", "") == "light"; });
  EXPECT_EQ(data.value("colorScheme", ""), "light");
  EXPECT_EQ(data.value("reportDirectory", ""), "/srv/reports");
  EXPECT_FALSE(dark());
}

TEST_F(PreferencesDialog, CancelKeepsTheOldTheme) {
  open("presentation");
  choose("prefs-theme", "Light");
  click("prefs-cancel");
  wait_closed();
  // Reopening shows that the dialog dropped its own pending choice too, not only that the page
  // kept its theme.
  open("presentation");
  EXPECT_EQ(app.eval("return " + selected("prefs-theme") + ";"), "Dark");
  click("prefs-cancel");
  wait_closed();
  // That nothing was saved cannot be waited for. Once this later value is in the file, a theme
  // wrongly saved by the cancelled dialog would be there as well.
  const json data = store_a_later_change();
  EXPECT_EQ(data.value("reportDirectory", ""), "/srv/later");
  // The default covers a file without the key, which counts as unchanged.
  EXPECT_NE(data.value("colorScheme", "dark"), "light");
  EXPECT_TRUE(dark());
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

// The application started twice by one user: what each window applies reaches the file, neither
// undoes the other's, and the next start reads both.
TEST_F(PreferencesDialog, TwoWindowsOfOneUserKeepEachOthersSettings) {
  // Started before the first window changes its theme, so a save of everything this process loaded
  // would put the old theme back.
  AppProcess second{Launch{QV_QUORVANE_BINARY, {}, std::string("-enable_test_mode"), app.home().path()}};
  second.wait_for("return !!window.__quorvaneTest__;", 15000);
  open("presentation");
  choose("prefs-theme", "Light");
  click("prefs-apply");
  wait_closed();
  // Makes sure the theme is on disk before the second window saves. The result is dropped because
  // the theme is checked again below.
  stored_data_when([](const json& d) { return d.value("colorScheme", "") == "light"; });

  // From here the helpers drive the second process; dark() would still ask the first.
  window = &second;
  open("presentation");
  type("prefs-report-dir", "/srv/second");
  click("prefs-apply");
  wait_closed();
  const json data = stored_data_when([](const json& d) { return d.value("reportDirectory", "") == "/srv/second"; });
  EXPECT_EQ(data.value("reportDirectory", ""), "/srv/second");
  EXPECT_EQ(data.value("colorScheme", ""), "light") << "the second window kept the first one's theme";

  // A process that took no part in the changes can know them only from what was stored. The final
  // false means the page is not in dark mode.
  AppProcess next{Launch{QV_QUORVANE_BINARY, {}, std::string("-enable_test_mode"), app.home().path()}};
  next.wait_for("return !!window.__quorvaneTest__;", 15000);
  EXPECT_EQ(next.eval("const p = window.__quorvaneTest__.preferences;"
                      "return [p.colorScheme.value, p.reportDirectory.value,"
                      "  document.documentElement.classList.contains('dark-mode')];"),
            json::array({"light", "/srv/second", false}));
}

TEST_F(PreferencesDialog, DiskSpillWithoutAFolderIsRefused) {
  open("buffering");
  app.eval("document.getElementById('prefs-spill').click(); return true;");
  click("prefs-apply");
  app.wait_for("return !!" + by_test_id("prefs-spill-error") + ";", 10000);
  // The Apply button still being in the document stands for the dialog being open.
  EXPECT_TRUE(app.eval("return !!" + by_test_id("prefs-apply") + ";").get<bool>()) << "the dialog stays open";
  click("prefs-cancel");
  wait_closed();
  // A later successful save shows that the refused setting did not slip into the file with it. A
  // missing key counts as off.
  const json data = store_a_later_change();
  EXPECT_EQ(data.value("reportDirectory", ""), "/srv/later");
  EXPECT_FALSE(data.value("spillEnabled", false));
}

TEST_F(PreferencesDialog, IndexCacheShowsAndClearsTheSidecarOfAnOpenedLog) {
  const std::filesystem::path log = app.home() / "service.log";
  {
    // The inner scope closes the stream, so all 1000 lines are flushed before the application
    // opens the log.
    std::ofstream out(log);
    for (int i = 0; i < 1000; ++i) out << "INFO request " << i << '\n';
  }
  app.eval("await window.__quorvaneTest__.fileSession.addWorkspaceRow(" + json(log.string()).dump() +
           "); return true;");
  const std::filesystem::path sidecars = app.home() / ".cache" / "qvindex";
  // The existence test must come first: is_empty throws on a missing path, and the folder may not
  // be there at the first poll.
  ASSERT_EVENTUALLY(std::filesystem::exists(sidecars) && !std::filesystem::is_empty(sidecars), 10s);
  open("buffering");
  app.wait_for("return " + by_test_id("prefs-cache-stats") + ".textContent.includes('1 file ·');", 10000);
  click("prefs-cache-clear");
  app.wait_for("return " + by_test_id("prefs-cache-clear") + ".textContent.includes('Cleared 1 file');", 10000);
  app.wait_for("return " + by_test_id("prefs-cache-stats") + ".textContent.includes('0 files');", 10000);
  // Checks the disk and not just the page's count. The folder itself must survive the clearing,
  // since is_empty would throw without it.
  EXPECT_TRUE(std::filesystem::is_empty(sidecars));
}

}  // namespace
}  // namespace qv::testing
