/*
 * Sends named commands with JSON argument text through a dispatcher and compares the answers,
 * flattened to "ok …" or "error …", mostly to the character. The first half uses a small table of
 * made-up commands over a Counter, which shows how arguments are read, how states and the event
 * sink reach a command and where asynchronous commands run. The second half uses the application's
 * own table with the states of start-up, and checks that commands take their arguments under the
 * expected keys and reach their subsystems. State lives in the dispatcher's registry, so calls
 * within one test build on each other: an id returned by one call is an argument of the next.
 * Preferences are redirected to a temporary folder before the dispatcher of that half is built.
 */
#include "app/dispatcher.h"

#include "app/command_table.h"
#include "app/commands.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "mcp/lifecycle.h"
#include "mcp/raw_http.h"
#include "prefs/prefs.h"
#include "regex_analysis/model/session_registry.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace qv::app::commands;
using qv::app::Dispatcher;
using qv::app::StateRegistry;

// Keeps what a command emits, in order, as the event name, a space and the JSON payload, so a test
// can compare plain strings.
struct RecordingSink : qv::runtime::EventSink {
  std::vector<std::string> events;
  void emit(const std::string& event, const std::string& payload_json) override {
    events.push_back(event + " " + payload_json);
  }
};

// A state that commands share through the registry. Its count shows whether a command's function
// was really entered, which the answer text alone does not prove.
struct Counter {
  int calls = 0;
};

// Answers synchronously dispatched calls; fails the test when nothing answered.
qv::Result<std::string> call(const Dispatcher& dispatcher, std::string_view name, std::string_view args,
                             std::shared_ptr<qv::runtime::EventSink> app = std::make_shared<RecordingSink>()) {
  // Stays empty unless the callback runs before dispatch returns, so this helper suits synchronous
  // commands and dispatchers whose runner executes tasks in place.
  std::optional<qv::Result<std::string>> answer;
  // The callback refers to a local variable, so it must not be kept and called after this function
  // has returned.
  dispatcher.dispatch(name, args, std::move(app), [&](qv::Result<std::string> r) { answer.emplace(std::move(r)); });
  if (!answer) return qv::error("no answer");
  return std::move(*answer);
}

// A successful value is JSON text, so a string answer shows its quotes and a command without a
// result reads "ok null".
std::string outcome(const qv::Result<std::string>& r) { return r ? "ok " + r.value() : "error " + r.error(); }

// Commands shaped like the table's, to exercise every argument form.
CommandTable fixture_table() {
  // The descriptors after each function match its parameters one by one and in order; they give
  // the JSON key, the type and whether the key may be missing.
  CommandTable table;
  // Echoes its arguments as an array, so the answer shows what was read, and counts its calls
  // through the shared Counter.
  table.sync(
      "get_lines",
      [](const std::string& file_id, uint64_t start, uint64_t end, Counter& counter) {
        ++counter.calls;
        return nlohmann::json{file_id, start, end};
      },
      required<std::string>("fileId"), required<uint64_t>("start"), required<uint64_t>("end"), state<Counter>());
  // Returns the optional itself, which makes an absent value visible as null in the answer.
  table.sync(
      "search_file_substring_lines",
      [](const std::string&, const std::string&, std::optional<bool> case_insensitive) { return case_insensitive; },
      required<std::string>("fileId"), required<std::string>("query"), optional<bool>("caseInsensitive"));
  // Has one parameter for each further argument type, so the limits of every integer width can be
  // tried through one command.
  table.sync(
      "typed",
      [](uint8_t a, uint16_t b, uint32_t c, int32_t d, double e, const std::vector<uint64_t>& f,
         const nlohmann::json& g) { return nlohmann::json{a, b, c, d, e, f, g}; },
      required<uint8_t>("a"), required<uint16_t>("b"), required<uint32_t>("c"), required<int32_t>("d"),
      required<double>("e"), required<std::vector<uint64_t>>("f"), required<nlohmann::json>("g"));
  // Returns a Status instead of a value and takes the event sink that the caller handed to
  // dispatch.
  table.sync(
      "notify",
      [](const std::string& text, const std::shared_ptr<qv::runtime::EventSink>& app) -> qv::Status {
        // The text of the command's own error reaches the caller as it stands, without the
        // "invalid args" wording.
        if (text.empty()) return qv::error("nothing to send");
        app->emit("x://note", nlohmann::json(text).dump());
        return qv::success();
      },
      required<std::string>("text"), app_handle());
  // An exception must not escape from dispatch; its message becomes the error of the answer.
  table.sync("throws", []() -> int { throw std::runtime_error("broken inside"); });
  // The function takes the Counter as a shared pointer here and as a reference in get_lines; the
  // same state descriptor serves both.
  table.async(
      "slow",
      [](uint64_t n, const std::shared_ptr<Counter>& counter) { return n + static_cast<uint64_t>(++counter->calls); },
      required<uint64_t>("n"), state<Counter>());
  return table;
}

// Runs the made-up table with real threads behind its asynchronous commands. Members are
// initialised in the order of declaration, and the dispatcher comes last because building it calls
// states(), which needs the counter.
class DispatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
  // Filled by the dispatcher's runner on the thread that calls dispatch, so the test can read its
  // size without a lock.
  std::vector<std::thread> tasks;
  // Each task gets a thread of its own, so an answer may arrive after dispatch has returned.
  Dispatcher dispatcher{fixture_table(), states(),
                        [this](std::function<void()> task) { tasks.emplace_back(std::move(task)); }};

  StateRegistry states() {
    StateRegistry registry;
    // The registry shares the fixture's own Counter, so the test sees the calls that the commands
    // count.
    registry.add(counter);
    return registry;
  }
  ~DispatcherTest() override {
    // Destroying a thread that was not joined ends the process. Joining here, before any member is
    // destroyed, also keeps the counter alive for tasks that are still running.
    for (std::thread& t : tasks) t.join();
  }
};

// Shows that names must match exactly, including case and trailing spaces, and that the arguments
// are read in the order of the parameters, so the first bad one is the one reported.
TEST_F(DispatcherTest, Refusals) {
  struct Case {
    std::string name;
    std::string args;
    std::string answer;
  };
  // The column in a message is that of the value's last character: in
  // {"fileId":"f","start":-1,"end":2} the -1 fills columns 23 and 24, so 24 is reported. An array
  // or empty text has no keys and ends as a missing first key, not as a syntax error. Unknown keys
  // are ignored. For an optional argument, a missing key and null both give null, but a value of
  // the wrong type is still refused.
  const Case cases[] = {
      {"get_lines", R"({"fileId":"f","start":1,"end":2})", R"(ok ["f",1,2])"},
      {"Get_lines", R"({"fileId":"f","start":1,"end":2})", "error Command Get_lines not found"},
      {"get_lines ", "{}", "error Command get_lines  not found"},
      {"get_line", "{}", "error Command get_line not found"},
      {"", "{}", "error Command  not found"},
      {"get_lines", R"({"fileId":"f","start":1})",
       "error invalid args `end` for command `get_lines`: command get_lines missing required key end"},
      {"get_lines", R"({"start":1})",
       "error invalid args `fileId` for command `get_lines`: command get_lines missing required key fileId"},
      {"get_lines", "[\"f\",1,2]",
       "error invalid args `fileId` for command `get_lines`: command get_lines missing required key fileId"},
      {"get_lines", "",
       "error invalid args `fileId` for command `get_lines`: command get_lines missing required key fileId"},
      {"get_lines", R"({"fileId":null,"start":1,"end":2})",
       "error invalid args `fileId` for command `get_lines`: invalid type: null, expected a string at line 1 column "
       "14"},
      {"get_lines", R"({"fileId":"f","start":-1,"end":2})",
       "error invalid args `start` for command `get_lines`: invalid value: integer `-1`, expected u64 at line 1 column "
       "24"},
      {"get_lines", R"({"fileId":"f","start":1.5,"end":2})",
       "error invalid args `start` for command `get_lines`: invalid type: floating point `1.5`, expected u64 at line 1 "
       "column 25"},
      {"get_lines", R"({"fileId":"f","start":1,"end":2,"extra":[]})", R"(ok ["f",1,2])"},
      {"get_lines", R"({"fileId":"f",)",
       "error invalid args `fileId` for command `get_lines`: EOF while parsing an object at line 1 column 14"},
      {"search_file_substring_lines", R"({"fileId":"f","query":"q"})", "ok null"},
      {"search_file_substring_lines", R"({"fileId":"f","query":"q","caseInsensitive":null})", "ok null"},
      {"search_file_substring_lines", R"({"fileId":"f","query":"q","caseInsensitive":true})", "ok true"},
      {"search_file_substring_lines", R"({"fileId":"f","query":"q","caseInsensitive":"true"})",
       "error invalid args `caseInsensitive` for command `search_file_substring_lines`: invalid type: string \"true\", "
       "expected a boolean at line 1 column 50"},
      {"typed", R"({"a":255,"b":65535,"c":4294967295,"d":-2147483648,"e":1,"f":[1],"g":{"k":[null]}})",
       R"(ok [255,65535,4294967295,-2147483648,1.0,[1],{"k":[null]}])"},
      {"typed", R"({"a":256})",
       "error invalid args `a` for command `typed`: invalid value: integer `256`, expected u8 at line 1 column 8"},
      {"typed", R"({"a":1,"b":65536})",
       "error invalid args `b` for command `typed`: invalid value: integer `65536`, expected u16 at line 1 column 16"},
      {"typed", R"({"a":1,"b":1,"c":4294967296})",
       "error invalid args `c` for command `typed`: invalid value: integer `4294967296`, expected u32 at line 1 column "
       "27"},
      {"typed", R"({"a":1,"b":1,"c":1,"d":2147483648})",
       "error invalid args `d` for command `typed`: invalid value: integer `2147483648`, expected i32 at line 1 column "
       "33"},
      {"typed", R"({"a":1,"b":1,"c":1,"d":1,"e":"1"})",
       "error invalid args `e` for command `typed`: invalid type: string \"1\", expected f64 at line 1 column 32"},
      {"typed", R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":[1,-2]})",
       "error invalid args `f` for command `typed`: invalid value: integer `-2`, expected u64 at line 1 column 40"},
      {"typed", R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":{}})",
       "error invalid args `f` for command `typed`: invalid type: map, expected a sequence at line 1 column 37"},
      {"typed", R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":[]})",
       "error invalid args `g` for command `typed`: command typed missing required key g"},
      {"notify", R"({"text":""})", "error nothing to send"},
      {"throws", "", "error broken inside"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(call(dispatcher, c.name, c.args)), c.answer) << c.name << " " << c.args;
  }
  // Two rows get through to get_lines: the first one and the one with the additional key "extra".
  EXPECT_EQ(counter->calls, 2);  // a refused call never reaches the command
}

TEST_F(DispatcherTest, CommandsReceiveTheApplicationHandle) {
  const auto sink = std::make_shared<RecordingSink>();
  // The sink goes in with the call and not with the registry, so each call can have its own.
  EXPECT_EQ(outcome(call(dispatcher, "notify", R"({"text":"hi"})", sink)), "ok null");
  EXPECT_EQ(sink->events, std::vector<std::string>{"x://note \"hi\""});
}

// Reading the arguments is part of the task: a call with a missing key is handed to the runner
// too, and its refusal comes back from there.
TEST_F(DispatcherTest, AsynchronousCommandsAnswerFromTheirTask) {
  // Guards the answers, which two task threads append to while the test waits.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> answers;
  const auto record = [&](const qv::Result<std::string>& r) {
    std::lock_guard lock(mutex);
    answers.push_back(outcome(r));
    // Notifying with the lock held keeps the test from seeing the second answer, returning and
    // destroying the condition variable while this call is still using it.
    answered.notify_all();
  };
  // The counter starts at 0, so this call answers 40 + 1 = 41. The call below fails before the
  // count is raised, so the two tasks do not compete for it.
  dispatcher.dispatch("slow", R"({"n":40})", nullptr, record);
  dispatcher.dispatch("slow", R"({})", nullptr, record);
  EXPECT_EQ(tasks.size(), 2u);  // handed over before any argument was read
  std::unique_lock lock(mutex);
  // The condition is tested before waiting, so answers that came in earlier are not missed; the
  // limit keeps a lost answer from hanging the test.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(5), [&] { return answers.size() == 2; }));
  // The threads may finish in either order. Sorting puts "error" before "ok", and the lock is
  // still held while the list is changed.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "error invalid args `n` for command `slow`: command slow missing required key n", "ok 41"}));
}

// Mistakes in the set-up surface when the table, registry or dispatcher is built, not when a
// command is first called.
TEST(DispatcherSetup, RefusesUnregisteredStatesAndAsyncWithoutRuntime) {
  // A runner is given, so the missing Counter is what makes the constructor throw.
  EXPECT_THROW(Dispatcher(fixture_table(), StateRegistry(), [](const std::function<void()>&) {}), std::logic_error);
  StateRegistry states;
  states.add(std::make_shared<Counter>());
  // States are found by their type, so a second one of the same type is refused.
  EXPECT_THROW(states.add(std::make_shared<Counter>()), std::logic_error);
  // The registry is complete this time; what is missing is a runner for "slow", the asynchronous
  // command.
  EXPECT_THROW(Dispatcher(fixture_table(), std::move(states), qv::app::TaskSpawner()), std::logic_error);
  CommandTable table;
  table.sync("a", [] {});
  // A name can be registered once; the second function does not replace the first.
  EXPECT_THROW(table.sync("a", [] {}), std::logic_error);
}

// The real table with the states of start-up: every registered command finds its states.
class AppCommandsTest : public ::testing::Test {
 protected:
  // Declared first because prefs_dir takes its path from it, and destroyed last, after the
  // dispatcher and the environment setting that refer to it.
  qv::testing::ScopedTempDir dir;
  // Set before the dispatcher is built, so that its states find the test's folder and not the
  // user's own preferences.
  qv::testing::ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", dir.path().string()};
  std::shared_ptr<qv::app::LaunchConfig> config = std::make_shared<qv::app::LaunchConfig>();
  // Runs each task at once on the calling thread, so the call helper gets an answer from
  // asynchronous commands as well.
  Dispatcher dispatcher{qv::app::all_commands(), states(), [](const std::function<void()>& task) { task(); }};

  // Runs while the dispatcher is being initialised, so config has to be declared before it. A test
  // may call it again for a second set of states over the same configuration.
  StateRegistry states() {
    config->mode = "guiBatchFile";
    config->batchfile = "w.qvworkspace";
    return qv::app::shared_states(config);
  }

  // A new analysis session's id, created through the table.
  std::string create_session() {
    // The file id names no opened file; creating a session does not need one.
    const auto created = call(dispatcher, "ra_create_session", R"({"fileId":"f1"})");
    EXPECT_TRUE(created.ok()) << created.error();
    // The answer is a JSON string, so it is parsed to drop the quotes. After a failure the id is
    // empty and the test goes on, with the failure already recorded.
    return created.ok() ? nlohmann::json::parse(created.value()).get<std::string>() : std::string();
  }
};

// Commands without arguments do not look at the argument text, so "garbage" and an empty string do
// no harm.
TEST_F(AppCommandsTest, ShellCommands) {
  EXPECT_EQ(
      outcome(call(dispatcher, "get_launch_config", "garbage")),
      R"(ok {"headless":false,"mode":"guiBatchFile","batchfile":"w.qvworkspace","logfile":null,"session":null,)"
      R"("reportDir":null,"spillEnabled":null,"spillDir":null,"spillThreshold":null,"mcpMode":false,"mcpPort":7447,)"
      R"("testModePort":null})");
  EXPECT_EQ(outcome(call(dispatcher, "test_mode_status", "")), "ok null");
  EXPECT_EQ(outcome(call(dispatcher, "Test_mode_status", "")), "error Command Test_mode_status not found");
  {
    // The inner block limits the capture to the two log calls.
    qv::testing::CapturedStderr err;
    EXPECT_EQ(outcome(call(dispatcher, "headless_log_error", R"({"message":"run failed"})")), "ok null");
    // An empty message still writes its line, with just the prefix.
    EXPECT_EQ(outcome(call(dispatcher, "headless_log_error", R"({"message":""})")), "ok null");
    EXPECT_EQ(err.take(), "[Quorvane] run failed\n[Quorvane] \n");
  }
  // Both bad codes are refused while the arguments are read, so the test process survives these
  // calls; 2147483648 is one more than a 32-bit signed integer holds.
  EXPECT_EQ(
      outcome(call(dispatcher, "exit_app", R"({"code":"3"})")),
      "error invalid args `code` for command `exit_app`: invalid type: string \"3\", expected i32 at line 1 column 11");
  EXPECT_EQ(outcome(call(dispatcher, "exit_app", R"({"code":2147483648})")),
            "error invalid args `code` for command `exit_app`: invalid value: integer `2147483648`, expected i32 at "
            "line 1 column 18");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests leave worker threads behind
  // The child that runs the test again ends in _exit, which removes nothing: its folder goes first.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(dir.path());
        (void)call(dispatcher, "exit_app", R"({"code":3})");
      },
      ::testing::ExitedWithCode(3), "");
}

// exit_app does not wait for the tool calls under way: one held up inside its tool (here by the
// sessions lock, which the ending thread holds) would otherwise keep the process alive for ever.
TEST_F(AppCommandsTest, ExitAppEndsAtOnceWhileAToolCallIsUnderWay) {
  // In this style the child starts the test program afresh and runs this test again up to the exit
  // check, so it does not inherit locks from threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Kept by the test so that it can reach the very SessionRegistry object that the server's tools
  // use; locking another one would hold nothing up.
  const StateRegistry registry = states();
  const Dispatcher with_server{qv::app::all_commands(), registry, [](const std::function<void()>& task) { task(); }};
  // In the statement below the sessions lock is taken before the request is sent, and exit_app is
  // called only once a call is counted as in flight. Without that wait the process could end
  // before the tool call had begun, and the test would prove nothing. Code 10 marks a server that
  // did not start.
  const uint16_t port = qv::mcp::testing::free_port();
  EXPECT_EXIT(
      {
        const auto started = call(with_server, "mcp_start", fmt::format(R"({{"port":{}}})", port));
        if (!started.ok()) ::_exit(10);
        const std::string address = nlohmann::json::parse(started.value()).get<std::string>();
        const std::string token = address.substr(address.find("token=") + 6);
        auto held = registry.get<qv::regex_analysis::SessionRegistry>()->lock();
        qv::mcp::testing::RawConnection agent(port);
        agent.send(fmt::format("POST /tools/list_sessions HTTP/1.1\r\nAuthorization: Bearer {}\r\n\r\n", token));
        while (qv::mcp::calls_in_flight() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::thread([] {
          // Limits the wait in the child: if exit_app hangs, the process ends with 99 after five
          // seconds, which is reported as a wrong exit code instead of a stalled run.
          std::this_thread::sleep_for(std::chrono::seconds(5));
          ::_exit(99);
        }).detach();
        std::filesystem::remove_all(dir.path());
        (void)call(with_server, "exit_app", R"({"code":3})");
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(AppCommandsTest, FileModelCommandsReachTheirSubsystem) {
  // The command prints no line break, yet the captured text ends with one.
  EXPECT_EQ(outcome(call(dispatcher, "run_command_capture", R"({"command":"printf hi","timeoutMs":null})")),
            "ok \"hi\\n\"");
  EXPECT_EQ(
      outcome(call(dispatcher, "run_command_capture", R"({"command":"true","timeoutMs":-1})")),
      "error invalid args `timeoutMs` for command `run_command_capture`: invalid value: integer `-1`, expected u64 at "
      "line 1 column 32");
  // Cancelling a run that does not exist counts as success.
  EXPECT_EQ(outcome(call(dispatcher, "cancel_command_run", R"({"runId":"none"})")), "ok null");
  // The content has no final line break, and its last line still counts: "a" and "b" make two.
  const auto opened = call(dispatcher, "open_memory_buffer", R"({"sourceLabel":"[command] x","content":"a\nb"})");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_NE(opened.value().find(R"("lineCount":2)"), std::string::npos) << opened.value();
  // The id is taken from the answer because the calls below find the buffer by it.
  const nlohmann::json file_id = nlohmann::json::parse(opened.value())["fileId"];
  // "B" matches "b" only because case is ignored; the answer 1 is the index of the second line,
  // counted from 0.
  EXPECT_EQ(outcome(call(dispatcher, "search_file_substring_lines",
                         nlohmann::json{{"fileId", file_id}, {"query", "B"}, {"caseInsensitive", true}}.dump())),
            "ok [1]");
  // This command names the option caseSensitive and requires it, unlike the optional
  // caseInsensitive of the substring search.
  EXPECT_EQ(outcome(call(dispatcher, "search_file", nlohmann::json{{"fileId", file_id}, {"pattern", "a"}}.dump())),
            "error invalid args `caseSensitive` for command `search_file`: command search_file missing required key "
            "caseSensitive");
}

TEST_F(AppCommandsTest, OpenFileIndexesOnTheRuntimeAndSendsItsEvents) {
  // Set before the file is opened, so that cache files land in the test's folder.
  qv::testing::ScopedEnv cache("HGT_QV_CACHE_DIR", (dir / "cache").string());
  // Every line ends in a line break, and the last one does not open a fourth line: the count is 3.
  qv::testing::write_file(dir / "a.log", "one\ntwo\nthree\n");
  const auto sink = std::make_shared<RecordingSink>();
  // The runner works in place, so the file is indexed and its events are recorded by the time this
  // returns.
  const auto opened = call(dispatcher, "open_file", nlohmann::json{{"path", (dir / "a.log").string()}}.dump(), sink);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const nlohmann::json metadata = nlohmann::json::parse(opened.value());
  EXPECT_EQ(metadata["lineCount"], 3);
  // Stops here if nothing was sent, since back() on an empty vector is undefined.
  ASSERT_FALSE(sink->events.empty());
  EXPECT_EQ(sink->events.back().rfind("file://index-ready ", 0), 0u);
  // Lines are counted from 0, so the range starting at 1 contains "two".
  const auto lines =
      call(dispatcher, "get_lines", nlohmann::json{{"fileId", metadata["fileId"]}, {"start", 1}, {"end", 2}}.dump());
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_NE(lines.value().find("two"), std::string::npos) << lines.value();
  EXPECT_EQ(outcome(call(dispatcher, "open_file", "{}")),
            "error invalid args `path` for command `open_file`: command open_file missing required key path");
}

TEST_F(AppCommandsTest, PreferencesCommands) {
  EXPECT_EQ(outcome(call(dispatcher, "prefs_path", "")),
            "ok " + nlohmann::json((dir / "preferences.qvpref").string()).dump());
  // Stores the token "t", which the next save must not lose.
  EXPECT_EQ(outcome(call(dispatcher, "prefs_save", R"({"prefs":{"data":{"b":1,"a":2},"mcp":{"token":"t"}}})")),
            "ok null");
  // A null token leaves the stored one in place, while data is replaced as a whole: the keys a and
  // b are gone from the result below.
  EXPECT_EQ(outcome(call(dispatcher, "prefs_save", R"({"prefs":{"data":{"theme":"dark"},"mcp":{"token":null}}})")),
            "ok null");
  // The argument text is ignored. Members that were not saved come back with their defaults.
  EXPECT_EQ(outcome(call(dispatcher, "prefs_load", "[1]")),
            R"(ok {"data":{"theme":"dark"},"mcp":{"allow_non_local_ollama":false,"regenerate_token_each_start":false,)"
            R"("token":"t"},"schema_version":1,"workspace":{"trusted_qvbatch_hashes":[]}})");
  // Null is accepted for the token but not for the whole mcp section.
  const auto refused = call(dispatcher, "prefs_save", R"({"prefs":{"mcp":null}})");
  ASSERT_FALSE(refused.ok());
  // Compares just the start, which leaves the position in the text out of the check.
  EXPECT_EQ(refused.error().rfind("invalid args `prefs` for command `prefs_save`: invalid type: null", 0), 0u)
      << refused.error();
  EXPECT_EQ(outcome(call(dispatcher, "prefs_save", "{}")),
            "error invalid args `prefs` for command `prefs_save`: command prefs_save missing required key prefs");
}

TEST_F(AppCommandsTest, WhatTheDialogSavesCountsForTheNextCommandAndANewTokenIsStored) {
  qv::testing::ScopedTempDir reports;  // under no root until the preferences name it
  // Set after the reports folder was made, so that folder lies outside what TMPDIR now names.
  qv::testing::ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
  const std::string write = nlohmann::json{{"path", (reports / "out.bin").string()}, {"content", "x"}}.dump();
  // The first attempt has to fail, otherwise the later success would not show that the saved
  // preferences had any effect.
  EXPECT_EQ(outcome(call(dispatcher, "write_text_file", write)).rfind("error Refusing to write outside", 0), 0u);
  const nlohmann::json saved = {{"prefs", {{"data", {{"reportDirectory", reports.path().string()}}}}}};
  ASSERT_EQ(outcome(call(dispatcher, "prefs_save", saved.dump())), "ok null");
  // The same request passes now with the same dispatcher, so the saved report directory is in
  // force without a restart.
  EXPECT_EQ(outcome(call(dispatcher, "write_text_file", write)), "ok null");
  EXPECT_EQ(qv::testing::read_file(reports / "out.bin"), "x");

  const auto token = call(dispatcher, "mcp_regenerate_token", "");
  ASSERT_TRUE(token.ok()) << token.error();
  // Reads the preferences back from the file and does not rely on the command's own answer.
  EXPECT_EQ(qv::prefs::load().mcp.token, nlohmann::json::parse(token.value()).get<std::string>())
      << "kept in the preferences file";
}

TEST_F(AppCommandsTest, SessionCommandsTakeTheirArgumentsByKey) {
  const std::string sid = create_session();
  // Adds the session id to the arguments. An empty list gives a null value, which the assignment
  // by key turns into an object.
  const auto with = [&](nlohmann::json args) {
    args["sessionId"] = sid;
    return args.dump();
  };
  // Numbering starts at 1 in a new session, so the ids used below can be written out.
  EXPECT_EQ(
      outcome(call(dispatcher, "ra_add_node",
                   with({{"parentId", "root"}, {"pattern", "a"}, {"replacement", ""}, {"searchType", "ripGrep"}}))),
      "ok \"node_1\"");
  // Optional arguments can be null, as extraPatterns is here, and the nested tableConfig is read
  // as an object; the tree checked further down shows that it was kept.
  EXPECT_EQ(outcome(call(dispatcher, "ra_update_node",
                         with({{"nodeId", "node_1"},
                               {"pattern", "b"},
                               {"extraPatterns", nullptr},
                               {"replacement", ""},
                               {"searchType", "pcre2"},
                               {"resultView", "table"},
                               {"tableConfig", {{"tableName", "t"}, {"columns", nlohmann::json::array()}}},
                               {"summary", "s"}}))),
            "ok null");
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_node_context",
                         with({{"nodeId", "node_1"}, {"linesBefore", 1}, {"linesAfter", 2}, {"concatenate", true}}))),
            "ok null");
  // The edits above have not been saved, so the session reports changes.
  EXPECT_EQ(outcome(call(dispatcher, "ra_is_dirty", with({}))), "ok true");
  const auto tree = call(dispatcher, "ra_get_tree", with({}));
  ASSERT_TRUE(tree.ok()) << tree.error();
  const nlohmann::json views = nlohmann::json::parse(tree.value());
  // The root and the added node make two entries. The size is asserted first because indexing a
  // constant JSON array is not checked.
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1]["tableConfig"]["tableName"], "t");
  EXPECT_EQ(views[1]["context"]["linesAfter"], 2);
  // The marker's number goes on from node_1: the answer shows mk_2, not mk_1.
  EXPECT_EQ(outcome(call(dispatcher, "ra_add_marker", with({{"nodeId", "node_1"}, {"lineIndex", 4}}))),
            R"(ok {"id":"mk_2","description":"","nodeId":"node_1","lineIndex":4})");
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_user_variable", with({{"name", "v"}, {"value", "1"}}))), "ok null");
  // The variable was set as "v" and is listed in the form "%g:v%".
  EXPECT_EQ(outcome(call(dispatcher, "ra_get_variables", with({}))),
            R"(ok [{"name":"%g:v%","value":"1","readOnly":false,"varType":"user"}])");
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_regex_macro", with({{"name", "n"}, {"pattern", "\\d"}}))), "ok null");
  // The stored pattern is \d; JSON escapes the backslash, so it appears doubled in the answer.
  EXPECT_EQ(outcome(call(dispatcher, "ra_get_regex_macros", with({}))), R"(ok {"n":"\\d"})");
  const std::string file = (dir / "s.qvfilter").string();
  EXPECT_EQ(outcome(call(dispatcher, "ra_save", with({{"filePath", file}, {"stripAiNodes", nullptr}}))), "ok null");
  const auto sink = std::make_shared<RecordingSink>();
  EXPECT_EQ(outcome(call(dispatcher, "ra_load", with({{"filePath", file}}), sink)), "ok null");
  // Loading announces itself with one event that carries the session id as a JSON string.
  EXPECT_EQ(sink->events, (std::vector<std::string>{"session://loaded " + nlohmann::json(sid).dump()}));
  // Takes a path and no session id, so the arguments are built without the helper.
  EXPECT_EQ(outcome(call(dispatcher, "ra_path_exists", nlohmann::json{{"filePath", file}}.dump())), "ok true");
  // The column does not depend on the session id: this JSON type sorts its keys, so searchType
  // comes before sessionId, and the closing quote of "grep" is the 69th character.
  EXPECT_EQ(outcome(call(dispatcher, "ra_add_node",
                         with({{"parentId", "root"}, {"pattern", "a"}, {"replacement", ""}, {"searchType", "grep"}}))),
            "error invalid args `searchType` for command `ra_add_node`: unknown variant `grep`, expected one of "
            "`pcre2`, `ripGrep`, `ripGrepPcre2` at line 1 column 69");
}

TEST_F(AppCommandsTest, DiscoveryCommandsTakeTheirArgumentsByKey) {
  // Three lines have the form "a" plus a number and one does not, which gives the pattern search
  // something to group and something to leave out.
  const auto opened = call(dispatcher, "open_memory_buffer", R"({"sourceLabel":"m","content":"a 1\na 2\na 3\nb"})");
  ASSERT_TRUE(opened.ok()) << opened.error();
  const auto created = call(dispatcher, "ra_create_session",
                            nlohmann::json{{"fileId", nlohmann::json::parse(opened.value())["fileId"]}}.dump());
  ASSERT_TRUE(created.ok()) << created.error();
  const std::string sid = nlohmann::json::parse(created.value());
  // The three similar lines fall under one pattern with a count of 3, shown by its first line; the
  // single "b" is not listed.
  EXPECT_EQ(
      outcome(call(dispatcher, "ra_discover_patterns",
                   nlohmann::json{{"sessionId", sid}, {"nodeId", "root"}, {"maxLines", nullptr}}.dump())),
      R"(ok [{"regex":"^a\\s+(?P<n>\\d+)$","example":"a 1","count":3,"confidence":1.0,"sigParts":["L:a","S","V:int"],"isMerged":false}])");
  // The patterns are given by their examples alone. Members left out take defaults, so the merged
  // count is 0 although two patterns went in.
  EXPECT_EQ(
      outcome(call(dispatcher, "ra_merge_patterns", R"({"patterns":[{"example":"a 1"},{"example":"a 2"}]})")),
      R"(ok {"regex":"^a\\s+(?P<n>\\d+).*","example":"a 1","count":0,"confidence":1.0,"sigParts":["L:a","S","V:int"],"isMerged":true})");
  // With one pattern there is nothing to merge: it comes back unmerged, and the answer shows the
  // defaults of the omitted members, such as a confidence of 1.0.
  EXPECT_EQ(outcome(call(dispatcher, "ra_auto_merge_patterns", R"({"patterns":[{"regex":"^x"}]})")),
            R"(ok [{"regex":"^x","example":"","count":0,"confidence":1.0,"sigParts":[],"isMerged":false}])");
  // Only the seed varies; it is passed as JSON so that null and a negative number can both be
  // tried.
  const auto suggest = [&](nlohmann::json seed) {
    return outcome(call(dispatcher, "ra_suggest_searches",
                        nlohmann::json{{"sessionId", sid},
                                       {"nodeId", "root"},
                                       {"offset", 0},
                                       {"limit", 0},
                                       {"randomCount", 0},
                                       {"randomSeed", seed}}
                            .dump()));
  };
  // The root's rows are the rows a child search of it runs over: none are held for the root.
  EXPECT_EQ(suggest(nullptr), "error No results to analyse \u2014 run the parent search first.");
  // A negative seed is refused while the arguments are read, before the search for results that
  // fails in the call above.
  EXPECT_TRUE(suggest(-1).starts_with("error invalid args `randomSeed` for command `ra_suggest_searches`"))
      << suggest(-1);
}

TEST_F(AppCommandsTest, ReportCommandsTakeTheirArgumentsByKey) {
  const std::string sid = create_session();
  const auto with = [&](nlohmann::json args) {
    args["sessionId"] = sid;
    return args.dump();
  };
  // One call creates more than the report node it returns: the calls below use node_2 for the
  // template and node_3 for the generated report.
  EXPECT_EQ(outcome(call(dispatcher, "ra_add_report", with({}))), "ok \"node_1\"");
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_template_doc", with({{"nodeId", "node_2"}, {"doc", "<p>x</p>"}}))),
            "ok null");
  EXPECT_EQ(outcome(call(dispatcher, "ra_get_template_doc", with({{"nodeId", "node_2"}}))), "ok \"<p>x</p>\"");
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_report_output_format",
                         with({{"reportNodeId", "node_1"}, {"outputFormat", "plainText"}}))),
            "ok null");
  // The format must be one of the accepted spellings; "PDF" is refused before the report is
  // touched.
  EXPECT_TRUE(outcome(call(dispatcher, "ra_set_report_output_format",
                           with({{"reportNodeId", "node_1"}, {"outputFormat", "PDF"}})))
                  .starts_with("error invalid args `outputFormat` for command `ra_set_report_output_format`"));
  // Settings that are left out and settings given as null are both accepted, so a caller can send
  // just what it wants to set.
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_report_pdf_settings",
                         with({{"reportNodeId", "node_1"},
                               {"pdfPageSize", "a4"},
                               {"pdfMarginTopMm", nullptr},
                               {"pdfLineSpacing", 1.2}}))),
            "ok null");
  // The values lie just outside an unsigned 8-bit number, whose range is 0 to 255.
  for (int margin : {256, -1}) {
    EXPECT_TRUE(outcome(call(dispatcher, "ra_set_report_pdf_settings",
                             with({{"reportNodeId", "node_1"}, {"pdfMarginLeftMm", margin}})))
                    .starts_with("error invalid args `pdfMarginLeftMm`"))
        << margin;
  }
  EXPECT_EQ(outcome(call(dispatcher, "ra_set_generated_auto_save",
                         with({{"generatedNodeId", "node_3"}, {"enabled", true}, {"pathPattern", "p"}}))),
            "ok null");
  // Nothing has been generated yet, so the status is idle, but the auto-save settings are already
  // there, with pathPattern reported as autoSavePathPattern.
  EXPECT_EQ(outcome(call(dispatcher, "ra_get_generated_report", with({{"nodeId", "node_3"}}))),
            R"(ok {"status":"idle","autoSaveEnabled":true,"autoSavePathPattern":"p"})");
}

}  // namespace
