// The window host inside the real executable: the page's own calls reach the dispatcher.
#include "support/window_harness.h"

#include <gtest/gtest.h>

namespace qv::testing {
namespace {

using json = nlohmann::json;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::string page_call(const std::string& name) {
  return "return await window.__QV_INTERNALS__.invoke(" + json(name).dump() +
         ", {}).then((ok) => ({ok}), (error) => ({error}));";
}

TEST(QuorvaneWindow, PageCallsResolveOrRejectWithTheDispatchersText) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  const json config = app.eval(page_call("get_launch_config"));
  EXPECT_EQ(config["ok"]["mode"], "normal") << config;
  EXPECT_EQ(app.eval(page_call("x")), (json{{"error", "Command x not found"}}));
  EXPECT_EQ(app.eval(page_call("app.version")), (json{{"ok", "2.0.2"}}));
  EXPECT_EQ(app.eval("return document.title;"), "Quorvane");
}

}  // namespace
}  // namespace qv::testing
