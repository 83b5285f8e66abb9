/*
 * Runs lists of command-line arguments through the launch reader and checks that each gives either
 * an exit code with text on standard error or a launch configuration. The bulk is a table whose
 * rows are built by three small helpers and judged by a single loop, which compares whole strings,
 * so a changed word in a message or a reordered JSON member fails a row. Separate tests cover what
 * the table cannot show: the anchoring of relative paths, the process-wide thread budget,
 * arguments that are not UTF-8 and the layout of the usage text. The last test runs the built
 * executable through a shell and expects the same usage text from it.
 */
#include "app/cli_launch.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "runtime/async_runtime.h"
#include "runtime/thread_budget.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <oneapi/tbb/global_control.h>
#include <sys/wait.h>

#include <cstdio>

namespace {

using qv::app::cli_launch::Launch;
using qv::testing::CapturedStderr;
using qv::testing::ScopedEnv;

// Stands in as the first element of the argument list, and the usage text has to repeat it in its
// example commands.
constexpr const char* kProgram = "/opt/qv/quorvane";

// Expected output comes from the production function, so the table proves only that the text was
// printed; its content is checked in UsageTextShape.
std::string usage() { return qv::app::cli_launch::usage_text(kProgram); }

// The launch configuration's JSON with the given members changed from the defaults.
std::string config_with(const nlohmann::ordered_json& changes) {
  // Starting from a default LaunchConfig means that a row also asserts the members it does not
  // name: they must still have their defaults.
  nlohmann::ordered_json expected = qv::app::to_json(qv::app::LaunchConfig{});
  for (const auto& [key, value] : changes.items()) {
    // Assigning to an unknown key would silently add a member, so a misspelt name in a row is
    // reported here under its own name.
    EXPECT_TRUE(expected.contains(key)) << key;
    // An existing key keeps its place in ordered_json, so the dump has the member order of to_json
    // whatever the order in the row.
    expected[key] = value;
  }
  return expected.dump();
}

// One row of the table. The sign of exit_code selects what is compared: from 0 upwards the
// standard error text, below 0 the configuration. The helpers fill the members by position, so
// their order here matters.
struct CommandLineCase {
  std::vector<std::string> args;
  // Either the exit code with its exact standard error, or the launch configuration.
  int exit_code = -1;
  std::string error;  // the message after "Error: " (exit code 1)
  // Holds just the differences from the defaults; an empty object expects an untouched
  // configuration.
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
};

// The message is given without its "Error: " prefix and without the usage text, both of which the
// loop adds.
CommandLineCase fails(std::vector<std::string> args, std::string message) {
  return {std::move(args), 1, std::move(message)};
}
// Help ends with code 0 and prints the usage text alone, with no error line before it.
CommandLineCase shows_help(std::vector<std::string> args) { return {std::move(args), 0, ""}; }
CommandLineCase launches(std::vector<std::string> args, nlohmann::ordered_json config) {
  return {std::move(args), -1, "", std::move(config)};
}

// A failed ASSERT in the loop leaves the whole test, so the rows after it are not tried; a failed
// EXPECT lets them go on.
TEST(CommandLine, EveryCase) {
  using J = nlohmann::ordered_json;
  // Limits come in pairs, one value on each side: 18446744073709551615 (2^64 - 1) is accepted as a
  // threshold and one more is refused. Test-mode ports stop at 65533; 65534 is read as a number
  // but refused as unusable, while 4294967296 is already "not a port number". A lone --port 8080
  // is checked but leaves the configuration at its defaults, whereas with --batchfile it sets
  // mcpPort. Rows with two mistakes fix which of them is reported.
  const CommandLineCase cases[] = {
      launches({}, J::object()),
      // modes
      launches({"--batchfile", "w.qvworkspace"}, {{"mode", "guiBatchFile"}, {"batchfile", "w.qvworkspace"}}),
      launches({"--logfile", "a.log", "--session", "s.qvfilter"},
               {{"mode", "guiLogSession"}, {"logfile", "a.log"}, {"session", "s.qvfilter"}}),
      launches({"--batch", "--mcp", "--batchfile", "w.qvworkspace"},
               {{"headless", true}, {"mode", "headlessBatchFile"}, {"batchfile", "w.qvworkspace"}, {"mcpMode", true}}),
      launches({"--batch", "--logfile", "a.log", "--session", "s"},
               {{"headless", true}, {"mode", "headlessLogSession"}, {"logfile", "a.log"}, {"session", "s"}}),
      launches({"--mcp", "--logfile", "a.log", "--session", "s.qvfilter"}, {{"headless", true},
                                                                            {"mode", "mcpServer"},
                                                                            {"logfile", "a.log"},
                                                                            {"session", "s.qvfilter"},
                                                                            {"mcpMode", true}}),
      launches({"--mcp", "--port", "9"},
               {{"headless", true}, {"mode", "mcpServer"}, {"mcpMode", true}, {"mcpPort", 9}}),
      // required pairs and empty paths
      fails({"--logfile", "a.log"}, "When using --logfile or --session, both options are required."),
      fails({"--session", "s"}, "When using --logfile or --session, both options are required."),
      launches({"--logfile", "", "--session", ""}, J::object()),
      launches({"--batchfile", "", "--logfile", "a", "--session", "b"},
               {{"mode", "guiLogSession"}, {"logfile", "a"}, {"session", "b"}}),
      fails({"--batchfile", "w", "--logfile", "a", "--session", "b"},
            "Cannot combine --batchfile with --logfile/--session. Choose one workspace form."),
      fails({"--batch"}, "With --batch, provide either --batchfile <path> or both --logfile and --session."),
      fails({"--logfile", "--session", "x"}, "--logfile path must not start with '-'"),
      fails({"--reportdir", "-r"}, "--reportdir path must not start with '-'"),
      fails({"--batchfile"}, "--batchfile requires a path"),
      fails({"--spilldir"}, "--spilldir requires a directory path"),
      fails({"--spillthreshold"}, "--spillthreshold requires an integer"),
      fails({"w.qvworkspace"}, "Unknown argument: w.qvworkspace. Use --help for usage."),
      fails({"--batchfile=w"}, "Unknown argument: --batchfile=w. Use --help for usage."),
      fails({"--MCP"}, "Unknown argument: --MCP. Use --help for usage."),
      // port bounds
      launches({"--port", "8080"}, J::object()),
      launches({"--port", "8080", "--batchfile", "x"},
               {{"mode", "guiBatchFile"}, {"batchfile", "x"}, {"mcpPort", 8080}}),
      launches({"--port", "+80", "--batchfile", "x"}, {{"mode", "guiBatchFile"}, {"batchfile", "x"}, {"mcpPort", 80}}),
      launches({"--port", "65535", "--mcp"},
               {{"headless", true}, {"mode", "mcpServer"}, {"mcpMode", true}, {"mcpPort", 65535}}),
      fails({"--port", "0"}, "--port must be a valid port number (1–65535), got '0'"),
      fails({"--port", "65536"}, "--port must be a valid port number (1–65535), got '65536'"),
      fails({"--port", "-1"}, "--port must be a valid port number (1–65535), got '-1'"),
      fails({"--port", "+"}, "--port must be a valid port number (1–65535), got '+'"),
      fails({"--port", ""}, "--port must be a valid port number (1–65535), got ''"),
      fails({"--port"}, "--port requires a port number"),
      fails({"--port", "0", "--bogus"}, "--port must be a valid port number (1–65535), got '0'"),
      // threshold bounds and pass-through settings
      launches({"--spillthreshold", "0"}, {{"spillThreshold", 0}}),
      launches({"--spillthreshold", "+18446744073709551615"}, {{"spillThreshold", 18446744073709551615ULL}}),
      fails({"--spillthreshold", "18446744073709551616"},
            "--spillthreshold must be a positive integer, got '18446744073709551616'"),
      fails({"--spillthreshold", "1e3"}, "--spillthreshold must be a positive integer, got '1e3'"),
      launches({"--spill", "--nospill"}, {{"spillEnabled", false}}),
      launches({"--nospill", "--spill", "--spilldir", "", "--reportdir", "r", "--reportdir", "r2"},
               {{"reportDir", "r2"}, {"spillEnabled", true}, {"spillDir", ""}}),
      // worker cap
      launches({"-threads=+04"}, J::object()),
      launches({"--threads= 8 ", "--mcp"}, {{"headless", true}, {"mode", "mcpServer"}, {"mcpMode", true}}),
      fails({"-threads=0"}, "-threads: must be at least 1"),
      fails({"-threads"}, "-threads requires a count: -threads=<n>"),
      fails({"--threads"}, "-threads requires a count: -threads=<n>"),
      fails({"-threads=x"}, "-threads: 'x' is not a positive integer"),
      fails({"-threads= -1"}, "-threads: ' -1' is not a positive integer"),
      fails({"-threads=2", "--threads=2"}, "-threads given more than once"),
      fails({"-threads=0", "-threads=2"}, "-threads: must be at least 1"),
      // test mode
      launches({"-enable_test_mode=9000"}, {{"testModePort", 9000}}),
      launches({"--enable_test_mode=+9000", "--batchfile", "w"},
               {{"mode", "guiBatchFile"}, {"batchfile", "w"}, {"testModePort", 9000}}),
      launches({"-enable_test_mode= 9000 "}, {{"testModePort", 9000}}),
      launches({"-enable_test_mode=65533"}, {{"testModePort", 65533}}),
      fails({"-enable_test_mode"}, "-enable_test_mode requires a port: -enable_test_mode=<port>"),
      fails({"--enable_test_mode"}, "-enable_test_mode requires a port: -enable_test_mode=<port>"),
      fails({"-enable_test_mode="}, "-enable_test_mode: -enable_test_mode= needs a port number"),
      fails({"-enable_test_mode=  "}, "-enable_test_mode: -enable_test_mode= needs a port number"),
      fails({"-enable_test_mode=65534"}, "-enable_test_mode: 65534 is not a usable port (1-65533)"),
      fails({"-enable_test_mode=65535"}, "-enable_test_mode: 65535 is not a usable port (1-65533)"),
      fails({"-enable_test_mode=0"}, "-enable_test_mode: 0 is not a usable port (1-65533)"),
      fails({"-enable_test_mode=4294967296"}, "-enable_test_mode: \"4294967296\" is not a port number"),
      fails({"-enable_test_mode=-5"}, "-enable_test_mode: \"-5\" is not a port number"),
      fails({"-enable_test_mode=a\"b"}, "-enable_test_mode: \"a\\\"b\" is not a port number"),
      fails({"-enable_test_mode=9000", "--enable_test_mode=9000"}, "-enable_test_mode given more than once"),
      fails({"-enable_test_mode=x", "-enable_test_mode=9000"}, "-enable_test_mode: \"x\" is not a port number"),
      // the test-mode argument is taken out before the worker cap, which goes before the options
      fails({"-threads=0", "-enable_test_mode"}, "-enable_test_mode requires a port: -enable_test_mode=<port>"),
      fails({"--bogus", "-threads=0"}, "-threads: must be at least 1"),
      // help anywhere wins
      shows_help({"-h"}),
      shows_help({"--bogus", "--help", "-threads=0"}),
      shows_help({"--logfile", "--help"}),
  };
  for (const CommandLineCase& c : cases) {
    // Names the failing row by its arguments. The dump throws on text that is not UTF-8, so such
    // an argument cannot be a row here.
    SCOPED_TRACE(nlohmann::json(c.args).dump());
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Has to exist before read_launch runs, and is made anew for each row so that no text carries
    // over.
    CapturedStderr err;
    auto result = qv::app::read_launch(argv);
    const std::string printed = err.take();
    if (c.exit_code >= 0) {
      // Must stop on the wrong alternative, since std::get would throw on it.
      ASSERT_TRUE(std::holds_alternative<int>(result));
      EXPECT_EQ(std::get<int>(result), c.exit_code);
      // For {"--port"} this expects "Error: --port requires a port number", a line break and then
      // the usage text.
      EXPECT_EQ(printed, c.exit_code == 0 ? usage() : "Error: " + c.error + "\n" + usage());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Launch>(result)) << printed;
    // A launch that succeeds writes nothing to standard error.
    EXPECT_EQ(printed, "");
    // Comparing the dumps rather than the objects makes member order count too. The worker cap is
    // not part of this JSON, which is why "-threads=+04" expects plain defaults.
    EXPECT_EQ(qv::app::to_json(std::get<Launch>(result).config).dump(), config_with(c.config));
  }
}

// A relative path gets the folder put in front, an absolute one stays as it is, and an empty one
// stays empty instead of turning into the folder itself.
TEST(CommandLine, RelativePathsAreTakenFromTheStartingFolder) {
  qv::app::LaunchConfig given;
  given.batchfile = "w.qvworkspace";
  given.logfile = "../logs/a.log";
  given.session = "/abs/s.qvfilter";
  given.report_dir = "";
  given.spill_dir = "spill";
  const qv::app::LaunchConfig anchored = qv::app::with_absolute_paths(given, "/home/u/work");
  EXPECT_EQ(anchored.batchfile, "/home/u/work/w.qvworkspace");
  // The ".." is kept as written: the paths are joined, not normalised.
  EXPECT_EQ(anchored.logfile, "/home/u/work/../logs/a.log");
  EXPECT_EQ(anchored.session, "/abs/s.qvfilter");
  EXPECT_EQ(anchored.report_dir, "");
  EXPECT_EQ(anchored.spill_dir, "/home/u/work/spill");
}

// Reading the arguments has a lasting effect here: the cap reaches the thread budget, a runtime
// created afterwards and TBB.
TEST(CommandLine, WorkerCapSetsTheThreadBudget) {
  // The plus sign and the leading zero are both accepted, so "+04" gives 4.
  auto result = qv::app::read_launch({kProgram, "--threads=+04"});
  ASSERT_TRUE(std::holds_alternative<Launch>(result));
  EXPECT_EQ(std::get<Launch>(result).worker_cap, 4u);
  EXPECT_EQ(qv::runtime::thread_budget::count(), 4u);
  EXPECT_EQ(qv::runtime::AsyncRuntime().worker_threads(), 4u);
  // A TBB limit holds only while its global_control object lives, so this also shows that the
  // limit outlasts the read_launch call.
  EXPECT_EQ(oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism), 4u);

  ASSERT_TRUE(std::holds_alternative<Launch>(qv::app::read_launch({kProgram})));
  EXPECT_EQ(qv::runtime::thread_budget::count(), 4u);  // untouched without a cap
  // The budget belongs to the process and was just seen to survive a second launch, so the cap of
  // 4 is taken off before other tests run.
  qv::runtime::thread_budget::set(0);
}

// The byte 0xFF cannot occur in UTF-8. The encoding check comes first, so even --help, which wins
// over other mistakes, does not give code 0 here.
TEST(CommandLine, ArgumentThatIsNotUtf8EndsWith101BeforeHelp) {
  CapturedStderr err;
  auto result = qv::app::read_launch({kProgram, "--help", "a\xff"});
  ASSERT_TRUE(std::holds_alternative<int>(result));
  EXPECT_EQ(std::get<int>(result), 101);
  EXPECT_NE(err.take().find("not valid UTF-8"), std::string::npos);
}

TEST(CommandLine, UsageTextShape) {
  const std::string text = usage();
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the opening lines.
  EXPECT_EQ(text.rfind("Quorvane — command-line usage\n================================\n\n", 0), 0u);
  EXPECT_NE(text.find("  /opt/qv/quorvane --batch --logfile <path.log> --session <path.qvsession>\n"),
            std::string::npos);
  // A remaining "{0}" would mean that the program name had not been filled in.
  EXPECT_EQ(text.find("{0}"), std::string::npos);
  const std::string ending = "  --help, -h                Show this text and exit (no GUI).\n\n\n";
  // Compares the tail exactly, including the two empty lines that close the text.
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

// The executable itself, on a machine without a display.
TEST(CommandLine, ExecutablePrintsHelpWithoutADisplay) {
  // The child started by popen inherits this environment, so both variables have to be gone before
  // it starts.
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  // Help goes to standard error while popen passes on only standard output, hence the redirection.
  // The quotes keep a path with spaces in one piece.
  const std::string command = std::string("'") + QV_QUORVANE_BINARY + "' --help 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  // Reads until fread returns 0, so the output is drained before pclose waits for the child.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // The exit code can be read from the status only if the process ended normally and not by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child sees the path it was started with as its program name, so the expected text is built
  // from that path instead of kProgram.
  EXPECT_EQ(out, qv::app::cli_launch::usage_text(QV_QUORVANE_BINARY));
}

}  // namespace
