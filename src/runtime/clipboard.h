#pragma once
// The system clipboard as the core sees it. The window library implements it on GTK; start-up
// registers that implementation as the shared state the clipboard commands use, so the core
// links no window toolkit.
#include <optional>
#include <string>
#include <string_view>

namespace qv::runtime {

struct ClipboardFailure {
  enum class Step { access, write };
  Step step;         // access: there is no clipboard; write: it refused the content
  std::string text;  // the clipboard facility's own description
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with plain text.
  virtual std::optional<ClipboardFailure> set_text(std::string_view text) = 0;
  // Replaces the clipboard's content with one item: `html` as text/html and `plain_text` as its
  // plain-text alternative.
  virtual std::optional<ClipboardFailure> set_html(std::string_view html, std::string_view plain_text) = 0;
};

}  // namespace qv::runtime
