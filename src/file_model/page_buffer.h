#pragma once
// A window of decoded lines [start_line, end_line) of a file-backed source.
#include "file_model/file_reader.h"
#include "file_model/text_buffer.h"

#include <vector>

namespace qv::file_model {

struct PageBuffer {
  file_reader::LineArena lines;  // fewer than end_line - start_line when the file ended early
  LineNumber start_line;
  LineNumber end_line;  // may lie below start_line for a page past the end of the file

  // Only a whole page serves later requests: one cut short by a file that shrank since its index
  // is read again, so the lines come back once the file holds them again.
  bool covers(LineNumber start, LineNumber end) const {
    return lines.line_count() > 0 && lines.line_count() == end_line.since(start_line) && start >= start_line &&
           end <= end_line;
  }
  // Copies of the page's lines in [start, end), clamped to the page.
  std::vector<LineDescriptor> get_lines(LineNumber start, LineNumber end) const {
    return lines.copy_lines(start.since(start_line), end.since(start_line));
  }
};

}  // namespace qv::file_model
