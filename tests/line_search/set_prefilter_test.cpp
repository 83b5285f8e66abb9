#include "line_search/set_prefilter.h"

#include "line_search/block_search.h"
#include "line_search/builtin_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::line_search {
namespace {

// Lines where RE2 and a careless translation for another engine part ways: case folding beyond
// ASCII (the Kelvin sign folds to k, the long s to s), Unicode digits, letters and spaces, ASCII
// word boundaries next to letters beyond ASCII, anchors, a carriage return before the line feed.
const std::string kLines =
    "plain ascii line\n"
    "TIMEOUT after 30s\n"
    "timeout AFTER 7\n"
    "\xE2\x84\xAA"
    "elvin=1\n"
    "\xC5\xBF"
    "tatus=500\n"
    "\xC3\x89"
    "COLE et \xC3\xA9"
    "cole\n"
    "digits \xD9\xA3\xD9\xA4\xD9\xA5 arabic\n"
    "abcd=1234\xC3\xA9\n"
    "abcd=12345\n"
    "tab\there\r\n"
    "end$ marker\n"
    "\n"
    "x\n"
    "\xCE\xB1\xCE\xB2\xCE\xB3=9999\n"
    "no\xC2\xA0"
    "break space\n"
    "last line without feed";

std::vector<std::uint64_t> numbers(const std::vector<MatchedLine>& lines) {
  std::vector<std::uint64_t> out;
  out.reserve(lines.size());
  for (const MatchedLine& line : lines) out.push_back(line.number);
  return out;
}

// The lines the exact matcher accepts one by one, in the text sources' view.
std::vector<std::uint64_t> line_by_line(std::string_view content, LineMatcher& exact) {
  std::vector<std::uint64_t> out;
  std::uint64_t number = 0;
  while (!content.empty()) {
    const std::size_t feed = content.find('\n');
    std::string_view line = content.substr(0, feed);
    content = feed == std::string_view::npos ? std::string_view{} : content.substr(feed + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (*exact.line_matches(line)) out.push_back(number);
    ++number;
  }
  return out;
}

// The block search with the prefilter finds the lines that RE2 matches one by one, also across
// the windows of a large block; whether the prefilter is in use at all is part of each case.
TEST(SetPrefilter, FindsEveryLineThePatternsMatch) {
  struct Case {
    std::vector<std::string> patterns;
    bool prefiltered;
  };
  const std::vector<Case> cases = {
      {{"(?i)TIMEOUT after (\\d+)"}, true},
      {{"(?i)kelvin"}, true},
      {{"(?i)STATUS=500"}, true},
      {{"(?i)\xC3\xA9"
        "cole"},
       true},
      {{"\\d{3}"}, true},
      {{"[a-z]{4,}=([0-9]{4})\\b"}, true},
      {{"\\w+=\\d{4}$"}, true},
      {{"\\s\\S"}, true},
      {{"[^a-z ]+e"}, true},
      {{"(?i)[^a-z]k"}, true},
      {{"(?i:PLAIN) ascii", "(?i)x(?-i)$"}, true},
      {{"\\p{Greek}+=", "\\Qend$\\E"}, true},
      {{"^tab\\there$", "(^|=)9999\\b"}, true},
      {{"e.{0,3}=", "(?P<w>\\bwithout)\\s+feed\\z"}, true},
      {{"^x$", "\\Afoo|^plain"}, true},
      {{"x*"}, false},  // matches the empty text: every line
      {{"TIMEOUT", "^$"}, false},
      {{"(?i)TIMEOUT after (\\d+)", "\\d{3}", "[a-z]{4,}=([0-9]{4})\\b", "\\Qend$\\E"}, true},
  };
  std::string large;
  while (large.size() < 3 * kWindowBytes) large += kLines + "\n";
  for (const Case& c : cases) {
    std::vector<text::Regex> compiled;
    std::string joined;
    for (const std::string& pattern : c.patterns) {
      compiled.push_back(text::Regex::compile(pattern).value());
      joined += (joined.empty() ? "(?:" : "|(?:") + pattern + ")";
    }
    std::vector<const text::Regex*> views;
    views.reserve(compiled.size());
    for (const text::Regex& regex : compiled) views.push_back(&regex);
    auto exact = make_builtin_matcher(joined).value();
    auto matcher = with_set_prefilter(make_builtin_matcher(joined).value(), views);
    EXPECT_EQ(!matcher->block_hits_are_matches(), c.prefiltered) << joined;
    for (const std::string& content : {kLines, large}) {
      const BlockScan found = search_block(content, *matcher, nullptr, LineText::kWithoutLineBreaks, nullptr);
      EXPECT_EQ(numbers(found.matches), line_by_line(content, *exact)) << joined;
    }
  }
}

}  // namespace
}  // namespace qv::line_search
