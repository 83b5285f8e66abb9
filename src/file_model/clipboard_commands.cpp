/*
 * Puts plain text, HTML or a span of a file's lines on the system clipboard. Text goes through one
 * shared setter that turns a clipboard failure into a status message, while HTML has its own call
 * with a plain alternative beside it. The line copy first builds its text from the open source
 * under the registry lock, then checks the size and writes once the lock is released. A payload
 * over the cap is refused before the clipboard is touched.
 */
#include "file_model/clipboard_commands.h"

#include "file_model/payload_cap.h"
#include "file_model/source_access.h"
#include "text/utf16.h"

#include <algorithm>

namespace qv::file_commands {
namespace {

// A failure to reach the clipboard reads the same for text and HTML; a failure in a later step
// starts with the caller's own message.
qv::Status as_status(const std::optional<qv::runtime::ClipboardFailure>& failure, std::string_view write_message) {
  if (!failure) return qv::success();
  if (failure->step == qv::runtime::ClipboardFailure::Step::access) {
    return qv::errorf("Failed to access clipboard: {}", failure->text);
  }
  return qv::errorf("{}: {}", write_message, failure->text);
}

// The selected span of the i-th returned line (numbered start_line + i).
std::string_view selected_span(std::string_view text, uint64_t number, uint64_t start_line, uint64_t end_line,
                               uint32_t start_char, uint32_t end_char) {
  // On a one-line selection both flags hold, so both cuts apply to the same text. If fewer lines
  // come back than were asked for, none has the number end_line and the final one is kept whole.
  const bool first = number == start_line;
  const bool last = number == end_line;
  const uint64_t from = first ? qv::text::byte_offset_of_utf16(text, start_char) : 0;
  if (!last) return text.substr(from);
  // A selection ending before the first character of its last line takes nothing from that line,
  // but the line feed before it stays.
  if (end_char == 0) return {};
  // With the end before the start on a single line, to - from would wrap round to a huge length;
  // raising the end to the start gives an empty span instead.
  const uint64_t to = std::max(from, qv::text::byte_offset_of_utf16(text, end_char));
  return text.substr(from, to - from);
}

}  // namespace

qv::Status clipboard_set_text(qv::runtime::Clipboard& clipboard, std::string_view text) {
  return as_status(clipboard.set_text(text), "Failed to write to clipboard");
}

qv::Result<uint64_t> write_clipboard_text(qv::runtime::Clipboard& clipboard, const std::string& text) {
  // Exactly kPayloadCap bytes still pass.
  if (text.size() > kPayloadCap) {
    return qv::errorf("Text too large for the clipboard ({} bytes; cap {} bytes / 100 MiB).", text.size(), kPayloadCap);
  }
  QV_TRY_STATUS(clipboard_set_text(clipboard, text));
  return static_cast<uint64_t>(text.size());
}

qv::Result<uint64_t> write_clipboard_html(qv::runtime::Clipboard& clipboard, const std::string& html,
                                          const std::optional<std::string>& plain_text) {
  if (html.size() > kPayloadCap) {
    return qv::errorf("HTML too large for the clipboard ({} bytes; cap {} bytes / 100 MiB).", html.size(), kPayloadCap);
  }
  std::string plain;
  if (plain_text) {
    plain = *plain_text;
  } else {
    plain = html;
    // Each bracket becomes one space, so the length stays the same: "<b>x</b>" turns into " b x /b
    // ".
    std::replace_if(
        plain.begin(), plain.end(), [](char c) { return c == '<' || c == '>'; }, ' ');
  }
  QV_TRY_STATUS(as_status(clipboard.set_html(html, plain), "Failed to write HTML to clipboard"));
  return static_cast<uint64_t>(html.size());
}

qv::Result<uint64_t> copy_lines_to_clipboard(qv::runtime::Clipboard& clipboard,
                                             const file_model::SessionHandle& registry, const std::string& file_id,
                                             uint64_t start_line, uint64_t end_line, uint32_t start_char,
                                             uint32_t end_char) {
  QV_TRY_ASSIGN(const std::string joined,
                with_open_source(registry, file_id, NotFoundText::not_in_session,
                                 [&](file_model::TextBuffer& source) -> qv::Result<std::string> {
                                   const uint64_t end = end_line == UINT64_MAX ? end_line : end_line + 1;
                                   QV_TRY_ASSIGN(const auto lines,
                                                 source.read_lines_direct(LineNumber(start_line), LineNumber(end)));
                                   std::string text;
                                   for (size_t i = 0; i < lines.size(); ++i) {
                                     // The line feed goes between lines, so the text does not gain
                                     // one at its end.
                                     if (i > 0) text.push_back('\n');
                                     text += selected_span(lines[i].text, start_line + i, start_line, end_line,
                                                           start_char, end_char);
                                   }
                                   return text;
                                 }));
  if (joined.size() > kPayloadCap) {
    return qv::errorf(
        "Selection too large for the clipboard ({} bytes; cap {} bytes / 100 MiB). Use Export to "
        "write the selection to a file instead.",
        joined.size(), kPayloadCap);
  }
  // Outside the registry lock: the write may wait for the main loop, whose thread may itself be
  // waiting for the registry.
  QV_TRY_STATUS(clipboard_set_text(clipboard, joined));
  return static_cast<uint64_t>(joined.size());
}

}  // namespace qv::file_commands
