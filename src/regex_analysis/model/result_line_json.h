#pragma once
// The compact one-line JSON form of a ResultLine, as spill files store rows (one object per line)
// and answers carry them. Keys in order: lineNumber, originalText, displayText, decorations,
// captures, captureStyles, then scopedCaptures when not empty. Text that is not valid UTF-8 is
// written with each invalid sequence replaced by U+FFFD.
#include "base/result.h"
#include "regex_analysis/model/result_line.h"

#include <string>
#include <string_view>

namespace qv::regex_analysis::model {

// Appends the row's compact JSON (no line break) to `out`; fast enough for spilling millions.
void append_result_line_json(std::string& out, const ResultLine& row);
std::string result_line_json(const ResultLine& row);

// Reads one row from its JSON text. Required: lineNumber, originalText, displayText,
// decorations; captures, captureStyles and scopedCaptures default to empty.
Result<ResultLine> parse_result_line(std::string_view text);
// Only a row's line number and display text, what a search reads of a parent's row, into `row`
// (its other fields left as they are, its text's buffer reused); the rest of a row in the
// writer's own form is not read (nor checked).
Status parse_result_line_head(std::string_view text, ResultLine& row);

}  // namespace qv::regex_analysis::model
