/*
 * Checks the floating-point expression evaluator and the number formatting that goes with it.
 * Expressions are given as text and compared as the shortest decimal text or an exact error
 * message, so infinities and NaN fit the same tables as ordinary values. The evaluator has
 * priorities of its own that differ from school arithmetic, and the first table pins them down.
 * Later tests cover functions, refused input, very deep nesting and the two text forms of a
 * number.
 */
#include "expressions/math_expr_float.h"

#include "expressions/math_number_text.h"
#include "expressions/value_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace qv::expressions;

// The value in plain decimal form, or "ERR:" + the message.
std::string run_float(const std::string& text) {
  const auto result = eval_extended_math(text);
  return result.ok() ? qv::expressions::format_shortest(*result) : "ERR:" + result.error();
}

struct FloatCase {
  const char* text;
  const char* expected;
};

TEST(ExtendedMath, AppliesItsOwnPrioritiesLeftToRight) {
  // The remainder binds more loosely than "*" and "-": 7 % 4 * 2 is 7 % 8 = 7, and 10 - 7 % 4 is 3
  // % 4 = 3. Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64, unlike in the integer
  // evaluator. A sign or function without parentheses takes just the next operand: sqrt 16 + 1 is
  // 4 + 1.
  const FloatCase cases[] = {
      {"10 / 4", "2.5"},    {"0.1 + 0.2", "0.30000000000000004"},
      {"2 ^ 10", "1024"},   {"7 % 4 * 2", "7"},
      {"10 - 2 - 3", "5"},  {"10 - 7 % 4", "3"},
      {"8 / 2 * 2", "8"},                         // "/" binds tighter than "*"
      {"12 / 2 / 3", "2"},  {"2 ^ 3 ^ 2", "64"},  // equal priorities apply from the left
      {"1 + 2 - 1", "2"},                         // "-" binds tighter than "+"
      {"-2 ^ 2", "4"},      {"2 - - 3", "5"},
      {"sqrt 16 + 1", "5"}, {"-sqrt(16)", "-4"},
      {"1 / 0", "inf"},     {"0 - 1 / 0", "-inf"},
      {"5 % 0", "NaN"},     {".5 + 5.", "5.5"},
      {"+3", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_float(c.text), c.expected) << c.text;
}

TEST(ExtendedMath, KnowsItsFunctionsConstantsAndTwoArgumentCalls) {
  // Two-argument functions are also binary operators, hence "3 max 4". log and ln are both the
  // natural logarithm, since log(E) is 1. Negative arguments are written as 0 - x, which keeps the
  // unary minus out of these cases.
  const FloatCase cases[] = {
      {"log(E)", "1"},
      {"ln(e)", "1"},
      {"min(3, -1)", "-1"},
      {"max(3, -1)", "3"},
      {"3 max 4", "4"},
      {"min(max(1, 5), 3)", "3"},
      {"atan2(1, 0) * 2 - PI", "0"},
      {"TAU - 2 * π", "0"},
      {"τ / 2 - PI", "0"},
      {"round(2.5) + round(0 - 2.5)", "0"},
      {"trunc(0 - 2.7)", "-2"},
      {"fract(2.75)", "0.75"},
      {"floor(2.5) + ceil(2.5)", "5"},
      {"sign(0 - 3) + signum(3)", "0"},
      {"abs(0 - 3)", "3"},
      {"log2(8) + log10(100)", "5"},
      {"cbrt(0 - 8)", "-2"},
      {"atanh(0)", "0"},
      {"exp(0) + cos(0) + sin(0)", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_float(c.text), c.expected) << c.text;
  // Compares the double itself, so the constant must be exact to the last bit.
  EXPECT_EQ(*eval_extended_math("PI"), 3.141592653589793);
}

TEST(ExtendedMath, ReportsReadingErrorsInOrder) {
  // An unknown name is read as a variable, so foo(2) fails as a variable beside a parenthesis and
  // "x + 1" fails on the variable count. That count is of distinct names: "e5 + sinx * e5" has 2,
  // and sinx is not split into sin and x. Constants depend on letter case, so pi is a variable
  // although PI is not. Spaces are skipped, but a tab or newline is an error.
  const FloatCase cases[] = {
      {"foo(2)", "ERR:wlog a number/variable cannot be on the right of a closing parenthesis, left: foo; right: ("},
      {"7 (0) 3", "ERR:wlog a number/variable cannot be on the right of a closing parenthesis, left: 7.0; right: ("},
      {"(2) 3", "ERR:wlog a number/variable cannot be on the right of a closing parenthesis, left: ); right: 3.0"},
      {"2 sqrt 3", "ERR:a number/variable cannot be on the left of a unary operator, left: 2.0; right: sqrt"},
      {"2 * * 3", "ERR:a binary operator cannot be next to the binary operator, violated by '*' left of '*'"},
      {"sqrt * 3", "ERR:a unary operator cannot be on the left of a binary one, violated by 'sqrt' left of '*'"},
      {"(2 +)", "ERR:an operator cannot be on the left of a closing paren, violated by '+'"},
      {"(2) sqrt 3", "ERR:a unary operator cannot be on the right of a closing paren, violated by 'sqrt'"},
      {"1 + ()", "ERR:wlog an opening paren cannot be next to a closing paren, left: (; right: )"},
      {"(1", "ERR:parentheses mismatch"},
      {"1)", "ERR:too many closing parentheses until position 1"},
      {"2 *", "ERR:the last element cannot be an operator"},
      {"2 3", "ERR:we have 0 ops and 2 node. we always need one more node than op."},
      {"* 2", "ERR:we have 1 ops and 1 node. we always need one more node than op."},
      {"2 + * 3", "ERR:a binary operator cannot be on the right of another operator, violated by '*' right of '+'"},
      {"   ", "ERR:cannot parse empty string"},
      {"1 +\n2", "ERR:don't know how to parse \n2"},
      {"1 + 2\t", "ERR:don't know how to parse \t"},
      {"(1, 2)",
       "ERR:could not find operator for comma, could be operator with more than 2 args (not supported), missing "
       "operator, or paren mismatch"},
      {"x + 1", "ERR:expression contains 1 vars which is different to the length 0 of the passed slice"},
      {"pi", "ERR:expression contains 1 vars which is different to the length 0 of the passed slice"},
      {"e5 + sinx * e5", "ERR:expression contains 2 vars which is different to the length 0 of the passed slice"},
      {"(inf) + (NaN)", "ERR:expression contains 2 vars which is different to the length 0 of the passed slice"},
      {"{a b} + 1", "ERR:expression contains 1 vars which is different to the length 0 of the passed slice"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_float(c.text), c.expected) << c.text;
}

TEST(ExtendedMath, EvaluatesDeepNestingWithoutRecursion) {
  // Evaluation must not use a stack frame per level, or depths like this could exhaust the stack.
  EXPECT_EQ(run_float(std::string(30000, '(') + "1" + std::string(30000, ')')), "1");
  // An even number of minus signs cancels out.
  EXPECT_EQ(run_float(std::string(30000, '-') + "1"), "1");
}

TEST(MathNumberText, WritesTheShortestDigitsInExponentAndTokenForms) {
  struct TextCase {
    double value;
    const char* scientific;
    const char* token;
  };
  // The scientific form always carries an exponent. The token form adds ".0" to whole values, so
  // 255 becomes 255.0, and turns to an exponent only at the extremes: 0.00012 stays plain while
  // 1e-5 and 1e16 do not.
  const TextCase cases[] = {
      {255, "2.55e2", "255.0"},
      {-5, "-5e0", "-5.0"},
      {0.5, "5e-1", "0.5"},
      {-0.0, "-0e0", "-0.0"},
      {1e20, "1e20", "1e20"},
      {1e16, "1e16", "1e16"},
      {1e-7, "1e-7", "1e-7"},
      {1e-5, "1e-5", "1e-5"},
      {1234.5, "1.2345e3", "1234.5"},
      {0.00012, "1.2e-4", "0.00012"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::nan(""), "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    // Comparing text also tells -0.0 from 0.0 and lets NaN match, neither of which comparing
    // doubles would do.
    EXPECT_EQ(scientific_text(c.value), c.scientific);
    EXPECT_EQ(float_token_text(c.value), c.token);
  }
}

}  // namespace
