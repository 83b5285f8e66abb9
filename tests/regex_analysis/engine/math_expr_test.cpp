/*
 * Evaluates short expressions, in floating point or as big integers, and compares the text written
 * for the result. An Expression becomes ActionParams, which go with the capture and variable
 * tables through evaluation and then formatting. Failures come back as text starting with ERR, so
 * they are compared like results.
 */
#include "regex_analysis/engine/math_expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace qv::regex_analysis;
using executor::MathResult;
using executor::SlotTable;
using executor::VarMap;

// Rows fill these fields by position, so a row that sets a late field spells out the earlier ones;
// the defaults mean not given.
struct Expression {
  std::string text;
  bool bigint = false;
  std::string capture_bases = {};
  std::string input_base = {};
  std::string output_base = {};
  // Negative means not given, which leaves 0 usable as a real amount.
  int32_t amount = -1;
  int32_t bit_width = 0;
};

model::ActionParams params_of(const Expression& e) {
  model::ActionParams params;
  params.text = e.text;
  if (e.bigint) params.bigint_mode = true;
  if (!e.capture_bases.empty()) params.capture_bases = e.capture_bases;
  if (!e.input_base.empty()) params.input_base = e.input_base;
  if (!e.output_base.empty()) params.output_base = e.output_base;
  if (e.amount >= 0) params.amount = e.amount;
  if (e.bit_width != 0) params.bit_width = e.bit_width;
  return params;
}

std::string run(const Expression& e, const SlotTable& captures = {}, const VarMap& user = {}, const VarMap& global = {},
                const VarMap& local = {}) {
  const auto params = params_of(e);
  // Both calls need the same params: evaluation takes the expression and input bases from them,
  // formatting the output base, amount and width.
  return executor::math_result_text(executor::evaluate_math_params(params, captures, user, global, local), params);
}

TEST(MathExpr, ExpandsCapturesByTheirBases) {
  const SlotTable captures{{"1", "21"},      {"1.5", "2"},      {"hexval", "ff"},
                           {"pref", "0x1F"}, {"word", "cafe!"}, {"big", "1" + std::string(300, '0')},
                           {"text", "inf"}};
  EXPECT_EQ(run({"$1 * 2"}, captures), "42");
  // A capture that is missing, or like $word cannot be read, counts as 0.
  EXPECT_EQ(run({"$9 + 1"}, captures), "1");
  EXPECT_EQ(run({"$1.5"}, captures), "2");
  EXPECT_EQ(run({"$hexval + 1", false, "hexval=hex"}, captures), "256");
  EXPECT_EQ(run({"$hexval + 1"}, captures), "256");  // the decimal reader falls back to hexadecimal
  EXPECT_EQ(run({"$pref"}, captures), "31");
  EXPECT_EQ(run({"$hexval", false, "", "binary"}, captures), "255");  // unread in binary: decimal reader
  EXPECT_EQ(run({"$word + 1"}, captures), "1");
  EXPECT_EQ(run({"$1 - 30"}, captures), "-9");
  EXPECT_EQ(run({"-$1"}, captures), "-21");
  // The text inf reaches the parser as a name, not a number. Read as hexadecimal, the big capture
  // is 16^300 = 2^1200, past the range of a double, and ends the same way.
  const std::string vars = "ERR:expression contains 1 vars which is different to the length 0 of the passed slice";
  EXPECT_EQ(run({"$text"}, captures), vars);
  EXPECT_EQ(run({"$big", false, "big=hex"}, captures), vars);
}

TEST(MathExpr, ExpandsVariablesOnceFromTheEffectiveTable) {
  const VarMap user{{"%g:rate%", "2"}, {"%g:total%", "1"}};
  // The global total of 5 wins over the user's 1. The value of self is not expanded a second time;
  // that would make the sum below 6 instead of 1.
  const VarMap global{{"%g:total%", "5"}, {"%g:self%", "%g:total%"}};
  const VarMap local{{"%l:n%", "0x10"}};
  EXPECT_EQ(run({"%g:total% * %g:rate%"}, {}, user, global, local), "10");
  EXPECT_EQ(run({"%l:n% + %g:missing%"}, {}, user, global, local), "16");
  EXPECT_EQ(run({"%g:self% + 1"}, {}, user, global, local), "1");
  // The text between the two percent signs is taken for a variable, and its replacement brings in
  // the parenthesis that the error names.
  EXPECT_EQ(run({"7 % 4 % 3"}),
            "ERR:wlog a number/variable cannot be on the right of a closing parenthesis, left: 7.0; right: (");
}

TEST(MathExpr, WritesFloatResultsByOutputBase) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Expression expression;
    const char* expected;
  };
  // Hexadecimal drops the fraction, writes negatives as 128-bit two's complement and holds
  // infinity at the largest signed value. A width of 16 bits pads to four digits, while a width of
  // 1 cuts nothing off; 300000 bits would need 75000 digits.
  const Case cases[] = {
      {{"10 / 4"}, "2.5"},
      {{"10 / 3", false, "", "", "", 2}, "3.33"},
      {{"10 / 3", false, "", "", "float", 2}, "3.33"},
      {{"1 / 3", false, "", "", "float"}, "0.3333333333333333"},
      {{"-0"}, "0"},
      {{"-0", false, "", "", "float"}, "-0"},
      {{"1 / 0"}, "inf"},
      {{"10 ^ 15"}, "1000000000000000"},
      {{"10 ^ 20"}, "100000000000000000000"},
      {{"255", false, "", "", "hex"}, "FF"},
      {{"255", false, "", "", "hex", -1, 16}, "00FF"},
      {{"255.9", false, "", "", "hex", -1, 1}, "FF"},
      {{"0 - 1", false, "", "", "hex"}, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {{"1 / 0", false, "", "", "hex"}, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {{"5", false, "", "", "binary", -1, 16}, "101"},
      {{"1234.5", false, "", "", "scientific"}, "1.2345e3"},
      {{"1", false, "", "", "scientific"}, "1e0"},
      {{"0.00012", false, "", "", "scientific"}, "1.2e-4"},
      {{"1", false, "", "", "hex", -1, 300000}, "ERR: more than 65535 digits of padding or decimal places"},
      {{"1", false, "", "", "decimal", 70000}, "ERR: more than 65535 digits of padding or decimal places"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.expression), c.expected) << c.expression.text;
  EXPECT_EQ(executor::math_result_text(MathResult{nan}, {}), "NaN");
  EXPECT_EQ(executor::math_result_text(MathResult{nan}, params_of({"", false, "", "", "hex"})), "0");
}

TEST(MathExpr, EvaluatesBigIntegersExactly) {
  const SlotTable captures{{"addr", "0xFF00"}, {"mask", "0x0FF0"}, {"len", "10"}, {"junk", "zz"}};
  struct Case {
    Expression expression;
    const char* expected;
  };
  // Here ^ is exclusive or, FF00 ^ 0FF0 = F0F0, while the float evaluator takes it as the power.
  // Negative hexadecimal keeps a minus sign before the padded digits, and division by zero is an
  // error, not inf.
  const Case cases[] = {
      {{"2 ** 100", true}, "1267650600228229401496703205376"},
      {{"$addr ^ $mask", true, "addr=hex;mask=hex", "", "hex"}, "F0F0"},
      {{"$addr + 0x10 * $len", true}, "65440"},
      {{"$junk + 1", true}, "1"},
      {{"$len", true, "", "hex"}, "16"},
      {{"0 - 255", true, "", "", "hex", -1, 16}, "-00FF"},
      {{"5", true, "", "", "binary", -1, 8}, "00000101"},
      {{"5", true, "", "", "scientific"}, "5"},
      {{"1 / 0", true}, "ERR:Division by zero"},
      {{"%g:n% * 2", true}, "42"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.expression, captures, {}, {{"%g:n%", "21"}}), c.expected) << c.expression.text;
  }
}

TEST(MathExpr, CapsTheExpandedExpression) {
  // One digit and 65535 spaces make exactly 65536 bytes, the longest length accepted; blanks count
  // too.
  const std::string fits = "1" + std::string(65535, ' ');
  const std::string over = fits + " ";
  EXPECT_EQ(run({fits}), "1");
  EXPECT_EQ(run({over}),
            "ERR: math expression too long (65537 bytes; cap 65536 bytes after capture/variable expansion)");
  EXPECT_EQ(run({fits, true}), "1");
  EXPECT_EQ(run({over, true}), "ERR: bigint expression too long (65537 bytes; cap 65536 bytes)");
  // The cap applies after expansion: each "$1" grows to "(11)".
  std::string sum = "$1";
  // Unexpanded, 15000 terms of two bytes and 14999 plus signs are 44999 bytes, under the cap; at
  // four bytes a term they are 74999.
  for (int i = 1; i < 15000; ++i) sum += "+$1";
  EXPECT_EQ(run({sum}, {{"1", "11"}}),
            "ERR: math expression too long (74999 bytes; cap 65536 bytes after capture/variable expansion)");
}

}  // namespace
