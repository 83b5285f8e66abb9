#include "command_table_fixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The run command through the real table: its settings come as one named record, read in their
// documented order, so a call with several bad ones is refused naming the first of them.
using RunCommandsDispatch = qv::testing::CommandTableTest;

TEST_F(RunCommandsDispatch, SettingsAreOneRecordReadInTheirDocumentedOrder) {
  struct Case {
    std::string settings;
    std::string refused;  // the detail the refusal names
  };
  const std::vector<Case> cases = {
      {R"({"maxParallelWorkers":"x","reportAutosaveBaseDir":5})", R"(invalid type: string "x", expected u64)"},
      {R"({"maxResultsPerNode":-1,"reportAutosaveBaseDir":5})", "invalid type: integer `5`, expected a string"},
      {R"({"spillDir":1,"spillThreshold":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"spillThreshold":1,"spillDir":1})", "invalid type: integer `1`, expected a string"},
      {R"("fast")", "expected struct RunSettings"},
  };
  for (const Case& c : cases) {
    const std::string answer =
        outcome(call("ra_run", R"({"sessionId":"ra_1","nodeId":"root","settings":)" + c.settings + "}"));
    EXPECT_THAT(answer, StartsWith("error invalid args `settings` for command `ra_run`")) << c.settings;
    EXPECT_THAT(answer, HasSubstr(c.refused)) << c.settings;
  }
  // Null or absent settings take their defaults: the call reaches the sessions.
  for (const std::string settings : {"", R"(,"settings":null)", R"(,"settings":{"spillDir":null})"}) {
    EXPECT_EQ(outcome(call("ra_run", R"({"sessionId":"ra_9","nodeId":"root")" + settings + "}")),
              "error Session 'ra_9' not found")
        << settings;
  }
}

}  // namespace
