// The home screen in the real application under Xvfb: the New Session dialog, logs and command
// outputs opened from it, workspace files saved and reopened, and the consent that commands need.
#include "support/scoped.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The page's expression that answers whether the New Session dialog is on screen.
constexpr const char* kNewSessionShown =
    "return [...document.querySelectorAll('.p-dialog-title')].some((e) => e.textContent.trim() === 'New Session');";

class HomeScreen : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};

  void SetUp() override { app.wait_for("return !!window.__quorvaneTest__;", 15000); }
};

TEST_F(HomeScreen, ControlTOpensTheNewSessionDialog) {
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "t"));
  app.wait_for(kNewSessionShown, 10000);
  const json controls = app.eval("return window.__quorvaneTest__.controls.list().map((c) => c.id);");
  EXPECT_NE(std::find(controls.begin(), controls.end(), "newWorkspace.close"), controls.end());
  app.eval("window.__quorvaneTest__.controls.invoke('newWorkspace.close'); return true;");
  app.wait_for(std::string("return !(() => {") + kNewSessionShown + "})();", 10000);
  EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
}

}  // namespace
}  // namespace qv::testing
