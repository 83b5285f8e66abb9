/*
 * Checks how test mode reads its port, announces itself, loosens the content security policy and
 * lets the frame clock answer. The port and policy tests run tables of inputs against pure
 * expectations. The port slot belongs to the whole process and cannot be set twice, so the tests
 * that set it run in a child process and report through its exit code. That keeps the slot of the
 * parent untouched for the other tests.
 */
#include "app/test_mode.h"

#include "app/frame_clock.h"
#include "support/scoped.h"
#include "window/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace {

using qv::app::test_mode::relax_csp_for_bridge;

// The captured output is compared as a whole, newline included, and the line is expected even for
// policies that need no change.
constexpr const char* kRelaxedLine =
    "[test-mode] CSP script-src relaxed with 'unsafe-eval' for the automation bridge (this process only)\n";

TEST(TestMode, PortValues) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // the port, "none", or the error
  };
  // An absent value means no port, while a blank one is an error. Blanks around the number and a
  // single plus sign are accepted. 4294967295 still fits in 32 unsigned bits, so it is read and
  // then refused by range; 4294967296 does not fit and is refused as not being a number.
  const Case cases[] = {
      {std::nullopt, "none"},
      {"9000", "9000"},
      {"+9000", "9000"},
      {"\t9000 ", "9000"},
      {"1", "1"},
      {"65533", "65533"},
      {"65534", "65534 is not a usable port (1-65533)"},
      {"0", "0 is not a usable port (1-65533)"},
      {"4294967295", "4294967295 is not a usable port (1-65533)"},
      {"4294967296", "\"4294967296\" is not a port number"},
      {"+", "\"+\" is not a port number"},
      {"-", "\"-\" is not a port number"},
      {"++1", "\"++1\" is not a port number"},
      {"9 0", "\"9 0\" is not a port number"},
      {" ", "-enable_test_mode= needs a port number"},
  };
  for (const Case& c : cases) {
    const auto port = qv::app::test_mode::port_from_value(c.value);
    // The result holds an optional, so there are three outcomes: an error, success without a port,
    // and success with one. The error must be ruled out before the optional is looked at.
    const std::string got = !port ? port.error() : *port ? std::to_string(**port) : "none";
    EXPECT_EQ(got, c.expected) << c.value.value_or("<none>");
  }
}

TEST(TestMode, EnabledLine) {
  // The WS port in the line is the given port plus one, 9001 for 9000.
  EXPECT_EQ(qv::app::test_mode::enabled_line(9000),
            "[test-mode] ENABLED — automation MCP on http://127.0.0.1:9000/mcp (WS 9001). Launch without "
            "-enable_test_mode to run normally.");
}

TEST(TestMode, PolicyRelaxation) {
  struct Case {
    nlohmann::json policy;
    nlohmann::json relaxed;
  };
  // A policy may be null, a string or an object of directives. Null stays null. A string with
  // script-src gets the keyword right after the directive name, and one without it gets a new
  // directive at the end. In an object the keyword is appended to the directive's list or string,
  // and a missing directive is added as a list. A policy that already holds the keyword keeps its
  // value.
  const Case cases[] = {
      {nullptr, nullptr},
      {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'unsafe-eval' 'self'"},
      {"script-src 'self'; worker-src x; script-src-elem 'self'",
       "script-src 'unsafe-eval' 'self'; worker-src x; script-src 'unsafe-eval'-elem 'self'"},
      {"default-src 'self'", "default-src 'self'; script-src 'self' 'unsafe-eval'"},
      {"script-src 'self' 'unsafe-eval'", "script-src 'self' 'unsafe-eval'"},
      {{{"default-src", "'self'"}}, {{"default-src", "'self'"}, {"script-src", {"'self'", "'unsafe-eval'"}}}},
      {{{"script-src", {"'self'"}}}, {{"script-src", {"'self'", "'unsafe-eval'"}}}},
      {{{"script-src", {"'unsafe-eval'", "'self'"}}}, {{"script-src", {"'unsafe-eval'", "'self'"}}}},
      {{{"script-src", "'self'"}}, {{"script-src", "'self' 'unsafe-eval'"}}},
      {{{"script-src", "'self' 'unsafe-eval'"}}, {{"script-src", "'self' 'unsafe-eval'"}}},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so it works on a copy and the original stays
    // available for the failure message.
    nlohmann::json policy = c.policy;
    // A new capture for each case keeps its output apart from the line printed for the previous
    // one.
    qv::testing::CapturedStderr err;
    relax_csp_for_bridge(policy);
    EXPECT_EQ(err.take(), kRelaxedLine);
    EXPECT_EQ(policy, c.relaxed) << c.policy.dump();
  }
  // The application's own policy gains 'unsafe-eval' before 'self' and is otherwise unchanged.
  const std::string own = qv::window::default_content_security_policy();
  // Without this check a policy lacking script-src would make the find below return npos, and
  // replace would throw instead of the test failing clearly.
  ASSERT_NE(own.find("script-src 'self'"), std::string::npos);
  nlohmann::json policy = own;
  qv::testing::CapturedStderr err;
  relax_csp_for_bridge(policy);
  EXPECT_EQ(err.take(), kRelaxedLine);
  std::string expected = own;
  // 10 is the length of "script-src". Only its first occurrence is replaced, so the comparison
  // expects the policy to name it once.
  expected.replace(expected.find("script-src"), 10, "script-src 'unsafe-eval'");
  EXPECT_EQ(policy, expected);
}

// In a child process: the slot is process-wide and set once.
TEST(TestMode, SlotIsSetOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests leave worker threads behind
  namespace tm = qv::app::test_mode;
  // The steps build on each other: the status is empty at first, then gives 9000. Any step that
  // goes wrong clears ok, and the child then exits with 1.
  EXPECT_EXIT(
      {
        bool ok = tm::test_mode_status_command() == std::nullopt;
        tm::set_port(9000);
        ok = ok && tm::test_mode_status_command() == 9000;
        try {
          // The second call must throw. If it returns, the next line marks the run as failed; the
          // check at the exit then confirms that 9000 was kept.
          tm::set_port(9002);
          ok = false;
        } catch (const std::logic_error&) {
        }
        std::exit(ok && tm::port() == 9000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The frame clock answers only in test mode, then gives the times between marks, finer than a
// millisecond, or the marks themselves on the monotonic clock, once each.
TEST(TestMode, FrameClockMeasuresBetweenMarksOnlyInTestMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  namespace fc = qv::app::frame_clock;
  using Milliseconds = std::chrono::duration<double, std::milli>;
  // The refusals come first because the port cannot be unset once it is given. Three marks then
  // make two intervals, at least 3 and 5 ms long since sleep_for does not return early, and the
  // comparison with the truncated value shows that fractions are kept. Reading the intervals uses
  // up the marks: a second read is empty, and the two marks made later give exactly two times. The
  // 1000 ms bounds are loose, to allow for a slow machine.
  EXPECT_EXIT(
      {
        using namespace std::chrono_literals;
        const auto refused = fc::frame_mark_command();
        bool ok = !refused.ok() &&
                  refused.error() == "frame marks are kept only in test mode (-enable_test_mode=<port>)" &&
                  !fc::frame_intervals_command().ok() && !fc::frame_times_command().ok();
        qv::app::test_mode::set_port(9000);
        ok = ok && fc::frame_mark_command().ok();
        // Known times between the marks, for the clock to measure.
        std::this_thread::sleep_for(3ms);
        ok = ok && fc::frame_mark_command().ok();
        std::this_thread::sleep_for(5ms);
        ok = ok && fc::frame_mark_command().ok();
        const auto intervals = fc::frame_intervals_command();
        ok = ok && intervals.ok() && intervals->size() == 2 && (*intervals)[0] >= 3 && (*intervals)[1] >= 5 &&
             (*intervals)[0] < 1000 && (*intervals)[0] != static_cast<double>(static_cast<long>((*intervals)[0]));
        const auto again = fc::frame_intervals_command();
        ok = ok && again.ok() && again->empty();
        // The times are those of this process's monotonic clock, so another process can compare.
        const double before = Milliseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
        ok = ok && fc::frame_mark_command().ok();
        std::this_thread::sleep_for(2ms);
        ok = ok && fc::frame_mark_command().ok();
        const auto times = fc::frame_times_command();
        ok = ok && times.ok() && times->size() == 2 && (*times)[0] >= before && (*times)[0] - before < 1000 &&
             (*times)[1] - (*times)[0] >= 2 && fc::frame_times_command()->empty();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
