/*
 * Turns report HTML into plain text and tidies a report's text on its way to a sink. html_to_text
 * scans a whole string for tags, while PlainReportText takes text in pieces and looks at one
 * character at a time. White space and line feeds are held back until a visible character follows,
 * so finish has to be called last to write the remainder.
 */
#include "reports/plain_report_text.h"

#include "reports/html_markdown.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace qv::reports {
namespace {

constexpr size_t kWrittenChunkBytes = size_t{64} << 10;

constexpr std::array<std::string_view, 10> kLineEndingClosers = {"p",  "div", "li", "tr", "h1",
                                                                 "h2", "h3",  "h4", "h5", "h6"};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

struct Tag {
  std::string name;  // lower case
  bool closing = false;
};

// The tag that starts at `at` ("<" then an optional "/" and a letter), up to its ">"; none for a
// "<" that opens no tag, which is text.
std::optional<Tag> tag_at(std::string_view html, size_t at, size_t gt) {
  size_t from = at + 1;
  Tag tag;
  if (from < html.size() && html[from] == '/') {
    tag.closing = true;
    ++from;
  }
  if (from >= gt || !std::isalpha(static_cast<unsigned char>(html[from]))) return std::nullopt;
  for (size_t i = from; i < gt && is_name_char(html[i]); ++i) {
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
  }
  return tag;
}

bool is_cell(const std::string& name) { return name == "td" || name == "th"; }

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string out;
  bool after_cell = false;  // the last thing read was the end of a table cell
  size_t at = 0;
  while (at < html.size()) {
    if (html[at] != '<') {
      const size_t next = std::min(html.find('<', at + 1), html.size());
      // Text is decoded after it was cut at the next "<", so a "<" that comes from an entity is
      // never read as a tag.
      out += decode_entities(html.substr(at, next - at));
      after_cell = false;
      at = next;
      continue;
    }
    if (html.substr(at, 4) == "<!--") {
      const size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const size_t gt = html.find('>', at);
    const std::optional<Tag> tag = gt == std::string_view::npos ? std::nullopt : tag_at(html, at, gt);
    if (!tag) {
      out += '<';
      after_cell = false;
      ++at;
      continue;
    }
    if (tag->closing &&
        std::find(kLineEndingClosers.begin(), kLineEndingClosers.end(), tag->name) != kLineEndingClosers.end()) {
      out += '\n';
    } else if (!tag->closing && tag->name == "br") {
      out += '\n';
    } else if (!tag->closing && is_cell(tag->name) && after_cell) {
      out += " | ";
    }
    // Only a cell that opens directly after a closed one is separated: two adjacent cells a and b
    // give "a | b", while text or another tag in between resets the flag.
    after_cell = tag->closing && is_cell(tag->name);
    at = gt + 1;
  }
  return out;
}

void PlainReportText::append(std::string_view text) {
  for (const char c : text) tidy(c);
}

void PlainReportText::tidy(char c) {
  if (c == '\n') {
    // A line of spaces thus counts as empty, and the run of line feeds goes on across it.
    spaces_.clear();
    ++line_feeds_;
    return;
  }
  if (std::isspace(static_cast<unsigned char>(c))) {
    spaces_ += c;
    return;
  }
  // Line feeds go first: the held spaces came after them and indent the new line.
  write_line_feeds();
  written_ += spaces_;
  spaces_.clear();
  written_ += c;
  if (written_.size() >= kWrittenChunkBytes) {
    out_ << written_;
    written_.clear();
  }
}

// A run of 7 is written as 4 + 1 = 5. Call it only once the run has ended: counted as 2 and then
// 1, three line feeds would stay three.
void PlainReportText::write_line_feeds() {
  // Three line feeds become two, left to right: a run of n keeps 2 of every 3 and the rest.
  written_.append(line_feeds_ / 3 * 2 + line_feeds_ % 3, '\n');
  line_feeds_ = 0;
}

void PlainReportText::finish() {
  spaces_.clear();
  write_line_feeds();
  out_ << written_;
  written_.clear();
}

}  // namespace qv::reports
