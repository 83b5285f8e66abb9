// The Ollama Chat dialog in the real window against a model server of our own on loopback: the
// model list, tool badges, "What changed:", the stats line, and Stop.
#include "mcp/fake_model_server.h"
#include "support/window_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Joins the trimmed texts of all matching elements with "|", so two badges a and b read "a|b" and
// no match gives an empty string.
std::string text_of(AppProcess& app, const std::string& test_id) {
  return app
      .eval("return [...document.querySelectorAll('[data-testid=" + test_id +
            "]')].map((e) => e.textContent.trim()).join('|');")
      .get<std::string>();
}

// Waits for the input to be enabled, then for the button, since a click on a disabled button would
// be lost.
void send(AppProcess& app, const std::string& text) {
  app.wait_for("const i = document.querySelector('[data-testid=chat-input]'); return i && !i.disabled;", 20000);
  // Setting `value` from script fires no event, so the input event is sent by hand to let the page
  // notice the text. Dumping it as JSON yields a quoted and escaped script literal.
  app.eval("const i = document.querySelector('[data-testid=chat-input]'); i.value = " + json(text).dump() +
           "; i.dispatchEvent(new Event('input')); return true;");
  app.wait_for("const b = document.querySelector('[data-testid=chat-send]'); return b && !b.disabled;");
  app.eval("document.querySelector('[data-testid=chat-send]').click(); return true;");
}

// The lowest contrast ratio (WCAG) of the last assistant bubble's text and of its tool badges
// against their own backgrounds, in the scheme given.
double assistant_contrast(AppProcess& app, bool dark) {
  // Sorting the two luminances puts the lighter first, so the ratio is at least 1: white on black
  // gives 1.05 / 0.05 = 21. Only the first three numbers of a colour are used, so transparency is
  // ignored. The last bubble must already hold text and changes, or the script fails. The page
  // stays in the scheme given.
  return app
      .eval(std::string("document.documentElement.classList.toggle('dark-mode', ") + (dark ? "true" : "false") +
            ");"
            "const luminance = (colour) => {"
            "  const [r, g, b] = colour.match(/[\\d.]+/g).slice(0, 3).map((v) => Number(v) / 255)"
            "    .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));"
            "  return 0.2126 * r + 0.7152 * g + 0.0722 * b; };"
            "const ratio = (element, background) => {"
            "  const [a, b] = [luminance(getComputedStyle(element).color),"
            "    luminance(getComputedStyle(background).backgroundColor)].sort((x, y) => y - x);"
            "  return (a + 0.05) / (b + 0.05); };"
            "const bubble = [...document.querySelectorAll('.chat-assistant')].at(-1);"
            "const parts = [bubble.querySelector('.chat-text'), bubble.querySelector('.chat-changes')];"
            "return Math.min(...parts.map((p) => ratio(p, bubble)),"
            "  ...[...bubble.querySelectorAll('.chat-badge')].map((b) => ratio(b, b)));")
      .get<double>();
}

TEST(ChatDialogE2E, ShowsModelsToolsChangesAndStatsAndStops) {
  mcp::testing::FakeModelServer model;
  // Replies are used in order: the first message takes two, the tool call and the text after its
  // result, and the second message takes the third. That one's 4,000 ms delay leaves time to press
  // Stop.
  model.script({
      {{{"message",
         {{"content", ""},
          {"tool_calls", {{{"function", {{"name", "run_search"}, {"arguments", {{"node_id", "root"}}}}}}}}}},
        {"prompt_eval_count", 1200},
        {"eval_count", 30},
        {"total_duration", 1'500'000'000}}},
      {mcp::testing::text_reply("All done.")},
      {mcp::testing::text_reply("too late"), 4000ms},
  });
  AppProcess app(Launch{QV_QUORVANE_BINARY, {}});
  app.wait_for("return document.querySelector('.mcp-indicator') !== null;", 20000);
  const uint16_t port = free_port_pair();
  app.call_tool("invoke", {{"command", "mcp_start"}, {"args", {{"port", port}}}});
  // The page's own indicator is awaited, so the chat opens only after the page shows the server as
  // on.
  app.wait_for("return document.querySelector('.mcp-indicator').textContent.trim() === 'MCP: on';", 30000);

  app.tool_json("control_invoke", {{"id", "app.ollamaChat"}});
  app.wait_for("return !!document.querySelector('[data-testid=chat-model]');", 10000);
  app.eval("document.querySelector('.chat-settings [title=\"Ollama URL\"]').click(); return true;");
  app.wait_for("return !!document.querySelector('.chat-url-field');");
  app.eval("const f = document.querySelector('.chat-url-field'); f.value = " + json(model.url()).dump() +
           "; f.dispatchEvent(new Event('input')); return true;");
  app.eval(
      "[...document.querySelectorAll('.chat-url button')].find((b) => b.textContent.includes('Connect')).click();"
      "return true;");
  // The model name can appear only after the dialog has connected to the URL entered above.
  app.wait_for("return document.querySelector('[data-testid=chat-model]').textContent.includes('qwen2.5:7b');", 10000);

  send(app, "Run the root");
  // A stats line without a Stop button marks the finished answer; reading the texts earlier could
  // catch a half-built bubble.
  app.wait_for(
      "return document.querySelectorAll('[data-testid=chat-stats]').length === 1 && "
      "!document.querySelector('[data-testid=chat-stop]');",
      20000);
  EXPECT_EQ(text_of(app, "chat-badge"), "run_search");
  EXPECT_EQ(text_of(app, "chat-changes"), "What changed:▶  → root ran");
  // The page formats the expected numbers itself, because the thousands separator depends on its
  // locale.
  const json counts = app.eval("return [(1200).toLocaleString(), (1230).toLocaleString()];");
  // Derived from the scripted counts: 1,500,000,000 ns are 1.5 s, 1200 + 30 = 1230 tokens, and 30
  // / 1.5 = 20 tokens per second.
  EXPECT_EQ(text_of(app, "chat-stats"),
            fmt::format("⏱ 1.5s \u00a0·\u00a0 📊 {} in + 30 out = {} tokens  \u00a0·\u00a0 20 tok/s",
                        counts[0].get<std::string>(), counts[1].get<std::string>()));
  EXPECT_NE(text_of(app, "chat-message").find("All done."), std::string::npos);
  // The second request must end with the tool's result, which shows that it was handed back to the
  // model.
  EXPECT_EQ(model.requests().at(1)["messages"].back()["role"], "tool");
  // Readable in both schemes, the dark one being where the page starts.
  EXPECT_GE(assistant_contrast(app, true), 4.5);
  // 4.5 is the WCAG AA minimum for text of normal size.
  EXPECT_GE(assistant_contrast(app, false), 4.5);
  // Called only for its side effect, putting the page back into the dark scheme.
  assistant_contrast(app, true);

  send(app, "Again");
  app.wait_for("return !!document.querySelector('[data-testid=chat-stop]');", 10000);
  app.eval("document.querySelector('[data-testid=chat-stop]').click(); return true;");
  app.wait_for("return !document.querySelector('[data-testid=chat-stop]');", 10000);
  const std::string conversation = text_of(app, "chat-message");
  // The part after the last "|" is the newest message. It holds nothing but the stop mark, so the
  // delayed reply did not get in.
  EXPECT_EQ(conversation.substr(conversation.rfind('|') + 1), "_(stopped)_");

  // The closing semicolon must stay the last character: the final wait cuts it off to append a
  // join to the expression.
  const std::string chat_controls =
      "return window.__quorvaneTest__.controls.list().filter((c) => c.id.startsWith('app.ollamaChat') || "
      "c.id.startsWith('ollamaChat.')).map((c) => c.id + '=' + c.label);";
  // While the dialog is open, its close control is listed beside the one that opens it.
  EXPECT_EQ(app.eval(chat_controls), (json{"app.ollamaChat=Open Ollama chat", "ollamaChat.close=Close Ollama chat"}));
  app.tool_json("control_invoke", {{"id", "ollamaChat.close"}});
  app.wait_for(dialog_closed(".p-dialog:has([data-testid=chat-model])"), 10000);
  // The dialog's controls go once its closing animation ends, which a busy machine delays for seconds.
  app.wait_for(chat_controls.substr(0, chat_controls.size() - 1) + ".join() === 'app.ollamaChat=Open Ollama chat';",
               30000);
}

}  // namespace
}  // namespace qv::testing
