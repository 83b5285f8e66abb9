#pragma once
// The last steps of a plain-text report, over its text as it is produced in pieces of any size:
// the tags that end a line (line breaks, paragraphs, blocks, list items, table rows, headings,
// in lower or upper case) become line feeds, "</td><td>" a " | ", every other tag goes, each line
// loses its trailing white space and each run of three line feeds becomes two. The result is the
// same however the text is cut into pieces, so a report over millions of rows never holds it.
#include "reports/text_sink.h"

#include <string>
#include <string_view>

namespace qv::reports {

class PlainReportText final : public TextSink {
 public:
  explicit PlainReportText(TextSink& out) : out_(out) {}
  PlainReportText(const PlainReportText&) = delete;
  PlainReportText& operator=(const PlainReportText&) = delete;

  void append(std::string_view text) override;
  // Ends the text: what is held back is written, the last line without its trailing white space.
  void finish();

 private:
  void replace_tags(char c);
  void strip_tags(std::string_view text);
  void tidy(char c);
  void write_line_feeds();

  TextSink& out_;
  std::string tag_;          // the start of a tag that may be replaced, until it is known
  bool inside_tag_ = false;  // between a "<" and the next ">", which are dropped with all between
  std::string spaces_;       // white space at the end of the line so far
  size_t line_feeds_ = 0;    // line feeds in a row, not yet written
  std::string written_;      // what goes on to `out_` once it is large enough
};

}  // namespace qv::reports
