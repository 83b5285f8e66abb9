#include "text/unicode.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceOnBothEnds) {
  EXPECT_EQ(trim_unicode("  \t echo hi \n"), "echo hi");
  EXPECT_EQ(trim_unicode("\u3000\u00A0x y\u2028"), "x y");
  EXPECT_EQ(trim_unicode(" \u2003 "), "");
  EXPECT_EQ(trim_unicode(""), "");
}

TEST(ToLowerFull, MapsLikeTheFullUnicodeLowerCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello WORLD", "hello world"},
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"\u0130stanbul", "i\u0307stanbul"},                       // one character becomes two
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u03A3\u0391", "\u03C3\u03B1"},                          // sigma at a word's start
      {"\u03A3", "\u03C3"},                                      // alone: no cased letter before
      {"\u212A", "k"},                                           // Kelvin sign
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(ToUpperFull, MapsLikeTheFullUnicodeUpperCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"hello World 1", "HELLO WORLD 1"},
      {"stra\u00DFe", "STRASSE"},  // one character becomes two
      {"\uFB03n", "FFIN"},         // ligature becomes three
      {"\u00E9t\u00E9 \u03C2", "\u00C9T\u00C9 \u03A3"},
      {"\u0149", "\u02BCN"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper_full(c.in), c.out) << c.in;
}

TEST(ToLowerFull, LowersEveryAsciiByteLikeTheCLocale) {
  std::string all;
  for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += all.substr(0, 5);  // a tail shorter than eight bytes
  std::string expected = all;
  for (char& c : expected) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  EXPECT_EQ(to_lower_full(all), expected);
  EXPECT_EQ(to_lower_full("ABCDEFGHIJ\u00C9KLMNOPQRSTUVWXYZ"), "abcdefghij\u00E9klmnopqrstuvwxyz");
}

// Searched in place when short and ASCII, lowered in full otherwise: both ways find the same.
TEST(TextFinder, FindsAsTheFullLowerCaseOfBoth) {
  const std::string long_text = std::string(80, '-') + "Export" + std::string(10, '-');
  const std::string long_needle = "aaak" + std::string(36, 'b');
  const struct {
    const char* needle;
    std::string haystack;
    bool ignore_case;
    bool found;
  } cases[] = {
      {"EXPORT", "/api/v2/Export/12", true, true},
      {"EXPORT", "/api/v2/Export/12", false, false},
      {"Export", "/api/v2/Export/12", false, true},
      {"export", long_text, true, true},
      {"exports", "export", true, false},
      {"xpo", "EXP", true, false},
      {"", "", true, true},
      {"", "", false, true},
      {"k", "\xe2\x84\xaa", true, true},      // the Kelvin sign lowers to "k"
      {"i\xcc\x87", "\xc4\xb0", true, true},  // capital I with dot lowers to two characters
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true, true},
      {"ab",
       "a\xc3\xa9"
       "b",
       true, false},
      // Long texts, searched sixteen places at a time: first, last and overlapped places.
      {"export", "Export" + std::string(40, '-'), true, true},
      {"export", std::string(41, '-') + "EXPORT", true, true},
      {"export", std::string(41, '-') + "EXPOR", true, false},
      {"k-", std::string(30, '-') + "\xe2\x84\xaa-" + std::string(30, '-'), true, true},
      {"@", std::string(30, '`'), true, false},
      // A character that lowers to ASCII where a long needle's loads do not reach.
      {"aaaaaaaaaaaaaaaakbbb", std::string(16, 'a') + "\xe2\x84\xaa" + std::string(16, 'b'), true, true},
      // Texts of a table row's length, thirty-two places at a time where the processor can: a
      // match in the first step, in a middle one, in the last (overlapping) one, or in none, and
      // texts just long enough for one step of sixteen or thirty-two.
      {"export", std::string(20, '-') + "EXPORT", true, true},
      {"export", std::string(37, '-') + "eXport", true, true},
      {"export", std::string(40, '-') + "Export" + std::string(60, '-'), true, true},
      {"export", std::string(3, '-') + "Expor" + std::string(60, '-') + "xport", true, false},
      {"export", std::string(90, '-') + "EXPORT", true, true},
      {"export", std::string(90, '-') + "EXPORt\xc3\xa9", true, true},
      {"export", std::string(90, '-') + "\xc3\xa9XPORT", true, false},
      {"ab", std::string(1, '-') + "AB" + std::string(29, '-'), true, true},
      {"ab", std::string(32, '-') + "\xe2\x84\xaa", true, false},
      {"k", std::string(32, '-') + "\xe2\x84\xaa", true, true},
      // The same where a 40-byte needle's loads leave a gap of seven bytes in a 71-byte text.
      {long_needle.c_str(), std::string(32, 'a') + "\xe2\x84\xaa" + std::string(36, 'b'), true, true},
  };
  for (const auto& c : cases) {
    TextFinder finder(c.needle, c.ignore_case);
    EXPECT_EQ(finder.found_in(c.haystack), c.found) << c.needle << " in " << c.haystack;
  }
  // One finder over many texts keeps none of the texts it searched before.
  TextFinder finder("bc", true);
  EXPECT_TRUE(finder.found_in(long_text + "BC"));
  EXPECT_FALSE(finder.found_in("b"));
  EXPECT_FALSE(finder.found_in(long_text));
}

// False only when no part of the text can hold the needle, however each part lowers.
TEST(TextFinder, MayBeWithinIsFalseOnlyForASureAbsence) {
  const std::string padding(30, '-');
  const struct {
    const char* needle;
    std::string haystack;
    bool ignore_case;
    bool may_be;
  } cases[] = {
      {"export", padding + "EXPORT", true, true},
      {"export", padding + "EXPOR", true, false},
      {"export", "exp", true, false},
      {"Export", padding + "EXPORT", false, false},
      {"k", padding + "\xe2\x84\xaa", true, true},           // not ASCII: parts may lower otherwise
      {"\xcf\x82", "\xce\x91\xce\xa3\xce\x92", true, true},  // a part ending in the sigma lowers it finally
      {"", "", true, true},
      // Row-length texts, scanned thirty-two places at a time where the processor can.
      {"export", std::string(60, '-') + "ExporT", true, true},
      {"export", std::string(60, '-') + "Expor", true, false},
      {"export", std::string(60, '-') + "\xe2\x84\xaa", true, true},
      {"abc", "ab", true, false},
  };
  for (const auto& c : cases) {
    TextFinder finder(c.needle, c.ignore_case);
    EXPECT_EQ(finder.may_be_within(c.haystack), c.may_be) << c.needle << " in " << c.haystack;
  }
}

}  // namespace
}  // namespace qv::text
