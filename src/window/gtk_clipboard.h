#pragma once
// The system's general clipboard (GTK). Callable from any thread: the work runs on the thread
// that owns GLib's default main context, the caller waiting for it. The process must have
// initialised GTK; without a display the clipboard counts as unavailable.
#include "runtime/clipboard.h"

namespace qv::window {

class SystemClipboard final : public runtime::Clipboard {
 public:
  std::optional<runtime::ClipboardFailure> set_text(std::string_view text) override;
  std::optional<runtime::ClipboardFailure> set_html(std::string_view html, std::string_view plain_text) override;
};

}  // namespace qv::window
