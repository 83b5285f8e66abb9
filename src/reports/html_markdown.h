#pragma once
// HTML of the report writers to the simple line-oriented markdown that the PDF routes lay out:
// headings, paragraphs with bold, italic and code runs, lists, tables, line breaks and the
// report's results blocks; other tags are dropped with their text kept. Every step moves the
// cursor forward, so any input ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::reports {

// "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&nbsp;", "&#x27;" and "&apos;", in one pass.
std::string decode_entities(std::string_view text);
// Tags removed without a space, then entities decoded.
std::string strip_tags(std::string_view html);

struct MarkdownTable {
  std::string markdown;
  size_t consumed = 0;  // bytes of the input the table took up
};
// The rows of a table from "<table" (or a results "<div") to its end marker.
MarkdownTable convert_table(std::string_view html);

std::string html_to_markdown(std::string_view html);

}  // namespace qv::reports
