#include "window/gtk_clipboard.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

// This program never initialises GTK, so there is no display to own a clipboard.
TEST(SystemClipboard, WithoutADisplayIsReportedAsUnavailable) {
  SystemClipboard clipboard;
  const auto failure = clipboard.set_text("x");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, runtime::ClipboardFailure::Step::access);
  EXPECT_EQ(failure->text, "The selected clipboard is not supported with the current system configuration.");
}

}  // namespace
}  // namespace qv::window
