/*
 * Pins the exact expression text that log lines turn into. Each line goes through tokenize,
 * tokens_to_signature and sig_to_regex_inner in that order, and the result is compared as a whole
 * string, covering escapes, whitespace joins and group names. The last test compiles some results
 * and matches them against their own line, because equal text alone does not show that the regex
 * library accepts it.
 */
#include "regex_analysis/discovery/signature_regex.h"

#include "text/regex.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::discovery {
namespace {

// With `merged` true the result carries no closing "$", so an empty line gives "^" where it
// otherwise gives "^$".
std::string regex_of(const char* line, bool merged = false) {
  return sig_to_regex_inner(tokens_to_signature(tokenize(line)), merged);
}

TEST(SignatureRegex, WritesEscapedLiteralsAndNamedGroups) {
  struct Case {
    const char* line;
    const char* regex;
  };
  // Names come from the words before a value, and repeats are numbered from 2: "src=1 dst=2" gives
  // n and n2. The word must match exactly: "port 8080" gives port, while "port: 8080" falls back
  // to n.
  const Case cases[] = {
      {"", "^$"},
      {"ERROR 42", "^ERROR\\s+(?P<n>\\d+)$"},
      {"src=1 dst=2", "^src\\=(?P<n>\\d+)\\s+dst\\=(?P<n2>\\d+)$"},
      {"took 12.5 ms", "^took\\s+(?P<time>\\d+(?:\\.\\d+)?)\\s+ms$"},
      {"a b c d 1.5", "^a\\s+b\\s+c\\s+d\\s+(?P<val>\\d+(?:\\.\\d+)?)$"},
      {"port 8080", "^port\\s+(?P<port>\\d+)$"},
      {"listening on port: 8080", "^listening\\s+on\\s+port:\\s+(?P<n>\\d+)$"},
      {"at 0x1F", "^at\\s+(?P<addr>0[xX][0-9A-Fa-f]+)$"},
      {"AT 7 x 0x1", "^AT\\s+(?P<addr>\\d+)\\s+x\\s+(?P<val>0[xX][0-9A-Fa-f]+)$"},
      {"len 5", "^len\\s+(?P<len>\\d+)$"},
      {"buffer size 5", "^buffer\\s+size\\s+(?P<len>\\d+)$"},
      {"Addr 5 6", "^Addr\\s+(?P<addr>\\d+)\\s+(?P<addr2>\\d+)$"},
      {"a < b", "^a\\s+<\\s+b$"},
      {"/a /b /c",
       "^(?P<file>[/\\\\~][\\w/\\\\.~_-]+)\\s+(?P<file2>[/\\\\~][\\w/\\\\.~_-]+)\\s+(?P<file3>[/\\\\~][\\w/"
       "\\\\.~_-]+)$"},
      {"x de ad a.b id_1",
       "^x\\s+(?P<payload>(?:[0-9A-Fa-f]{2}\\s*)+)\\s+(?P<path>[A-Za-z_]\\w*(?:\\.[A-Za-z_]\\w*)*)\\s+(?P<id>[A-Za-z_]"
       "\\w*)$"},
      {"!#&-~=|^$?*+(){}[]\\.", "^\\!\\#\\&\\-\\~\\=\\|\\^\\$\\?\\*\\+\\(\\)\\{\\}\\[\\]\\\\\\.$"},
  };
  for (const Case& c : cases) EXPECT_EQ(regex_of(c.line), c.regex) << c.line;
  EXPECT_EQ(regex_of("", true), "^");
  EXPECT_EQ(regex_of("GET /index.html", true), "^GET\\s+(?P<file>[/\\\\~][\\w/\\\\.~_-]+)");
}

TEST(SignatureRegex, ContextIsLowerCasedWithUnicodeRules) {
  // "\xC3\x89" is an upper-case E with acute accent; the context is its lower-case form.
  EXPECT_EQ(regex_of("PORT 1"), "^PORT\\s+(?P<port>\\d+)$");
  // The accented last letter keeps the context from being "size", so the number is named n and not
  // len.
  EXPECT_EQ(regex_of("SIZ\xC3\x89 1"), "^SIZ\xC3\x89\\s+(?P<n>\\d+)$");
}

TEST(SignatureRegex, ExpressionsCompileAndMatchTheirLine) {
  for (const char* line : {"!#&-~= 1 x", "src=1 dst=2 at 0x1F", "a < b > c / d : e", "took 12.5 ms de ad /v/l a.b"}) {
    auto compiled = text::Regex::compile(regex_of(line));
    ASSERT_TRUE(compiled) << line << ": " << compiled.error();
    EXPECT_TRUE(compiled.value().is_match(line)) << line;
  }
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
