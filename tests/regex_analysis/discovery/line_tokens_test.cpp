/*
 * Checks the path from a log line to its signature: the line is cut into typed tokens, the tokens
 * become literals, variables and spaces, and these can be written as text keys and read back.
 * Grouping depends on signatures ignoring variable values and the width of blanks, so equality and
 * hashing are tested for that. The prefix key used for ranking is the literal start of a
 * signature.
 */
#include "regex_analysis/discovery/line_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {
namespace {

using K = TokenKind;

std::string describe(const std::vector<Token>& tokens) {
  // Indexed by the numeric value of the kind, so the order must follow the TokenKind enumeration.
  static const char* kNames[] = {"Word",   "Int",  "Float", "Hex",        "HexBytes", "Ident",
                                 "Dotted", "Path", "Punct", "Whitespace", "Other"};
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += std::string(kNames[static_cast<int>(token.kind)]) + "'" + token.text + "'";
  }
  return out;
}

TEST(Tokenize, ClassifiesEveryKindOfToken) {
  struct Case {
    const char* line;
    const char* tokens;
  };
  // A run of blanks becomes one token holding a single space, but a vertical tab is no blank. Byte
  // pairs need at least two in a row: de ad is one HexBytes token while ff alone is a word. They
  // also win over numbers, so 12 34 is not two ints.
  const Case cases[] = {
      {"", ""},
      {"  x  ", "Whitespace' ' Word'x' Whitespace' '"},
      {"a\t\r\n\fb", "Word'a' Whitespace' ' Word'b'"},
      {"a\vb", "Word'a' Other'\v' Word'b'"},
      {"0x", "Hex'0x'"},
      {"0X1F", "Hex'0X1F'"},
      {"0a", "Int'0' Word'a'"},
      {"1.2.3", "Float'1.2' Other'.' Int'3'"},
      {"7.", "Int'7' Other'.'"},
      {"end.", "Word'end' Other'.'"},
      {"abc..", "Dotted'abc.' Other'.'"},
      {"std::vec::Vec", "Ident'std::vec::Vec'"},
      {"a::1", "Word'a' Punct':' Punct':' Int'1'"},
      {"a.b::c", "Ident'a.b::c'"},
      {"a.b ver1.2", "Dotted'a.b' Whitespace' ' Dotted'ver1.2'"},
      {"foo_bar _ abc123", "Ident'foo_bar' Whitespace' ' Ident'_' Whitespace' ' Ident'abc123'"},
      {"~/logs/app.log /var/log", "Path'~/logs/app.log' Whitespace' ' Path'/var/log'"},
      {"~x", "Punct'~' Word'x'"},
      {"/ x", "Punct'/' Whitespace' ' Word'x'"},
      {"C:\\Windows\\System32", "Word'C' Punct':' Path'\\Windows\\System32'"},
      {"de ad be ef", "HexBytes'de ad be ef'"},
      {"de\t\tad", "HexBytes'de ad'"},
      {"to be ad", "Word'to' Whitespace' ' HexBytes'be ad'"},
      {"12 34 x", "HexBytes'12 34' Whitespace' ' Word'x'"},
      {"ff", "Word'ff'"},
      {"1f", "Int'1' Word'f'"},
      {"\xC3\xA9!", "Other'\xC3\xA9' Other'!'"},
      {"[a];?", "Punct'[' Word'a' Punct']' Other';' Other'?'"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(tokenize(c.line)), c.tokens) << c.line;
}

TEST(Tokenize, BrokenUtf8IsTakenByteByByte) {
  const auto tokens = tokenize("a\xE2\x82");
  ASSERT_EQ(tokens.size(), 2u);
  // The first byte announces three and just two are there, so what remains becomes a single token.
  // A stray continuation byte, as in the next check, must not swallow the letter behind it.
  EXPECT_EQ(tokens[1].text, "\xE2\x82");
  EXPECT_EQ(describe(tokenize("\x80x")), "Other'\x80' Word'x'");
}

std::vector<std::string> keys_of(const char* line) { return sig_part_keys(tokens_to_signature(tokenize(line))); }

TEST(Signature, MapsTokensToPartsWithoutOuterOrDoubledSpaces) {
  EXPECT_TRUE(keys_of("").empty());
  EXPECT_EQ(keys_of("  x  "), (std::vector<std::string>{"L:x"}));
  EXPECT_EQ(keys_of("12345"), (std::vector<std::string>{"V:int"}));
  // The dotted name x.y has the key V:path, while /tmp/f has V:dirpath. L:: is the literal colon.
  EXPECT_EQ(keys_of("ERROR: a_1 0x1f 2.5 de ad x.y /tmp/f \xC3\xA9"),
            (std::vector<std::string>{"L:ERROR", "L::", "S", "V:ident", "S", "V:hex", "S", "V:float", "S", "V:hexbytes",
                                      "S", "V:path", "S", "V:dirpath", "S", "L:\xC3\xA9"}));
}

TEST(Signature, KeysReadBackAndRejectEverythingElse) {
  const Signature parts = tokens_to_signature(tokenize("x=0x1 y 1.5 de ad a.b /p id_1 7"));
  for (const SigPart& part : parts) EXPECT_EQ(sig_part_from_key(sig_part_to_key(part)), part);
  EXPECT_EQ(sig_part_from_key("L:"), SigPart::literal(""));
  EXPECT_EQ(sig_part_from_key("S"), SigPart::space());
  // Keys are matched exactly: another case, a trailing blank or an unknown kind gives no part.
  for (const char* bad : {"V:Int", "X:1", "V:", "s", "S ", "V:int ", ""}) EXPECT_FALSE(sig_part_from_key(bad)) << bad;
}

TEST(Signature, EqualityAndHashFollowTheParts) {
  const Signature a = tokens_to_signature(tokenize("user 12 in"));
  // Another number and wider blanks leave the signature equal, and equal signatures must hash
  // alike to serve as a map key.
  const Signature b = tokens_to_signature(tokenize("user 345   in"));
  const Signature c = tokens_to_signature(tokenize("user 1.5 in"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(SignatureHash{}(a), SignatureHash{}(b));
  EXPECT_NE(a, c);
  EXPECT_NE(SigPart::literal("a"), SigPart::literal("b"));
  EXPECT_NE(SigPart::variable(VarKind::Int), SigPart::variable(VarKind::Hex));
}

TEST(Signature, PrefixKeyStopsAtTheFirstVariable) {
  const auto prefix = [](const char* line) { return sig_prefix_key(tokens_to_signature(tokenize(line))); };
  // The bracket still belongs to the prefix because the first variable is a_1. A line that starts
  // with a number has an empty prefix, and one without variables is its own prefix.
  EXPECT_EQ(prefix("ERROR [a_1]"), "ERROR [");
  EXPECT_EQ(prefix("42 ERROR"), "");
  EXPECT_EQ(prefix("no vars here"), "no vars here");
}

}  // namespace
}  // namespace qv::regex_analysis::discovery
