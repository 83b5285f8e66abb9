// The "MCP Server" preferences tab and the home screen's MCP button in the real window.
#include "support/window_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// Buttons are disabled while an action of the tab runs.
void click(AppProcess& app, const std::string& test_id) {
  // The test id goes into the attribute selector without quotes of its own, so it must be a plain
  // CSS identifier such as mcp-start.
  const std::string button = "document.querySelector('[data-testid=" + test_id + "]')";
  app.wait_for("return " + button + " !== null && !" + button + ".disabled;", 30000);
  app.eval(button + ".click(); return true;");
}

std::string banner_reads(const std::string& text) {
  // json(text).dump() yields a quoted and escaped JavaScript string. A banner that is not in the
  // page yet reads as empty text, so the wait goes on instead of throwing.
  return "return (document.querySelector('[data-testid=mcp-banner]')?.textContent ?? '').includes(" +
         json(text).dump() + ");";
}

json status(AppProcess& app) {
  // The tool wraps the command's JSON as text in its first content item, hence the second parse.
  const json result = app.call_tool("invoke", {{"command", "mcp_status"}, {"args", json::object()}});
  return json::parse(result["content"][0]["text"].get<std::string>());
}

TEST(McpServerTabE2E, StartsRestartsAndStopsTheServerAndTheHomeButtonFollows) {
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  app.wait_for("return document.querySelector('.mcp-indicator') !== null;", 20000);
  EXPECT_EQ(app.eval("return document.querySelector('.mcp-indicator').textContent.trim();"), "MCP: off");

  app.eval("document.querySelector('.mcp-indicator').click(); return true;");
  app.wait_for(banner_reads("MCP server stopped"), 30000);
  EXPECT_EQ(app.eval("return document.querySelector('[data-testid=mcp-token]').value;"), "(server not running)");

  const uint16_t first = free_port_pair();
  app.tool_json("control_invoke", {{"id", "mcpServer.port"}, {"args", first}});
  click(app, "mcp-start");
  app.wait_for(banner_reads(fmt::format("running on port {} — 0 clients connected", first)), 30000);
  EXPECT_EQ(status(app)["port"], first);
  app.wait_for("return document.querySelector('.mcp-indicator').textContent.trim() === 'MCP: on';", 30000);
  EXPECT_EQ(app.eval("return document.querySelector('[data-testid=mcp-snippets]') !== null;"), true);

  // The new port is set while the server still runs on the first one; the restart is what moves
  // it.
  const uint16_t second = free_port_pair();
  app.tool_json("control_invoke", {{"id", "mcpServer.port"}, {"args", second}});
  click(app, "mcp-restart");
  // The text names the second port, so a banner left from the first start does not end the wait
  // early.
  app.wait_for(banner_reads(fmt::format("running on port {}", second)), 30000);
  EXPECT_EQ(status(app)["port"], second);

  click(app, "mcp-stop");
  app.wait_for(banner_reads("MCP server stopped"), 30000);
  // Comparing the whole object also shows that a stopped server reports no port.
  EXPECT_EQ(status(app), json({{"running", false}}));
  app.wait_for("return document.querySelector('.mcp-indicator').textContent.trim() === 'MCP: off';", 30000);
  EXPECT_EQ(app.tool_json("errors"), json::array());
}

}  // namespace
}  // namespace qv::testing
