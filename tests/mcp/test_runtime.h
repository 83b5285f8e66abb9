#pragma once
// The runtime of the tests that build a tool server's state without running the server: it lives
// as long as the test program, so it outlives every state and run.
#include "runtime/async_runtime.h"

namespace qv::mcp::testing {

inline runtime::AsyncRuntime& test_runtime() {
  static runtime::AsyncRuntime runtime(runtime::AsyncRuntime::Options{1, 2});
  return runtime;
}

}  // namespace qv::mcp::testing
