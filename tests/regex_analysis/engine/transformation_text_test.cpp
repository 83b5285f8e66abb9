/*
 * Checks the transformations that colour, edit, split or look up text, and that each kind answers
 * in the way its family promises. A colour returns a decoration and no value, while text kinds
 * return a new value and leave the caller to store it. Most checks are tables run by expect_cases;
 * those that need a span, variables or an earlier starting value call apply_action themselves or
 * pass a variable table to applied.
 */
#include "transformation_support.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::transformation {
namespace {

using model::ActionType;
using T = ActionType;

TEST(ValueActions, ColoursDecorateTheSpanAndKeepTheValue) {
  const model::VariableTable variables;
  const ActionOutcome fg = apply_action(T::ForegroundColor, {.color = "#ff0000"}, "abc", 2, 5, variables, "abc");
  // An absent value tells the caller to keep the current one; an equal string here would count as
  // a new value.
  EXPECT_EQ(fg.value, std::nullopt);
  // This must be an ASSERT, since the lines below read through the optional.
  ASSERT_TRUE(fg.decoration.has_value());
  EXPECT_EQ(fg.decoration->start, 2u);
  EXPECT_EQ(fg.decoration->end, 5u);
  EXPECT_EQ(fg.decoration->fg_color, "#ff0000");
  EXPECT_EQ(fg.decoration->bg_color, std::nullopt);
  EXPECT_FALSE(fg.decoration->bold || fg.decoration->italic || fg.decoration->underline);

  const ActionOutcome bg = apply_action(T::BackgroundColor, {}, "abc", 0, 3, variables, "abc");
  ASSERT_TRUE(bg.decoration.has_value());
  EXPECT_EQ(bg.decoration->fg_color, std::nullopt);
  EXPECT_EQ(bg.decoration->bg_color, std::nullopt);  // no colour given: none
}

TEST(ValueActions, AffixesSubstituteKnownVariablesOnly) {
  model::VariableTable variables;
  // The key is stored with its signs and scope, exactly as references in the text spell it.
  variables.set_user("%g:host%", "srv1");
  EXPECT_EQ(applied(T::Prefix, {.text = "%g:host%/"}, "x", variables), "srv1/x");
  EXPECT_EQ(applied(T::Postfix, {.text = "@%g:other%"}, "x", variables), "x@%g:other%");
  EXPECT_EQ(applied(T::Prefix, {}, "x", variables), "x");
  // "find" is taken as written, the replacement is substituted.
  EXPECT_EQ(applied(T::Replace, {.find = "%g:host%", .replace_with = "%g:host%"}, "a%g:host%", variables), "asrv1");
}

// An empty find matches at every character boundary, both ends included, and never inside a UTF-8
// sequence. For Insert, start counts bytes: é takes two, so start 2 lands before the a. SubStr
// counts characters, and from the right it places the left edge at size - start - length, not
// below 0: for five characters 5 - 1 - 2 = 2 gives "ll". The SIZE_MAX rows guard against a sum of
// start and length that wraps round.
TEST(ValueActions, ReplaceInsertAndSubStr) {
  expect_cases({
      {T::Replace, {.find = "a", .replace_with = ""}, "banana", "bnn"},
      {T::Replace, {.replace_with = "-"}, "ab", "-a-b-"},
      {T::Replace, {.find = "", .replace_with = "-"}, "h\u00E9", "-h-\u00E9-"},
      {T::Replace, {.find = "aa", .replace_with = "a"}, "aaaa", "aa"},  // not rescanned
      {T::Insert, {.text = "-", .start = 2}, "abcd", "ab-cd"},
      {T::Insert, {.text = "-", .start = 2, .direction = "right"}, "abcd", "ab-cd"},
      {T::Insert, {.text = "-", .start = 1, .direction = "right"}, "abcd", "abc-d"},
      {T::Insert, {.text = "-", .start = 10}, "abcd", "abcd-"},
      {T::Insert, {.text = "-", .start = 10, .direction = "right"}, "abcd", "-abcd"},
      {T::Insert, {.text = "-", .start = 2}, "\u00E9a", "\u00E9-a"},  // inside a character: next boundary
      {T::Insert, {.text = ":", .every_nth = 2}, "abcde", "ab:cd:e"},
      {T::Insert, {.text = ":", .start = 1, .every_nth = 0}, "abc", "a:bc"},
      {T::Insert, {.text = "x"}, "", "x"},
      {T::SubStr, {.start = 1, .length = 3}, "h\u00E9llo", "\u00E9ll"},
      {T::SubStr, {.start = 1, .length = 2, .direction = "right"}, "h\u00E9llo", "ll"},
      {T::SubStr, {.start = 9}, "h\u00E9llo", ""},
      {T::SubStr, {.start = 9, .length = 2, .direction = "right"}, "h\u00E9llo", "h\u00E9"},
      {T::SubStr, {.start = 2}, "hello", "llo"},
      {T::SubStr, {.start = 1, .length = SIZE_MAX}, "hello", "ello"},
      {T::SubStr, {.start = SIZE_MAX, .length = SIZE_MAX, .direction = "right"}, "hello", "hello"},
  });
}

// Case changes can lengthen the text, as ß becomes SS. Trim treats text as a set of characters, so
// "ab" strips both letters in any order, and an empty set means whitespace. Padding uses only the
// first character of text and counts characters, not bytes: é padded to 3 gets two dots. A
// negative width returns the value as it is, while one beyond the bound gives no value.
TEST(ValueActions, CaseTrimAndPad) {
  expect_cases({
      {T::ToUpper, {}, "stra\u00DFe", "STRASSE"},
      {T::ToLower, {}, "\u00C9T\u00C9", "\u00E9t\u00E9"},
      {T::Trim, {}, " \t\r\nx y\n ", "x y"},
      {T::Trim, {.text = "0", .direction = "left"}, "000120", "120"},
      {T::Trim, {.text = "0", .direction = "right"}, "000120", "00012"},
      {T::Trim, {.text = "ab"}, "abXba", "X"},
      {T::Trim, {.text = ""}, "  x  ", "x"},
      {T::PadLeft, {.text = "0", .amount = 4}, "7", "0007"},
      {T::PadLeft, {.text = "0", .amount = 4}, "12345", "12345"},
      {T::PadRight, {}, "ab", "ab      "},
      {T::PadLeft, {.text = "\u00B7x", .amount = 3}, "\u00E9", "\u00B7\u00B7\u00E9"},
      {T::PadLeft, {.amount = -5}, "ab", "ab"},
      {T::PadLeft, {.amount = INT32_MAX}, "ab", "<unchanged>"},  // beyond the padding bound
  });
}

// Without text the separator is one space, so "a b  c" has four fields, the third of them empty.
// An empty text splits on runs of whitespace instead, U+3000 included, and yields no empty fields.
// Negative amounts count from the end; an index past either end gives no value.
TEST(ValueActions, SplitFields) {
  expect_cases({
      {T::Split, {}, "a b  c", "a"},
      {T::Split, {.amount = 2}, "a b  c", ""},
      {T::Split, {.amount = -1}, "a b  c", "c"},
      {T::Split, {.text = "", .amount = 2}, "a b  c", "c"},
      {T::Split, {.text = "", .amount = 0}, "  a\u3000b ", "a"},
      {T::Split, {.amount = 5}, "a b  c", "<unchanged>"},
      {T::Split, {.amount = -5}, "a b  c", "<unchanged>"},
      {T::Split, {.text = ",", .amount = 1}, "a,,b", ""},
      {T::Split, {.text = ",", .amount = 2}, "a,,b", "b"},
      {T::Split, {.text = ",", .amount = 0}, "abc", "abc"},
  });
}

TEST(ValueActions, LookupTable) {
  // Keys and values are trimmed, which also removes the carriage return, and a line without "=" is
  // skipped.
  const std::string table = "1=ONE\r\n 2 = TWO \nbad line";
  expect_cases({
      {T::Lookup, {.text = table}, " 2", "TWO"},
      {T::Lookup, {.text = table}, "1", "ONE"},
      {T::Lookup, {.text = table}, " 3 ", "3"},
      {T::Lookup, {.text = table, .format = "empty"}, "3", ""},
      {T::Lookup, {.text = table, .format = "literal", .replace_with = "?"}, "3", "?"},
      {T::Lookup, {.text = table, .format = "literal"}, "3", ""},
      {T::Lookup, {.text = "a=1=2\nA=3"}, "a", "1=2"},
      {T::Lookup, {}, "x", "x"},
  });
}

TEST(ValueActions, ResetToMatchRestoresTheStartingValue) {
  const model::VariableTable variables;
  std::string value = "start";
  // The last argument stays "start" while the value changes, since ResetToMatch returns that
  // argument and not the value.
  value = *apply_action(T::ToUpper, {}, value, 0, value.size(), variables, "start").value;
  value = *apply_action(T::Prefix, {.text = ">"}, value, 0, value.size(), variables, "start").value;
  EXPECT_EQ(value, ">START");
  EXPECT_EQ(apply_action(T::ResetToMatch, {}, value, 0, value.size(), variables, "start").value, "start");
}

// Every kind of the value families answers here; the others are the sequence runner's. A kind
// whose case is missing from its family's switch answers nothing.
TEST(ValueActions, EachKindAnswersByItsFamily) {
  const model::VariableTable variables;
  // One set of parameters has to suit all kinds, hence a text and a value of "1", which can be
  // read in any base.
  const model::ActionParams params{.color = "red", .text = "1", .amount = 1, .var_name = "v", .bit_width = 8};
  // The cast relies on the kinds being numbered from 0 without gaps.
  for (size_t i = 0; i < model::kTransformationKindCount; ++i) {
    const auto type = static_cast<ActionType>(i);
    const ActionOutcome outcome = apply_action(type, params, "1", 0, 1, variables, "1");
    switch (model::family_of(type)) {
      case model::Family::Colour: EXPECT_TRUE(outcome.decoration.has_value()) << model::enum_name(type); break;
      case model::Family::Text:
      case model::Family::Number: EXPECT_TRUE(outcome.value.has_value()) << model::enum_name(type); break;
      default: EXPECT_EQ(outcome, ActionOutcome{}) << model::enum_name(type);
    }
  }
}

}  // namespace
}  // namespace qv::regex_analysis::transformation
