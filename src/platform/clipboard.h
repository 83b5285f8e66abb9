#pragma once
// The system's general clipboard (GTK). Callable from any thread: the work runs on the thread
// that owns GLib's default main context, the caller waiting for it. The process must have
// initialised GTK; without a display the clipboard counts as unavailable.
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

struct ClipboardFailure {
  enum class Step { access, write };
  Step step;         // access: there is no clipboard; write: it refused the content
  std::string text;  // the clipboard facility's own description
};

// Replaces the clipboard's content with plain text.
std::optional<ClipboardFailure> clipboard_set_text(std::string_view text);

// Replaces the clipboard's content with one item: `html` as text/html and `plain_text` as its
// plain-text alternative.
std::optional<ClipboardFailure> clipboard_set_html(std::string_view html, std::string_view plain_text);

}  // namespace qv::platform
