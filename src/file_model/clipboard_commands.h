#pragma once
// The clipboard commands: plain text and HTML onto the system clipboard for the user interface,
// through the clipboard that start-up registers.
#include "base/result.h"
#include "file_model/session.h"
#include "runtime/clipboard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::file_commands {

// Puts `text` on the clipboard as plain text. Errors: "Failed to access clipboard: {}",
// "Failed to write to clipboard: {}".
qv::Status clipboard_set_text(qv::runtime::Clipboard& clipboard, std::string_view text);

// write_clipboard_text: answers the byte length of `text`. Errors: "Text too large for the
// clipboard ({} bytes; cap {} bytes / 100 MiB)." (clipboard untouched), then those of
// clipboard_set_text.
qv::Result<uint64_t> write_clipboard_text(qv::runtime::Clipboard& clipboard, const std::string& text);

// write_clipboard_html: one item with `html` and a plain alternative, `plain_text` when given,
// else `html` with each "<" and ">" blanked. Answers the byte length of `html`. Errors:
// "HTML too large for the clipboard ({} bytes; cap {} bytes / 100 MiB).",
// "Failed to access clipboard: {}", "Failed to write HTML to clipboard: {}".
qv::Result<uint64_t> write_clipboard_html(qv::runtime::Clipboard& clipboard, const std::string& html,
                                          const std::optional<std::string>& plain_text);

// copy_lines_to_clipboard: lines `start_line` to `end_line` inclusive, read from disk, the first
// cut from `start_char` and the last up to `end_char` (UTF-16 positions), joined with line feeds;
// answers the byte length put on the clipboard. The registry is locked for the read only: the
// clipboard write runs on the main loop, which may be waiting for the registry. Errors: "Lock error: {}", "File not
// found in session: {}", the source's read error, "Selection too large for the clipboard ({} bytes; cap {} bytes / 100
// MiB). Use Export to write the selection to a file instead.", those of clipboard_set_text.
qv::Result<uint64_t> copy_lines_to_clipboard(qv::runtime::Clipboard& clipboard,
                                             const file_model::SessionHandle& registry, const std::string& file_id,
                                             uint64_t start_line, uint64_t end_line, uint32_t start_char,
                                             uint32_t end_char);

}  // namespace qv::file_commands
