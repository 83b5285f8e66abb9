/*
 * Checks the formula evaluator with tables of accepted and refused formulas, then with extreme
 * nesting, and finally checks the function lookup by name. Both return an optional, so a refusal
 * is an empty value that the tests compare with nullopt.
 */
#include "expressions/value_formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv::expressions {
namespace {

// The expected values fix the grouping: a leading minus binds tighter than ^, so -2^2 is (-2)^2 =
// 4, while ^ groups from the right, so 2^3^2 is 2^9 = 512. The remainder keeps the dividend's
// sign, and round moves halves away from zero.
TEST(EvalSimpleMath, EvaluatesTheFormulaLanguage) {
  const struct {
    const char* formula;
    double expected;
  } cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"2 ^ 10", 1024},
      {"2^3^2", 512},
      {"-2^2", 4},
      {"10 % 4", 2},
      {"-7 % 3", -1},
      {"round(2.5)", 3},
      {"round(-2.5)", -3},
      {"log(1)", 0},
      {"SQRT(16)", 4},
      {"log2(8) + log10(100)", 5},
      {"floor(2.7) - ceil(0.2)", 1},
      {"abs(-3)", 3},
      {" +5. * .5 ", 2.5},
      {"10 - 2 - 3", 5},
      {"8 / 2 / 2", 2},
      {"--3", 3},
  };
  for (const auto& c : cases) {
    const auto value = eval_simple_math(c.formula);
    ASSERT_TRUE(value.has_value()) << c.formula;
    EXPECT_DOUBLE_EQ(*value, c.expected) << c.formula;
  }
  // The product of two rounded roots is 2.0000000000000004 in doubles, hence the tolerance.
  EXPECT_NEAR(*eval_simple_math("sqrt(2) * sqrt(2)"), 2.0, 1e-12);
}

TEST(EvalSimpleMath, RejectsMalformedFormulas) {
  // Spacing matters here: blanks between tokens are accepted elsewhere, but a tab, or a blank
  // between a function name and its parenthesis, is refused.
  for (const char* bad : {"1 / 0", "5 % 0", "4 4", "abs (3)", "", "   ", "2(3)", "1.2.3", "log 2", "(1 + 2", "1 +",
                          "1e3", "pi", "+-5", "1\t+ 2"}) {
    EXPECT_EQ(eval_simple_math(bad), std::nullopt) << bad;
  }
}

TEST(EvalSimpleMath, DeepNestingFailsInsteadOfOverflowingTheStack) {
  const std::string deep = std::string(100'000, '(') + "1" + std::string(100'000, ')');
  EXPECT_EQ(eval_simple_math(deep), std::nullopt);
  EXPECT_EQ(eval_simple_math(std::string(100'000, '-') + "1"), std::nullopt);
  EXPECT_EQ(eval_simple_math("((((1))))"), 1.0);
}

// The formula table accepts SQRT, so folding to lower case must happen before this lookup.
TEST(ApplyFunc, KnowsOnlyTheLowerCaseNames) {
  EXPECT_EQ(apply_func("sqrt", 9), 3.0);
  EXPECT_EQ(apply_func("SQRT", 9), std::nullopt);
  EXPECT_EQ(apply_func("exp", 1), std::nullopt);
}

}  // namespace
}  // namespace qv::expressions
