#pragma once
// Golden files of the tool server's fixed texts: compared byte for byte, rewritten instead when
// QV_UPDATE_GOLDEN is set (then review the diff before committing it).
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::mcp::testing {

inline void expect_golden(const std::string& actual, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(QV_FIXTURES_DIR) / "mcp" / name;
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(actual, expected) << "differs from " << path;
}

}  // namespace qv::mcp::testing
