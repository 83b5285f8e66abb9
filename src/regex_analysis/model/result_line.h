#pragma once
// One row of a node: kept in memory, written to spill files one compact JSON object per line,
// returned to the user interface and the tools, and used for the lines of a conversation history.
//
// Nodes hold millions of rows, so a row is packed: the line number and one pointer (16 bytes), the
// pointer owning a single heap block with the display text, the original text only when it
// differs, and the captures as offsets into those texts where they are substrings of them (the
// usual case for searches) or stored after them otherwise. Decorations, capture styles and named
// values sit behind one more pointer in the block that most rows leave null.
#include "base/units.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {

// A styled span of a row's `display_text`, byte offsets, end exclusive.
struct DecorationRange {
  size_t start = 0;
  size_t end = 0;
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const DecorationRange&) const = default;
};

// Cell colours that colouring transformations set for one capture.
struct CaptureCellStyle {
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool operator==(const CaptureCellStyle&) const = default;
};

using CaptureStyles = std::map<std::string, CaptureCellStyle>;
using NamedValues = std::map<std::string, std::string>;

class ResultLine {
 public:
  // The unpacked, changeable form of a row, for code that builds or rewrites one field by field.
  struct Parts {
    // 0-based number of the log-file line the row comes from; derived rows keep their parent's.
    LineNumber line_number;
    // The text before replacement templates and transformations; the searches leave it empty, and
    // empty means "same as display_text" (readers that complete rows fill it in).
    std::string original_text;
    std::string display_text;
    std::vector<DecorationRange> decorations;
    // Captured texts by group number. Searches leave entry 0 (the whole match) empty, and so is a
    // group that took no part in the match.
    std::vector<std::string> captures;
    CaptureStyles capture_styles;
    // Scoped captures ("a.1") and other named values of the row.
    NamedValues scoped_captures;
  };

  ResultLine() = default;
  // Packs the parts (implicitly: a Parts is a row in its unpacked form).
  ResultLine(Parts parts);
  // A row as a search makes it: `captures` are views into `display_text` or empty, `named` the
  // row's named values.
  ResultLine(LineNumber line_number, std::string_view display_text, std::span<const std::string_view> captures = {},
             NamedValues named = {});
  // A row that shows a line as it is, with the line as its original text too (context lines).
  static ResultLine unchanged_line(LineNumber line_number, std::string_view text);
  ResultLine(const ResultLine& other);
  ResultLine(ResultLine&& other) noexcept : line_number_(other.line_number_), block_(other.block_) {
    other.block_ = nullptr;
  }
  ResultLine& operator=(const ResultLine& other);
  ResultLine& operator=(ResultLine&& other) noexcept;
  ~ResultLine();

  LineNumber line_number() const { return line_number_; }
  std::string_view display_text() const;
  std::string_view original_text() const;
  const std::vector<DecorationRange>& decorations() const;
  size_t capture_count() const;
  // Capture `group`; empty past the last one.
  std::string_view capture(size_t group) const;
  // A copy of every capture, in group order.
  std::vector<std::string> captures() const;
  const CaptureStyles& capture_styles() const;
  const NamedValues& scoped_captures() const;
  Parts parts() const;

  void set_line_number(LineNumber line_number) { line_number_ = line_number; }
  void set_display_text(std::string_view text);
  void set_original_text(std::string_view text);
  void set_captures(const std::vector<std::string>& captures);
  void set_decorations(std::vector<DecorationRange> decorations);
  void set_capture_styles(CaptureStyles styles);
  void set_scoped_captures(NamedValues named);

  bool operator==(const ResultLine& other) const;

 private:
  // Frees the present block and holds `block` instead.
  void replace_block(std::byte* block);

  LineNumber line_number_;
  // Owned; null for a row with nothing but a line number.
  std::byte* block_ = nullptr;
};

static_assert(sizeof(ResultLine) == 16);

}  // namespace qv::regex_analysis::model
