/*
 * Starts a virtual X display and the program under test, then talks JSON-RPC over loopback HTTP to
 * the program's bridge. The display must be up before a program is launched, since the child
 * inherits DISPLAY. A launch forks with its own home folder, token and port, polls until the
 * bridge answers, then waits for the page to load. Tool calls share that port and token, and their
 * failures are reported with the program's captured output. Once the exit code is stored the
 * process has been reaped, and its pid is not signalled by the destructor.
 */
#include "support/window_harness.h"

#include "support/eventually.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

bool port_is_free(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The probe socket is closed again at once, so a true answer reserves nothing.
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 32; ++i) token += "0123456789abcdef"[device() % 16];
  return token;
}

// The processes whose parent is `parent`, with their names as /proc gives them.
std::vector<std::pair<pid_t, std::string>> children_of(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    pid_t parent_of_entry = 0;
    // The first four fields of a stat file are pid, name, state and parent pid. Entries of /proc
    // that are no process have no such file, so the extraction fails and they are skipped.
    if (stat >> pid >> name >> state >> parent_of_entry && parent_of_entry == parent)
      children.emplace_back(std::stoi(pid), name);
  }
  return children;
}

// Whether `pid` has ended: gone, or a zombie that its new parent has still to reap.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return !(stat >> id >> name >> state) || state == "Z";
}

}  // namespace

void XvfbEnvironment::SetUp() {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    // The write end of the pipe survives the exec; Xvfb writes the display number it chose there,
    // followed by a newline.
    const std::string fd = std::to_string(pipe_fds[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    // Xvfb outlives a crashed test: holding the test's output open would turn the crash into a timeout.
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // If the exec fails, the child exits and its end of the pipe closes, so the read ends with
  // nothing collected. This needs the parent's own write end closed first, or the read would block
  // forever. An answer of "99" becomes the display ":99".
  std::string display;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(pipe_fds[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start (is the xvfb package installed?)";
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
}

void XvfbEnvironment::TearDown() {
  // Without a started child pid_ is -1, and kill would take that as every process the user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

uint16_t free_port_pair() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Gives 20000 to 49999, so port + 1 still fits in 16 bits.
    const auto port = static_cast<uint16_t>(20000 + random() % 30000);
    if (port_is_free(port) && port_is_free(static_cast<uint16_t>(port + 1))) return port;
  }
  ADD_FAILURE() << "no free port pair found";
  return 0;
}

AppProcess::AppProcess(const Launch& launch) : token_(random_token()) {
  stderr_path_ = home_ / "stderr.txt";
  for (const char* folder : {".config", ".cache", "Documents", "prefs", "tmp"})
    std::filesystem::create_directories(launch.home.value_or(home_.path()) / folder);
  // A port taken between the check and the bind (tests run in parallel) means another try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(launch)) return;
    // Only a port that could not be bound is worth another try; with any other cause the loop ends
    // and the failure is reported below.
    if (stderr_text().find("could not listen") == std::string::npos) break;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ADD_FAILURE() << "the bridge did not answer; stderr:\n" << stderr_text();
}

// Without a test mode flag this returns right after the fork: port_ stays as it was and nothing is
// known yet about whether the program runs.
bool AppProcess::start(const Launch& launch) {
  std::vector<std::string> args = {launch.program.string()};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  if (launch.test_mode_flag) {
    port_ = free_port_pair();
    args.push_back(*launch.test_mode_flag + "=" + std::to_string(port_));
  }
  const std::filesystem::path home = launch.home.value_or(home_.path());
  // Emptied before the fork: the child may not have opened it yet when it is first read, and a
  // failed attempt's "could not listen" must not end this one.
  std::ofstream(stderr_path_, std::ios::trunc);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local").c_str(), 1);
    ::setenv("HGT_QV_PREFS_DIR", (home / "prefs").c_str(), 1);
    ::setenv("HGT_QV_CACHE_DIR", (home / ".cache").c_str(), 1);
    // Each launch empties its temporary report folder: one per process, not the machine's.
    ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    ::setenv("QV_TEST_TOKEN", token_.c_str(), 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // Applied after the defaults above, so a launch can override or remove any of them, HOME
    // included.
    for (const auto& [name, value] : launch.environment) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    // Both outputs share one open file and thus one offset, so neither overwrites the other's
    // text.
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::dup2(err, 1);
    // execv wants mutable pointers and a null at the end. They point into the strings of args,
    // which must not change from here on.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (!launch.test_mode_flag) return true;
  bool answered = false;
  const json initialize = {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}};
  eventually(
      [&] {
        // True here only stops the polling early, as the program has ended or cannot listen;
        // answered stays false and tells this apart from success.
        if (wait_exit(0ms) || stderr_text().find("could not listen") != std::string::npos) return true;
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(1, 0);
        auto answer =
            client.Post("/mcp", {{"Authorization", "Bearer " + token_}}, initialize.dump(), "application/json");
        answered = answer && answer->status == 200;
        return answered;
      },
      30s, 100ms);
  if (!answered) return false;
  // The bridge answers once the loop runs; the page may still be loading.
  wait_for("return document.readyState === 'complete' && !!window.__QV_INTERNALS__;", 30000);
  // A page that does not finish loading has already failed the test inside wait_for; it does not
  // cause another launch.
  return true;
}

AppProcess::~AppProcess() {
  // A stored exit code means the child was reaped, and its pid may belong to another process by
  // now.
  if (!exit_code_ && pid_ > 0) {
    // The window's web and network processes outlive a killed app for a moment, and may still write
    // their storage into its home folder after the folder has gone: they go first.
    const auto children = children_of(pid_);
    // The list was taken while the app still lived: once it dies its children get a new parent and
    // children_of no longer finds them.
    for (const auto& [child, name] : children) ::kill(child, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // These are not children of the test, so waitpid cannot wait for them; /proc is polled
    // instead.
    for (const auto& [child, name] : children) {
      eventually([child = child] { return process_ended(child); }, 5s);
    }
  }
}

json AppProcess::call_tool(const std::string& name, const json& arguments) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  const json request = {
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}};
  auto answer = client.Post("/mcp", {{"Authorization", "Bearer " + token_}}, request.dump(), "application/json");
  // Failure yields an empty object, which tool_json turns into null and wait_for counts as an
  // error.
  if (!answer || answer->status != 200) {
    ADD_FAILURE() << "tools/call " << name << " failed; stderr:\n" << stderr_text();
    return json::object();
  }
  return json::parse(answer->body).at("result");
}

json AppProcess::tool_json(const std::string& name, const json& arguments) {
  const json result = call_tool(name, arguments);
  if (!result.contains("content")) return nullptr;
  const std::string text = result["content"][0]["text"].get<std::string>();
  if (result.value("isError", false)) {
    ADD_FAILURE() << "tool " << name << " reported: " << text;
    return nullptr;
  }
  return json::parse(text);
}

std::string dialog_closed(const std::string& dialog) {
  // The :not() is appended to the end of the selector, so in a comma-separated list it would apply
  // to the last part only.
  return "return !document.querySelector(" + json(dialog + ":not(.p-dialog-leave-active)").dump() + ");";
}

std::string run_completed() {
  return "[...document.querySelectorAll('.tab-toast strong')].some((s) => s.textContent === 'Regex run completed')";
}

std::string record_commands() {
  // Each command is listed before it is sent, and a rejected answer settles it just like a
  // resolved one. The page gets the original promise back. Running this script again empties the
  // list and wraps the wrapper.
  return "const internals = window.__QV_INTERNALS__; const send = internals.invoke; window.qvCommands = [];"
         "internals.invoke = (name, args) => {"
         "  const command = { name, settled: false }; window.qvCommands.push(command);"
         "  const answer = send.call(internals, name, args);"
         "  answer.then(() => { command.settled = true; }, () => { command.settled = true; });"
         "  return answer; };"
         "return true;";
}

// Also true while nothing has been recorded, so it does not show that a command was sent.
std::string recorded_commands_settled() { return "return window.qvCommands.every((c) => c.settled);"; }

void AppProcess::wait_for(const std::string& script, int timeout_ms) {
  const json result = call_tool("wait_for", {{"script", script}, {"timeoutMs", timeout_ms}});
  // A result without isError counts as failed here, whereas tool_json takes it as success.
  if (result.value("isError", true)) {
    ADD_FAILURE() << "wait_for " << script << ": " << result.dump() << "\nstderr:\n" << stderr_text();
  }
}

int AppProcess::post_status(const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Client client("127.0.0.1", port_);
  httplib::Headers all(headers.begin(), headers.end());
  auto answer = client.Post("/mcp", all, body, "application/json");
  // -1 means that no HTTP answer came. The token is not added here, so a test can send a wrong one
  // or none.
  return answer ? answer->status : -1;
}

std::string AppProcess::post_text(const std::string& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  auto answer = client.Post("/mcp", {{"Authorization", "Bearer " + token_}}, body, "application/json");
  return answer ? answer->body : std::string();
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so the code is kept for later calls.
  if (exit_code_) return exit_code_;
  eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout, 20ms);
  return exit_code_;
}

std::string AppProcess::stderr_text() const { return read_file(stderr_path_); }

pid_t AppProcess::web_process() const {
  for (const auto& [child, name] : children_of(pid_)) {
    // The kernel keeps 15 characters of a process name, which cuts the last letter of
    // WebKitWebProcess, and stat puts the name in parentheses.
    if (name == "(WebKitWebProces)") return child;
  }
  return -1;
}

}  // namespace qv::testing
