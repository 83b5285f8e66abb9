#include "file_model/clipboard_commands.h"

#include "file_model/payload_cap.h"
#include "platform/clipboard.h"

#include <algorithm>

namespace file_commands {
namespace {

qv::Status as_status(const std::optional<qv::platform::ClipboardFailure>& failure,
                     std::string_view write_message) {
  if (!failure) return qv::success();
  if (failure->step == qv::platform::ClipboardFailure::Step::access) {
    return qv::errorf("Failed to access clipboard: {}", failure->text);
  }
  return qv::errorf("{}: {}", write_message, failure->text);
}

}  // namespace

qv::Status clipboard_set_text(std::string_view text) {
  return as_status(qv::platform::clipboard_set_text(text), "Failed to write to clipboard");
}

qv::Result<uint64_t> write_clipboard_text(const std::string& text) {
  if (text.size() > kPayloadCap) {
    return qv::errorf("Text too large for the clipboard ({} bytes; cap {} bytes / 100 MiB).",
                      text.size(), kPayloadCap);
  }
  QV_TRY_STATUS(clipboard_set_text(text));
  return static_cast<uint64_t>(text.size());
}

qv::Result<uint64_t> write_clipboard_html(const std::string& html,
                                          const std::optional<std::string>& plain_text) {
  if (html.size() > kPayloadCap) {
    return qv::errorf("HTML too large for the clipboard ({} bytes; cap {} bytes / 100 MiB).",
                      html.size(), kPayloadCap);
  }
  std::string plain;
  if (plain_text) {
    plain = *plain_text;
  } else {
    plain = html;
    std::replace_if(plain.begin(), plain.end(), [](char c) { return c == '<' || c == '>'; }, ' ');
  }
  QV_TRY_STATUS(as_status(qv::platform::clipboard_set_html(html, plain),
                          "Failed to write HTML to clipboard"));
  return static_cast<uint64_t>(html.size());
}

}  // namespace file_commands
