// The real window under Xvfb, driven through the automation bridge of the fixture host.
#include "support/eventually.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The call is made for its effect during static initialization; googletest owns the environment
// from then on.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Describes a start of the fixture host instead of the application. Test mode is on unless the
// caller resets test_mode_flag.
Launch fixture(std::vector<std::string> args = {}) { return Launch{QV_FIXTURE_HOST, std::move(args)}; }

// Runs an invoke from the page and answers {ok} or {error}.
std::string page_call(const std::string& name, const json& args) {
  // Both outcomes are turned into values, so a refused command comes back as {"error": ...} and
  // can be compared like an answer instead of failing the script. The name and arguments are
  // pasted in as JSON, which is valid JavaScript.
  return "return await window.__QV_INTERNALS__.invoke(" + json(name).dump() + ", " + args.dump() +
         ").then((ok) => ({ok}), (error) => ({error}));";
}

// One window serves the tests that leave it as they found it.
class SharedWindow : public ::testing::Test {
 protected:
  // googletest calls this once before the suite's tests, so they share one process and one page. A
  // test that ends the process or reloads the page needs its own AppProcess instead.
  static void SetUpTestSuite() { shared_ = new AppProcess(fixture()); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  // Bound anew for each test object, after SetUpTestSuite has filled the pointer, so test bodies
  // can use app as they do elsewhere.
  AppProcess& app = *shared_;

 private:
  static AppProcess* shared_;
};

AppProcess* SharedWindow::shared_ = nullptr;

TEST_F(SharedWindow, PageLoadsFromEmbeddedAssetsWithThePolicy) {
  // An asset that does not exist is fetched as well: it is answered with HTML, not with an image
  // type. The policy header is expected on the page but not on the stylesheet.
  const json page = app.eval(
      "const html = await fetch('/index.html'); const css = await fetch('/assets/style-T3st0002.css');"
      "const missing = await fetch('/assets/missing-0000.png');"
      "return { origin: location.origin, title: document.title, app: !!document.getElementById('box'),"
      " policy: html.headers.get('content-security-policy'), cssPolicy: css.headers.get('content-security-policy'),"
      " cssType: css.headers.get('content-type'), missingType: missing.headers.get('content-type'),"
      " evalBlocked: window.fixtureState.inlineEvalBlocked };");
  EXPECT_EQ(page["origin"], "qv://localhost");
  EXPECT_EQ(page["title"], "Quorvane");
  EXPECT_EQ(page["app"], true);
  const std::string policy = page["policy"].get<std::string>();
  // Just the beginning and end are compared, because script hashes stand between them.
  EXPECT_TRUE(policy.starts_with("default-src 'self' ipc: http://ipc.localhost; script-src 'self' 'sha256-")) << policy;
  EXPECT_TRUE(policy.ends_with("frame-ancestors 'none'")) << policy;
  EXPECT_TRUE(page["cssPolicy"].is_null());
  EXPECT_EQ(page["cssType"], "text/css");
  EXPECT_EQ(page["missingType"], "text/html");
  EXPECT_EQ(page["evalBlocked"], true);
}

TEST_F(SharedWindow, CommandsAndFacilitiesAnswerThePage) {
  struct Case {
    std::string name;
    json args;
    json answer;
  };
  // Each row is a command, its arguments and the exact object page_call returns. An unknown name,
  // a known but forbidden one and a command that fails give different messages. fixture_drop shows
  // that a command dropped without an answer still settles the page's promise.
  for (const Case& c : std::vector<Case>{
           {"fixture_echo", {{"a", 1}}, {{"ok", {{"a", 1}}}}},
           {"fixture_echo_later", {{"b", "ü"}}, {{"ok", {{"b", "ü"}}}}},
           {"fixture_fail", {{"why", "bad"}}, {{"error", "fixture failure: bad"}}},
           {"x", json::object(), {{"error", "Command x not found"}}},
           {"fixture_drop", json::object(), {{"error", "command fixture_drop ended without an answer"}}},
           {"app.version", json::object(), {{"ok", "2.0.2"}}},
           {"app.name", json::object(), {{"ok", "HgtQuorvane"}}},
           {"window.title", json::object(), {{"ok", "Quorvane"}}},
           {"window.title",
            {{"label", "other"}},
            {{"error", "window.title: no window with that label is open to this page"}}},
           {"window.set_title", {{"title", "x"}}, {{"error", "window.set_title not allowed"}}},
           {"window.close", json::object(), {{"error", "window.close not allowed"}}},
           {"fs.remove", {{"path", "/tmp/x"}}, {{"error", "fs.remove not allowed"}}},
       }) {
    EXPECT_EQ(app.eval(page_call(c.name, c.args)), c.answer) << c.name;
  }
  const json size = app.eval(page_call("window.outer_size", json::object()));
  // The extra parentheses keep the preprocessor from splitting the braces at their commas into
  // further macro arguments.
  EXPECT_EQ(size["ok"], (json{{"width", 1400}, {"height", 900}}));
}

TEST_F(SharedWindow, EventFromWorkerThreadReachesThePage) {
  // Waits until the page says it is ready, so the event is not sent before the page can hear it.
  app.wait_for("return window.fixtureState.ready;");
  const json answer = app.tool_json("invoke", {{"command", "fixture_emit_from_thread"},
                                               {"args", {{"event", "fixture://ping"}, {"payload", {{"n", 7}}}}}});
  // The command's own answer is null; the payload reaches the page separately, as an event, hence
  // the wait that follows.
  EXPECT_TRUE(answer.is_null());
  app.wait_for("return window.fixtureState.received.length === 1;");
  EXPECT_EQ(app.eval("return window.fixtureState.received;"), json::array({{{"n", 7}}}));
}

// A page handler that throws leaves the other handlers of the event to run, and its error reaches
// the page's error log with its own message, not as an anonymous "Script error.".
TEST_F(SharedWindow, AnEventHandlerThatThrowsIsLoggedWithItsMessage) {
  app.wait_for("return window.fixtureState.ready;");
  // The throwing handler is registered first, so the second one hears the event only if the throw
  // did not stop the delivery. The event name and list are this test's own, which keeps the ping
  // count of the shared page unchanged.
  app.eval(
      "window.qvHeard = [];"
      "await window.__QV_INTERNALS__.listen('fixture://throwing', () => { throw new Error('the handler broke'); });"
      "await window.__QV_INTERNALS__.listen('fixture://throwing', (e) => { window.qvHeard.push(e.payload); });"
      "return true;");
  app.tool_json("invoke", {{"command", "fixture_emit_from_thread"},
                           {"args", {{"event", "fixture://throwing"}, {"payload", {{"n", 1}}}}}});
  app.wait_for("return window.qvHeard.length === 1;");
  const json errors = app.tool_json("errors");
  // The error must be logged exactly once. Errors from elsewhere in the page are tolerated, unless
  // they are anonymous.
  int named = 0;
  for (const json& error : errors) {
    EXPECT_NE(error["message"], "Script error.") << errors.dump();
    if (error["message"].get<std::string>().find("the handler broke") != std::string::npos) ++named;
  }
  EXPECT_EQ(named, 1) << errors.dump();
}

TEST_F(SharedWindow, ScreenshotIsAPngOfTheViewSize) {
  const json shot = app.tool_json("screenshot");
  const json view = app.eval("return [window.innerWidth, window.innerHeight];");
  // The picture has one pixel per CSS pixel of the view, without the window's frame.
  EXPECT_EQ(json::array({shot["width"], shot["height"]}), view);
  EXPECT_TRUE(shot["png"].get<std::string>().starts_with("iVBORw0KGgo"));  // the PNG signature in base64
  const json box = app.tool_json("screenshot", {{"selector", "#box"}});
  EXPECT_EQ(json::array({box["width"], box["height"]}), json::array({120, 80}));
  // Goes through call_tool to see the raw result: a selector that matches nothing must be reported
  // as a tool error.
  EXPECT_TRUE(app.call_tool("screenshot", {{"selector", "#nothing"}})["isError"].get<bool>());
}

TEST(WindowE2E, ExitCodeOfACommandEndsTheProcess) {
  // Has its own process, since the test ends it.
  AppProcess app(fixture());
  // Called from the page a moment later, since the call is never answered.
  app.call_tool(
      "eval",
      {{"script", "setTimeout(() => window.__QV_INTERNALS__.invoke('fixture_exit', {code: 3}), 20); return null;"}});
  EXPECT_EQ(app.wait_exit(10s), 3);
}

TEST(WindowE2E, HeadlessWindowStaysHiddenWhileItsPageRuns) {
  AppProcess app(fixture({"--headless"}));
  // The page's frame counter has to move on by more than ten: from 5, the wait ends at 16. This
  // shows that drawing continues although the window is not shown.
  const int first = app.eval("return window.fixtureState.frames;").get<int>();
  app.wait_for("return window.fixtureState.frames > " + std::to_string(first + 10) + ";", 15000);
  EXPECT_EQ(app.eval(page_call("window.is_visible", json::object())), (json{{"ok", false}}));
  // The page must still count as visible, even though the window itself reports that it is not.
  EXPECT_EQ(app.eval("return document.visibilityState;"), "visible");
  const json shot = app.tool_json("screenshot");
  EXPECT_GT(shot["width"].get<int>(), 0);
  // The shared window logs that it was pinned and focused; a headless one must not.
  EXPECT_EQ(app.stderr_text().find("pinned"), std::string::npos);
}

TEST_F(SharedWindow, BridgeRefusesMissingTokensAndForeignOrigins) {
  // The same valid request is sent each time, so the differing statuses come from the headers
  // alone.
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  EXPECT_EQ(app.post_status(body, {}), 401);
  EXPECT_EQ(app.post_status(body, {{"Authorization", "Bearer wrong"}}), 401);
  // The token is right here, so the 403 is due to the origin: a valid token does not make up for a
  // foreign one.
  EXPECT_EQ(app.post_status(body, {{"Authorization", "Bearer " + app.token()}, {"Origin", "http://evil.example"}}),
            403);
  EXPECT_EQ(app.post_status(body, {{"Authorization", "Bearer " + app.token()}}), 200);
  EXPECT_NE(app.stderr_text().find("[test-mode] main window pinned always-on-top and focused"), std::string::npos);
}

// One WebSocket exchange on port + 1: the handshake's status line, then the first answer's text.
std::pair<std::string, std::string> web_socket_exchange(uint16_t port, const std::string& token,
                                                        const std::string& message) {
  // A blocking socket without a timeout: the reads below wait until the server answers or closes.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {"no connection", ""};
  // An empty token leaves the Authorization line out altogether instead of sending an empty one.
  // The last CRLF is the blank line that ends the headers.
  const std::string handshake =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
      (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") + "\r\n";
  ::send(fd, handshake.data(), handshake.size(), 0);
  std::string head;
  // Read byte by byte, so that nothing of the first frame is swallowed along with the headers. The
  // loop also ends when the connection closes.
  char c;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) head += c;
  const std::string status = head.substr(0, head.find("\r\n"));
  std::string text;
  // Frames are exchanged only after a 101. For a refusal the text stays empty and the caller
  // judges by the status line.
  if (status.find("101") != std::string::npos) {
    // The protocol requires a client to mask what it sends; the server undoes it with the four
    // bytes carried in the frame, so a fixed mask will do.
    const unsigned char mask[4] = {1, 2, 3, 4};
    std::string out = {char(0x81), char(0x80 | 126), char(message.size() >> 8), char(message.size() & 0xFF)};
    out.append(reinterpret_cast<const char*>(mask), 4);
    // The mask repeats every four bytes: the opening brace, 0x7B, goes out as 0x7B ^ 1 = 0x7A.
    for (size_t i = 0; i < message.size(); ++i) out += char(message[i] ^ mask[i % 4]);
    ::send(fd, out.data(), out.size(), 0);
    unsigned char frame_head[2];
    ::recv(fd, frame_head, 2, MSG_WAITALL);
    // The low seven bits are the length itself up to 125. The value 126 means that two length
    // bytes follow, and 127 means eight.
    size_t length = frame_head[1] & 0x7F;
    if (length >= 126) {
      unsigned char extended[8];
      const size_t bytes = length == 126 ? 2 : 8;
      ::recv(fd, extended, bytes, MSG_WAITALL);
      length = 0;
      // The length is sent with its highest byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | extended[i];
    }
    // The buffer is sized first because recv writes straight into it. MSG_WAITALL gathers an
    // answer that arrives in several pieces.
    text.resize(length);
    ::recv(fd, text.data(), length, MSG_WAITALL);
  }
  ::close(fd);
  return {status, text};
}

TEST_F(SharedWindow, WebSocketSpeaksTheSameMessagesWithTheToken) {
  // The WebSocket listens on the port after the HTTP one.
  const uint16_t ws_port = static_cast<uint16_t>(app.port() + 1);
  const std::string list = R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})";
  EXPECT_EQ(web_socket_exchange(ws_port, "", list).first, "HTTP/1.1 401 Unauthorized");
  const auto [status, text] = web_socket_exchange(ws_port, app.token(), list);
  EXPECT_EQ(status, "HTTP/1.1 101 Switching Protocols");
  const json answer = json::parse(text);
  EXPECT_EQ(answer["id"], 5);
  std::set<std::string> tools;
  for (const json& tool : answer["result"]["tools"]) tools.insert(tool["name"].get<std::string>());
  // Compared as sets: the order of the tools is free, but a missing or an additional tool fails.
  EXPECT_EQ(tools, (std::set<std::string>{"eval", "screenshot", "invoke", "controls_list", "control_invoke", "wait_for",
                                          "errors", "dialog_answer"}));
}

TEST_F(SharedWindow, PageFileAccessStaysInsideItsScope) {
  const auto home = app.home().path();
  write_file(home / "Documents" / "notes.txt", "first\nsecond\n");
  std::filesystem::create_directories(home / ".ssh");
  // Lies under the same home folder as the readable file, so the refusal below concerns this path
  // and not the home as a whole.
  write_file(home / ".ssh" / "id_rsa", "secret");
  EXPECT_EQ(app.eval(page_call("fs.read_text_file", {{"path", (home / "Documents" / "notes.txt").string()}})),
            (json{{"ok", "first\nsecond\n"}}));
  const json denied = app.eval(page_call("fs.read_text_file", {{"path", (home / ".ssh" / "id_rsa").string()}}));
  EXPECT_TRUE(denied["error"].get<std::string>().starts_with("path not allowed: ")) << denied;
  const auto written = home / "out.txt";
  // A write that succeeds answers null, which page_call shows as ok with a null value; the file is
  // then read directly to prove the write.
  EXPECT_EQ(app.eval(page_call("fs.write_text_file", {{"path", written.string()}, {"contents", "x"}})),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(read_file(written), "x");

  // Lines one at a time; a FIFO in scope is refused at once instead of holding the main thread.
  const json reader =
      app.eval(page_call("fs.read_text_file_lines", {{"path", (home / "Documents" / "notes.txt").string()}}));
  ASSERT_TRUE(reader.contains("ok")) << reader;
  // The reader is known to the page by the number returned as ok. A line comes without its
  // newline, and done is false as long as a line was delivered.
  EXPECT_EQ(app.eval(page_call("fs.read_text_file_lines_next", {{"rid", reader["ok"]}})),
            (json{{"ok", {{"line", "first"}, {"done", false}}}}));
  const auto fifo = home / "pipe";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait without end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* op : {"fs.read_text_file", "fs.read_file", "fs.read_text_file_lines"}) {
    EXPECT_EQ(app.eval(page_call(op, {{"path", fifo.string()}})),
              (json{{"error", std::string(op) + ": " + fifo.string() + ": Not a regular file: " + fifo.string() +
                                  " (only regular files can be read)"}}));
  }
}

TEST_F(SharedWindow, QueuedDialogAnswerReplacesTheNextDialog) {
  // The answer is queued before the dialog is asked for, since nobody is there to answer a real
  // one. A single path comes back as a string, not as a list.
  app.tool_json("dialog_answer", {{"paths", {"/tmp/a.log"}}});
  EXPECT_EQ(app.eval(page_call("dialog.open", {{"title", "Open"}})), (json{{"ok", "/tmp/a.log"}}));
  // A queued cancel answers window.confirm too, which then returns false. Both answers are used up
  // here, so none is left for a later dialog in the shared window.
  app.tool_json("dialog_answer", {{"cancel", true}});
  EXPECT_EQ(app.eval("return await window.confirm('Sure?');"), false);
}

TEST(WindowE2E, CloseRequestEndsTheLoopUnlessThePageInterceptsIt) {
  AppProcess app(fixture());
  // From here on the page takes the close request itself; the test first proves that the window
  // then stays open.
  app.eval("await window.fixtureInterceptClose(); return null;");
  ASSERT_TRUE(request_window_close("Quorvane"));
  app.wait_for("return window.fixtureState.closeRequests === 1;");
  // The page has already counted the request, so a process still running after 200 ms shows that
  // the request was held back.
  EXPECT_FALSE(app.wait_exit(200ms));
  // The mark on window vanishes with the old document. Its absence, together with a complete new
  // page, tells that the reload is over. The interception was registered by the old page and must
  // be gone with it.
  app.eval("window.fixtureBeforeReload = true; location.reload(); return null;");
  app.wait_for("return !window.fixtureBeforeReload && document.readyState === 'complete' && !!window.fixtureState;");
  ASSERT_TRUE(request_window_close("Quorvane"));
  EXPECT_EQ(app.wait_exit(10s), 0);
}

TEST(WindowE2E, PreferencesAcceleratorEmitsItsMenuEventOnce) {
  AppProcess app(fixture());
  // A key pressed before the page listens for menu events could go unheard.
  app.wait_for("return window.fixtureState.ready;");
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "comma"));
  app.wait_for("return window.fixtureState.menu.length > 0;");
  // An event sent after the key press arrives after anything the press sent.
  app.tool_json("invoke",
                {{"command", "fixture_emit_from_thread"}, {"args", {{"event", "fixture://ping"}, {"payload", 1}}}});
  app.wait_for("return window.fixtureState.received.length === 1;");
  // Comparing the whole list makes a doubled event fail as well as a wrong one.
  EXPECT_EQ(app.eval("return window.fixtureState.menu;"), json::array({"menu://open-preferences"}));
}

// Collects the inode numbers of the sockets a process holds, from the links in its /proc fd
// folder. They are the key by which the kernel's TCP tables can be matched to the process.
std::set<std::string> socket_inodes(pid_t pid) {
  std::set<std::string> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // A descriptor may be closed between the listing and this read. The error is dropped, and the
    // empty target does not match the prefix.
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    // Cuts the number out of the link: "socket:[12345]" has 14 characters, so 14 - 9 = 5 are taken
    // from position 8.
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

TEST(WindowE2E, WithoutTestModeNothingListens) {
  Launch launch = fixture();
  // Without test mode there is no bridge to ask the page through, so the test follows the process
  // by its stderr alone.
  launch.test_mode_flag.reset();
  AppProcess app(launch);
  // Set up and showing its page: whatever it would listen on is open by now.
  ASSERT_TRUE(eventually([&] { return app.stderr_text().find("[fixture] page ready") != std::string::npos; }, 30s))
      << app.stderr_text();
  // A process that had already ended would hold no sockets, and the checks below would pass
  // without meaning.
  ASSERT_FALSE(app.wait_exit(0ms)) << app.stderr_text();
  const std::set<std::string> own = socket_inodes(app.pid());
  // IPv6 sockets are listed in a table of their own, so both are searched.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // Skips the line of column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
      // The queue sizes are joined by a colon into one field, and so are the timer values, which
      // makes the inode the tenth field.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode;
      // 0A is the listening state. The table covers the whole network namespace, with other
      // programs in it, so a listener counts only if its inode is among the process's own.
      if (state == "0A") {
        EXPECT_EQ(own.count(inode), 0u) << "listening socket " << local;
      }
    }
  }
  // The start-up lines of test mode must be missing as well.
  EXPECT_EQ(app.stderr_text().find("[test-mode]"), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
