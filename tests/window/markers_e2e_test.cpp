// Markers in the real application under Xvfb: a marker added from the viewer's menu opens the
// marker table with its description field ready for the keys the user types next.
#include "support/analysis_tab.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class Markers : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;

  void SetUp() override {
    const std::string path = (app.home().path() / "service.log").string();
    {
      std::ofstream out(path);
      for (int i = 0; i < 200; ++i) out << "request " << i << " took " << (i * 7) % 90 << " ms\n";
    }
    session = open_log_tab(app, path);
  }
};

TEST_F(Markers, TheDescriptionOfANewMarkerTakesTheKeysTypedNext) {
  invoke_control(app, "analysis.viewerMenuEntry", {{"label", "Add Marker"}, {"line", 4}});
  app.wait_for("return document.querySelector('.marker-table')?.textContent.includes('Line 5');", 10000);
  // The dialog places the focus once its opening animation has ended.
  app.wait_for("return !document.querySelector('.p-dialog-enter-active');", 5000);

  for (const char* key : {"s", "l", "o", "w"}) ASSERT_TRUE(press_key_in_window("Quorvane", "", key));
  ASSERT_TRUE(press_key_in_window("Quorvane", "", "Return"));
  app.wait_for("return (await window.__quorvaneTest__.invoke('ra_get_markers', { sessionId: " + json(session).dump() +
                   " }))[0]?.description === 'slow';",
               5000);
  EXPECT_EQ(app.eval("return document.querySelector('.marker-table tbody')?.textContent.includes('slow');"), true);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
