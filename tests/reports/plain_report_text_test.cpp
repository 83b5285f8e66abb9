// The plain-text report's steps: HTML the report writers made read as text, and the last tidying
// written as the text comes in pieces, against the same step done over the whole text.
#include "reports/plain_report_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace qv::reports {
namespace {

// Trailing white space off each line, then each run of three line feeds made two in one pass.
std::string whole_text_tidied(const std::string& text) {
  std::string trimmed;
  for (size_t pos = 0;;) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    trimmed += line;
    if (end == text.size()) break;
    trimmed += '\n';
    pos = end + 1;
  }
  std::string out;
  for (size_t pos = 0; pos < trimmed.size();) {
    if (trimmed.compare(pos, 3, "\n\n\n") == 0) {
      out += "\n\n";
      pos += 3;
    } else {
      out += trimmed[pos++];
    }
  }
  return out;
}

std::string in_pieces(std::string_view text, std::mt19937& random) {
  StringSink out;
  PlainReportText finished(out);
  while (!text.empty()) {
    const size_t piece = std::min(text.size(), std::uniform_int_distribution<size_t>(0, 12)(random));
    finished << text.substr(0, piece);
    text.remove_prefix(piece);
  }
  finished.finish();
  return std::move(out).take();
}

TEST(PlainReportText, InPiecesOfAnySizeGivesWhatTheStepGivesOverTheWholeText) {
  const std::vector<std::string> fragments = {" ", "\t", "\n", "\r", "a", "bc", "<b>", "\u00e9", "\n\n\n", "  \n"};
  std::mt19937 random(11);
  for (int n = 0; n < 2'000; ++n) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 40)(random); k > 0; --k) {
      text += fragments[std::uniform_int_distribution<size_t>(0, fragments.size() - 1)(random)];
    }
    ASSERT_EQ(in_pieces(text, random), whole_text_tidied(text)) << text;
  }
}

TEST(PlainReportText, HtmlOfTheWritersReadsAsItsText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<h1>T</h1><p>a &amp; b</p>", "T\na & b\n"},
      {"<p>x<br>y<BR/>z</P>", "x\ny\nz\n"},
      {"<table><tr><td>c1</td><td style=\"x\">c2</td></tr><tr><th>h</th><th>i</th></tr></table>", "c1 | c2\nh | i\n"},
      {"&lt;b&gt;not a tag&lt;/b&gt; &amp;lt; &quot;q&quot; &#39;s&#39; &copy;",
       "<b>not a tag</b> &lt; \"q\" 's' &copy;"},
      {"1 < 2 and 3 > 2 <", "1 < 2 and 3 > 2 <"},
      {"a<!-- <p>gone</p> -->b<span class=\"k\">c</span>", "abc"},
      {"<div><ul><li>one</li><li>two</li></ul></div>", "one\ntwo\n\n"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(html_to_text(html), text) << html;
}

}  // namespace
}  // namespace qv::reports
