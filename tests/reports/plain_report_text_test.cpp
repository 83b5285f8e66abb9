// The plain-text report's last steps, written as the text comes in pieces, against the same
// steps done one after the other over the whole text, as the report was made when it was held.
#include "reports/plain_report_text.h"

#include "reports/report_tokens.h"
#include "reports/table_plain.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace qv::reports {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each step over the whole text in turn.
std::string whole_text_steps(std::string text) {
  for (const std::string tag : {"<br>", "<br/>", "<br />", "</p>", "</div>", "</li>", "</tr>", "</h1>", "</h2>",
                                "</h3>", "</h4>", "</h5>", "</h6>"}) {
    text = replace_all(replace_all(text, tag, "\n"), upper(tag), "\n");
  }
  text = replace_all(replace_all(text, "</td><td>", " | "), "</TD><TD>", " | ");
  text = strip_html_to_text(text);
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
  return replace_all(trimmed, "\n\n\n", "\n\n");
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

TEST(PlainReportText, InPiecesOfAnySizeGivesWhatTheStepsGiveOverTheWholeText) {
  const std::vector<std::string> cases = {
      "<h1>T</h1>a\nb\n<table><tr><td>c1</td><td>c2</td></tr></table><P>x   </P><BR><BR><BR>y",
      "a<br><br><br><br>b",
      "a <x> b<a<br>hello>x </td><TD> </TD><TD>",
      "</td></td><td>\t\r\n \n\n\n\n\n\n\n end \n",
      "<br /<br />1 > 0 <",
      "",
  };
  for (const std::string& text : cases) {
    std::mt19937 random(7);
    EXPECT_EQ(in_pieces(text, random), whole_text_steps(text)) << text;
  }
  // Texts of random fragments, each cut at random.
  const std::vector<std::string> fragments = {"<br>", "<BR />", "</p>", "</DIV>", "</h6>", "</td>", "<td>", "</TD>",
                                              "<TD>", "<",      ">",    " ",      "\t",    "\n",    "\r",   "a",
                                              "bc",   "<b",     "r>",   "</",     "td><",  "\u00e9"};
  std::mt19937 random(11);
  for (int n = 0; n < 2'000; ++n) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 40)(random); k > 0; --k) {
      text += fragments[std::uniform_int_distribution<size_t>(0, fragments.size() - 1)(random)];
    }
    ASSERT_EQ(in_pieces(text, random), whole_text_steps(text)) << text;
  }
}

}  // namespace
}  // namespace qv::reports
