/*
 * Checks the integer expression evaluator through its text interface: an expression and optional
 * capture values go in, a decimal value or an exact error message comes out. The tables cover
 * operator grouping, functions, error wording, capture references and the bound on result size and
 * nesting. The last two tests cover the helpers that turn captured text and a list of bases into
 * the values and base names an expression can use.
 */
#include "expressions/bigint_expr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace bx = qv::expressions::bigint_expr;
using qv::text::BigInteger;

// The value in decimal, or "error: " + the message.
std::string run(const std::string& text, const bx::CaptureValues& captures = {}) {
  const auto result = bx::eval(text, captures);
  return result.ok() ? result->to_string() : "error: " + result.error();
}

struct Case {
  const char* text;
  std::string expected;
};

TEST(BigintExpr, EvaluatesOperatorsWithTheirPowersAndGrouping) {
  // Powers group from the right, so 2 ** 3 ** 2 is 2 ** 9 = 512, but a leading minus binds
  // tighter, so -2 ** 2 is 4. Sums come before shifts: 1 << 2 + 1 is 1 << 3. Division truncates
  // toward zero (-7 / 2 is -3) while the right shift rounds down (-7 >> 1 is -4). Error positions
  // count tokens, not characters: in "0XfF | 0B1_" the underscore is token 3.
  const Case cases[] = {
      {"2 ** 100", "1267650600228229401496703205376"},
      {"2 ** 3 ** 2", "512"},
      {"-2 ** 2", "4"},
      {"2 - -3", "5"},
      {"1 << 2 + 1", "8"},
      {"0 - 1 ^ 0xFF", "-256"},
      {"0xFF & 0b1010", "10"},
      {"0o17", "15"},
      {"0XfF | 0B1_", "error: Unexpected token 'Ident(\"_\")' at position 3"},
      {"2 * 3 ** 2", "18"},
      {"10 - 2 - 3", "5"},
      {"1 | 6 & 3", "3"},
      {"-7 / 2", "-3"},
      {"-7 % 2", "-1"},
      {"7 % -2", "1"},
      {"-1 & 0xFF", "255"},
      {"-3 << 2", "-12"},
      {"-7 >> 1", "-4"},
      {"1 >> 100", "0"},
      {"12abc", "error: Unexpected token 'Ident(\"abc\")' at position 1"},
      {"0xFFFFFFFFFFFFFFFFFFFF + 1", "1208925819614629174706176"},
      {" \t(1\n+\r2)\f", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(BigintExpr, EvaluatesFunctionsInAnyLetterCase) {
  // not() needs a width because integers here have no fixed size: 5 is 00000101 in 8 bits,
  // inverted 250. log2 and sqrt round down, so log2(9) and sqrt(10) are both 3. Messages repeat
  // the name as typed, as SQRT shows, and an error inside an argument is passed on unchanged.
  const Case cases[] = {
      {"not(5, 8)", "250"},
      {"not(0, 4)", "15"},
      {"not(5, 0)", "error: not(): bit width must be a positive integer"},
      {"not(-1, 8)", "error: not(): argument must be non-negative"},
      {"log2(1)", "0"},
      {"log2(9)", "3"},
      {"log2(0)", "error: log2(0) is undefined"},
      {"sqrt(10)", "3"},
      {"SQRT(-1)", "error: SQRT(): argument must be non-negative"},
      {"gcd(12, 18)", "6"},
      {"gcd(7, 0)", "7"},
      {"gcd(0, 0)", "0"},
      {"gcd(-4, 2)", "error: gcd(): argument must be non-negative"},
      {"ABS(-5)", "5"},
      {"pow(2, 10)", "1024"},
      {"pow(2, -1)", "error: pow(): exponent must be a non-negative integer \u2264 2^32"},
      {"pow(1, 4294967296)", "error: pow(): exponent must be a non-negative integer \u2264 2^32"},
      {"min(3, -1)", "-1"},
      {"Max(3, -1)", "3"},
      {"abs(1, 2)", "error: abs() requires 1 argument(s), got 2"},
      {"abs()", "error: abs() requires 1 argument(s), got 0"},
      {"foo(1)", "error: Unknown function 'foo'. Supported: abs, sqrt, pow, min, max, gcd, not, log2"},
      {"abs(1 / 0)", "error: Division by zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(BigintExpr, ReportsTheFirstErrorWithTokensAsWritten) {
  // A token left over after a complete expression is reported with its position; one standing
  // where an operand should begin is reported by kind alone. A literal ends at the first digit its
  // base lacks, so "0b12" reads as 0b1 followed by 2, whereas "0o9" has no valid digit at all.
  const Case cases[] = {
      {"x + 1", "error: Unknown identifier 'x' \u2014 did you forget '$'?"},
      {"1 +", "error: Unexpected end of expression"},
      {"(1", "error: Expected RParen, got Eof"},
      {"1 + 2)", "error: Unexpected token 'RParen' at position 3"},
      {"* 2", "error: Unexpected token Star"},
      {"--5", "error: Unexpected token Minus"},
      {"+5", "error: Unexpected token Plus"},
      {"1 2", "error: Unexpected token 'Number(2)' at position 1"},
      {"1 < 2", "error: Expected '<<'"},
      {"1 > 2", "error: Expected '>>'"},
      {"1.5", "error: Unexpected character '.'"},
      {"1 + \u00e9", "error: Unexpected character '\u00e9'"},
      {"0x", "error: Invalid hex literal: "},
      {"0b", "error: Invalid binary literal: "},
      {"0o9", "error: Invalid octal literal: "},
      {"0b12", "error: Unexpected token 'Number(2)' at position 1"},
      {"", "error: Unexpected end of expression"},
      {"1 / 0", "error: Division by zero"},
      {"1 % 0", "error: Modulo by zero"},
      {"2 ** -1", "error: **: exponent must be non-negative integer \u2264 2^32"},
      {"1 << -1", "error: <<: shift amount must be non-negative"},
      {"1 >> 18446744073709551616", "error: >>: shift amount must be non-negative"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

TEST(BigintExpr, ReplacesCaptureReferencesAndZeroesUnknownOnes) {
  const bx::CaptureValues captures{
      {"1", BigInteger(5)}, {"10", BigInteger(7)}, {"a.1", BigInteger(3)}, {"addr", BigInteger(0x100)}};
  // A reference takes the longest name it can: $10 is capture 10 and not $1 followed by 0, and
  // $1.5 asks for a capture called "1.5", which is unknown and so 0. $a.1 + $addr is 3 + 256.
  const Case cases[] = {
      {"$1 * 2", "10"},
      {"$2", "0"},
      {"$10", "7"},
      {"$1.5", "0"},
      {"$a.1 + $addr", "259"},
      {"$addr_x", "0"},
      {"$", "error: Unexpected character '$'"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, captures), c.expected) << c.text;
  // With only capture 1 present, $10 does not fall back to it.
  EXPECT_EQ(run("$10", {{"1", BigInteger(5)}}), "0");
}

TEST(BigintExpr, RefusesValuesBeyondItsSizeBoundWithoutBuildingThem) {
  const std::string too_large = "error: Result too large: more than 65536 bits";
  // The size has to be judged before computing, since 2 ** 4000000000 alone would take some 500
  // MB. pow(2, 65536) needs 65537 bits, one more than allowed.
  for (const char* text : {"2 ** 4000000000", "1 << 100000000000", "not(1, 100000000000)", "3 ** 100000",
                           "(1 << 40000) * (1 << 40000)", "pow(2, 65536)"}) {
    EXPECT_EQ(run(text), too_large) << text;
  }
  // Bases 1, -1 and 0 do not grow, so huge exponents and shifts are accepted for them; the odd
  // exponent keeps the minus sign.
  EXPECT_EQ(run("1 ** 4000000000"), "1");
  EXPECT_EQ(run("(0 - 1) ** 4000000001"), "-1");
  EXPECT_EQ(run("0 << 100000000000"), "0");
  // 1 << 65535 has exactly 65536 bits, the largest size still accepted.
  EXPECT_EQ(run("(1 << 65535) >> 65535"), "1");
  EXPECT_EQ(run(std::string(100000, '(') + "1" + std::string(100000, ')')),
            "error: Expression nested too deeply (more than 256 levels)");
  std::string chain = "1";
  // Powers nest to the right, so a long chain reaches the depth limit without a single
  // parenthesis.
  for (int i = 0; i < 1000; ++i) chain += " ** 1";
  EXPECT_EQ(run(chain), "error: Expression nested too deeply (more than 256 levels)");
}

TEST(BigintExpr, ReadsCaptureValuesByPrefixOrBaseName) {
  struct ValueCase {
    const char* text;
    const char* base;
    // Empty means the text is refused as a number, which is different from a value of 0.
    std::optional<std::string> expected;
  };
  // A prefix in the text wins over the named base: 0xFF under "binary" is 255. Base names are
  // matched in lower case, and an unknown one such as "bin" reads as decimal, so "101" stays 101.
  // Underscores may separate digits but not lead, and a plus sign is accepted where a minus is
  // not.
  const ValueCase cases[] = {
      {"0xFF", "binary", "255"},
      {" &hff ", "decimal", "255"},
      {"ff", "hex", "255"},
      {"ff", "hexadecimal", "255"},
      {"ff", "decimal", std::nullopt},
      {"ff", "HEX", std::nullopt},
      {"&b101", "decimal", "5"},
      {"0o17", "hex", "15"},
      {"17", "octal", "15"},
      {"DEAD_BEEF", "hex", "3735928559"},
      {"+12", "decimal", "12"},
      {"+", "decimal", std::nullopt},
      {"-5", "decimal", std::nullopt},
      {"1.5", "decimal", std::nullopt},
      {"1 2", "decimal", std::nullopt},
      {"_1", "decimal", std::nullopt},
      {"", "decimal", std::nullopt},
      {"0x", "decimal", std::nullopt},
      {"101", "bin", "101"},
      {"101", "binary", "5"},
  };
  for (const auto& c : cases) {
    const auto value = bx::parse_capture_value(c.text, c.base);
    EXPECT_EQ(value ? std::optional(value->to_string()) : std::nullopt, c.expected) << c.text << " in " << c.base;
  }
}

TEST(BigintExpr, ReadsCaptureBasesIgnoringMalformedPieces) {
  // Spaces and the dollar sign are stripped and the base is lowered; "junk" has no equals sign and
  // "=binary" no name, so both are dropped.
  EXPECT_EQ(bx::parse_capture_bases(" $1 = HEX ;addr=hex;junk;=binary"),
            (bx::CaptureBases{{"1", "hex"}, {"addr", "hex"}}));
  // The later entry for A.1 replaces the earlier one, names keep their letter case, and only the
  // first equals sign splits. The base is not validated here: "x=y" is kept.
  EXPECT_EQ(bx::parse_capture_bases("$$A.1=Binary;A.1=octal;a=x=y"),
            (bx::CaptureBases{{"A.1", "octal"}, {"a", "x=y"}}));
  EXPECT_TRUE(bx::parse_capture_bases("").empty());
}

}  // namespace
