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

}  // namespace
}  // namespace qv::text
