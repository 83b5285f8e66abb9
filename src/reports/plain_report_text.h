#pragma once
// The plain text of a report. Template text and finalised bodies are HTML the report writers
// made, so they are read as HTML: the tags that end a line become line feeds, a table cell that
// follows a cell becomes " | ", every other tag goes and entities become their characters. Log
// text (rows, marker lines) is never read as HTML: it reaches the text as it is.
#include "reports/text_sink.h"

#include <string>
#include <string_view>

namespace qv::reports {

std::string html_to_text(std::string_view html);

// The last step of a plain-text report, over its text as it is produced in pieces of any size:
// each line loses its trailing white space and each run of three line feeds becomes two. The
// result is the same however the text is cut into pieces, so a report over millions of rows
// never holds it.
class PlainReportText final : public TextSink {
 public:
  explicit PlainReportText(TextSink& out) : out_(out) {}
  PlainReportText(const PlainReportText&) = delete;
  PlainReportText& operator=(const PlainReportText&) = delete;

  void append(std::string_view text) override;
  // Ends the text: what is held back is written, the last line without its trailing white space.
  void finish();

 private:
  void tidy(char c);
  void write_line_feeds();

  TextSink& out_;
  std::string spaces_;     // white space at the end of the line so far
  size_t line_feeds_ = 0;  // line feeds in a row, not yet written
  std::string written_;    // what goes on to `out_` once it is large enough
};

}  // namespace qv::reports
