#include "command_table_fixture.h"

namespace {

// The run command through the real table: its arguments are read in their documented order, so a
// call with several bad ones is refused naming the first of them.
using RunCommandsDispatch = qv::testing::CommandTableTest;

TEST_F(RunCommandsDispatch, ArgumentsAreReadInTheirDocumentedOrder) {
  struct Case {
    std::string extra;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {R"("maxParallelWorkers":"x","reportAutosaveBaseDir":5)", "maxParallelWorkers"},
      {R"("maxResultsPerNode":"x","reportAutosaveBaseDir":5)", "reportAutosaveBaseDir"},
      {R"("spillDir":1,"reportAutosaveBaseDir":5)", "reportAutosaveBaseDir"},
      {R"("spillDir":1,"spillThreshold":-1)", "spillThreshold"},
  };
  for (const Case& c : cases) {
    const std::string answer = outcome(call("ra_run", R"({"sessionId":"ra_1","nodeId":"root",)" + c.extra + "}"));
    EXPECT_EQ(answer.rfind("error invalid args `" + c.refused + "` for command `ra_run`", 0), 0u) << answer;
  }
}

}  // namespace
