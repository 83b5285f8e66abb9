/*
 * Checks that a path made ready for display keeps ordinary text, shows bytes that aren't UTF-8 as
 * U+FFFD, and loses a complete Windows extended-length prefix.
 */
#include "fs/path_display.h"

#include <gtest/gtest.h>

namespace {

TEST(PathDisplay, DecodesLossilyAndDropsExtendedPrefixes) {
  EXPECT_EQ(qv::path_display::display("/var/log/app.log"), "/var/log/app.log");
  EXPECT_EQ(qv::path_display::display("/x/\xFF.log"), "/x/\xEF\xBF\xBD.log");
  EXPECT_EQ(qv::path_display::display("\\\\?\\UNC\\server\\share"), "server\\share");
  EXPECT_EQ(qv::path_display::display("\\\\?\\C:\\logs"), "C:\\logs");
  EXPECT_EQ(qv::path_display::display("\\\\?"), "\\\\?");
}

}  // namespace
