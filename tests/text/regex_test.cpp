/*
 * Tests the regular expression wrapper over RE2 from pattern to match: which patterns compile, how
 * refusals are worded, and what spans and groups a search reports. Compiling yields a matcher, and
 * searches fill a Captures object that callers reuse from one search to the next. Spans are byte
 * offsets with an exclusive end. The last tests cover compiled programs kept per thread while a
 * RegexProgramSharing object is alive; they compare a count taken over all threads, so the order
 * in which scopes, copies and threads begin and end matters.
 */
#include "text/regex.h"

#include "text/regex_dialect.h"
#include "text/thread_programs.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using qv::text::Captures;
using qv::text::MatchCursor;
using qv::text::Regex;
using qv::text::RegexOptions;
using qv::text::RegexProgramSharing;
using qv::text::Span;
using qv::text::detail::kept_program_count;

// For patterns that must compile; a refusal fails the test with the pattern and its error. The
// matcher is moved out of the result. EXPECT is used because gtest's fatal assertions need a
// function returning void.
Regex compiled(std::string_view pattern, RegexOptions options = {}) {
  auto re = Regex::compile(pattern, options);
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.error());
  return std::move(re).value();
}

TEST(Regex, UnicodeClassesMatchLikeTheUserDialect) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // Patterns are mostly anchored at both ends so that the whole text has to belong to the class,
  // not just one character of it. Some literals are split in two because a \x escape takes in
  // every hex digit that follows: "\xA0b" would be read as one escape.
  const Case cases[] = {
      {"^\\d+$", "\xD9\xA3\xD9\xA4", true},  // Arabic-Indic digits
      {"^\\d$", "\xE2\x85\xA0", false},      // Roman numeral one is not a decimal digit
      {"^\\D$", "x", true},
      {"^\\D$", "7", false},
      {"^\\s$", "\xC2\xA0", true},      // no-break space
      {"^\\s$", "\x0B", true},          // vertical tab
      {"^\\s$", "\xE3\x80\x80", true},  // ideographic space
      {"^\\S$", "\xE3\x80\x80", false},
      {"^\\S$", "\xE2\x80\x8B", true},  // zero-width space is not white space
      {"^\\w+$",
       "stra\xC3\x9F"
       "e_1",
       true},
      {"^\\w+$", "\xE6\x97\xA5\xE6\x9C\xAC", true},  // CJK ideographs
      {"^\\w$", "\xE2\x93\x90", true},               // circled small a (Other_Alphabetic)
      {"^\\w$", "\xE2\x85\xA0", true},               // letter number
      {"^\\w$", "-", false},
      {"^\\W$", "\xC3\xA9", false},
      {"^\\W$", "-", true},
      {"^[\\d_]+$", "\xD9\xA3_", true},
      {"^[^\\s]+$",
       "a\xC2\xA0"
       "b",
       false},
      {"^[\\S]+$", "ab", true},
      {"^[^\\S]+$", " \xC2\xA0", true},
      {"^[\\W]$", "\xC3\xA9", false},
      {"^[^\\W]$", "\xC3\xA9", true},
      {"^[a\\W]+$", "a-a", true},
      {"^[a\\W]+$", "ab", false},
      {"^[[:alpha:]]+$", "abc", true},
      {"^[]x]+$", "]x", true},
      {"\\Q[\\d]\\E", "[\\d]", true},  // quoted text stays literal
      {"^\\p{Greek}+$", "\xCE\xB1\xCE\xB2", true},
      {"^\\x{41}$", "A", true},
      {"(?i)^\xC3\xA9$", "\xC3\x89", true},  // Unicode case folding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, WordBoundaryStaysAscii) {
  // Documented limit: RE2's \b knows only ASCII word characters.
  EXPECT_TRUE(
      compiled("\\bb").is_match("\xC3\xA9"
                                "b"));
}

TEST(Regex, RefusesWhatRe2WouldMisread) {
  // RE2 has no set operations or nested classes: it would end the first pattern's class at the
  // first "]" and take the second one as a literal. "[^\\W]" alone compiles, but not with another
  // member beside it.
  for (std::string pattern : {"[a-z&&[^aeiou]]", "[a-z--c]", "[a~~b]", "[a[bc]]", "[^a\\W]"}) {
    auto re = Regex::compile(pattern);
    ASSERT_FALSE(re.ok()) << pattern;
    EXPECT_NE(re.error().find("not supported"), std::string::npos) << re.error();
  }
}

TEST(Regex, CompileErrorsQuoteTheUsersPattern) {
  auto re = Regex::compile("(\\d+");
  ASSERT_FALSE(re.ok());
  // The message must show \d as the user typed it, whatever form is handed to RE2.
  EXPECT_EQ(re.error(), "missing ): (\\d+");
  auto plain = Regex::compile("a)");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "unexpected ): a)");
  EXPECT_FALSE(Regex::compile("(?<=a)b").ok());  // look-behind stays unsupported
}

TEST(Regex, NamedGroupsInBothSpellings) {
  Regex re = compiled("(a)(?<host>\\w+)(?P<port>\\d+)?");
  EXPECT_EQ(re.group_count(), 3u);
  EXPECT_EQ(re.group_index("host"), 2u);
  EXPECT_EQ(re.group_index("port"), 3u);
  EXPECT_EQ(re.group_index("nope"), std::nullopt);
  // Three groups give four names, because index 0 stands for the whole match and has none.
  ASSERT_EQ(re.group_names().size(), 4u);
  EXPECT_FALSE(re.group_names()[0]);
  EXPECT_FALSE(re.group_names()[1]);
  EXPECT_EQ(re.group_names()[2], "host");
}

TEST(Regex, TellsUnmatchedGroupFromEmptyGroup) {
  // On "xy" the group (a)? takes no part, while (b*) matches the empty text at offset 1. Callers
  // must be able to tell the two apart.
  Regex re = compiled("x(a)?(b*)y");
  Captures caps;
  ASSERT_TRUE(re.captures("xy", caps));
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_FALSE(caps.matched(1));
  EXPECT_EQ(caps.start(1), -1);
  EXPECT_EQ(caps.text(1), std::nullopt);
  EXPECT_TRUE(caps.matched(2));
  EXPECT_EQ(caps.span(2), (Span{1, 1}));
  EXPECT_EQ(caps.text(2), "");
  EXPECT_EQ(caps.text_or_empty(1), "");
  EXPECT_FALSE(caps.matched(7));

  // An empty subject with no storage still reports an empty match as matched.
  Regex empty = compiled("(a*)");
  // A default string_view has a null data pointer, which RE2 also uses to mark a group that took
  // no part, so the pointer alone cannot decide.
  ASSERT_TRUE(empty.captures(std::string_view{}, caps));
  EXPECT_TRUE(caps.matched(1));
}

TEST(Regex, NamedCaptureLookup) {
  Regex re = compiled("(?<key>\\w+)=(?<value>\\w*)(?<rest>;)?");
  Captures caps;
  ASSERT_TRUE(re.captures("  k=v", caps));
  EXPECT_EQ(caps.named("key"), "k");
  EXPECT_EQ(caps.named("value"), "v");
  EXPECT_EQ(caps.named("rest"), std::nullopt);
  EXPECT_EQ(caps.named("missing"), std::nullopt);
  // The match starts after the two spaces: "k=v" covers bytes 2 to 4, and 5 is the exclusive end.
  EXPECT_EQ(caps.span(0), (Span{2, 5}));
  EXPECT_FALSE(re.captures("===", caps));
  // A failed search clears the groups left by the previous one, so stale captures cannot be read.
  EXPECT_EQ(caps.size(), 0u);
}

TEST(Regex, FindFromOffsetKeepsContext) {
  Regex re = compiled("^a");
  EXPECT_EQ(re.find("aa", 1), std::nullopt);  // ^ does not match at the offset
  EXPECT_EQ(compiled("a").find("baa", 2), (Span{2, 3}));
  // An offset past the end of the text finds nothing and is no error.
  EXPECT_EQ(compiled("a").find("a", 5), std::nullopt);
}

TEST(Regex, FindAllSkipsEmptyMatchesAfterAMatch) {
  // The empty match at 0 counts because "b" follows. After 1 to 4 another empty match would be
  // possible at 4, but it touches the previous match and is skipped.
  EXPECT_EQ(compiled("a*").find_all("baaa"), (std::vector<Span>{{0, 0}, {1, 4}}));
  EXPECT_EQ(compiled("\\d+").find_all("a1 22 333"), (std::vector<Span>{{1, 2}, {3, 5}, {6, 9}}));
  // Empty matches step over whole characters, never into a UTF-8 sequence.
  EXPECT_EQ(compiled("").find_all("\xC3\xA9x"), (std::vector<Span>{{0, 0}, {2, 2}, {3, 3}}));
  EXPECT_TRUE(compiled("z").find_all("abc").empty());

  Regex re = compiled("(?<n>\\d)(x)?");
  Captures caps;
  std::vector<std::string> seen;
  // The same Captures object is refilled on each step. Group 2 matches in "1x" but not in "2", so
  // a value left over from the first step would show as "2+".
  for (MatchCursor it(re, "1x2"); it.next(caps);) {
    seen.push_back(std::string(*caps.named("n")) + (caps.matched(2) ? "+" : "-"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1+", "2-"}));
}

TEST(Regex, CaseInsensitiveOption) {
  EXPECT_TRUE(compiled("error", {.case_insensitive = true}).is_match("ERROR"));
  EXPECT_FALSE(compiled("error").is_match("ERROR"));
}

TEST(Regex, GenerousMemoryBudget) {
  // Large Unicode repetitions exceed RE2's default 8 MiB program budget.
  auto re = Regex::compile("\\w{100}");
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_TRUE(re->is_match(std::string(100, 'x')));
}

// Builds `depth` openings, one "a" and as many closings. Another opening such as "(?:" nests
// without adding capture groups, which keeps the nesting limit apart from the group limit.
std::string nested_groups(std::size_t depth, std::string_view opening = "(") {
  std::string pattern;
  for (std::size_t i = 0; i < depth; ++i) pattern += opening;
  return pattern + "a" + std::string(depth, ')');
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(Regex, HostilePatternsAreRefusedAtCompileTime) {
  struct Case {
    std::string name;
    std::string pattern;
    std::string error_start;  // empty: compiles
  };
  // The nesting and group limits are tried on both sides: 250 levels and 10,000 groups compile,
  // one more of either is refused. The literal counts 500,004 bytes because "(?i)" adds four.
  const std::vector<Case> cases = {
      {"100,000 nested groups", nested_groups(100'000), "groups nest deeper than 250 levels"},
      {"251 nested groups", nested_groups(251, "(?:"), "groups nest deeper than 250 levels"},
      {"250 nested groups", nested_groups(250, "(?:"), ""},
      {"huge case-folded literal", "(?i)" + std::string(500'000, 'x'),
       "pattern too large: 500004 bytes, the limit is 100000"},
      {"huge compiled program", "\\w{300}", "pattern too large: it compiles to "},
      {"300 capture groups side by side", repeated("(a?)", 300), ""},
      {"10,000 capture groups", repeated("(a)", 10'000), ""},
      {"10,001 capture groups", repeated("(a)", 10'001),
       "too many capture groups: the pattern has 10001, the limit is 10000"},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern);
    if (c.error_start.empty()) {
      EXPECT_TRUE(re.ok()) << c.name << ": " << re.error();
    } else {
      ASSERT_FALSE(re.ok()) << c.name;
      // Only the start is compared, since the message may go on with details such as the compiled
      // size.
      EXPECT_EQ(re.error().substr(0, c.error_start.size()), c.error_start) << c.name << ": " << re.error();
      EXPECT_TRUE(Regex::is_limit_refusal(re.error())) << c.name;
    }
  }
  // Unsupported syntax is an ordinary error and must not be taken for a limit refusal.
  EXPECT_FALSE(Regex::is_limit_refusal(Regex::compile("(?<=a)b").error()));
}

TEST(Regex, ManyGroupsFindTheFirstMatchWithEveryGroupInLinearTime) {
  // Each place is tried anchored: the first match and its groups are those of the unanchored search.
  for (const std::size_t groups : {std::size_t{300}, std::size_t{5'000}}) {
    SCOPED_TRACE(groups);
    const Regex re = compiled(repeated("(a)", groups - 1) + "(b|c)");
    const std::string line = "xx" + std::string(groups, 'a') + "b" + std::string(30'000, 'a');
    Captures caps;
    ASSERT_TRUE(re.captures(line, caps));
    // With 300 groups the pattern needs 299 times "a" and then "b". The "b" is at offset 302, so
    // the match starts at 302 - 299 = 3 and ends at 303.
    EXPECT_EQ(caps.span(0), (Span{3, 3 + groups}));
    EXPECT_EQ(caps.span(1), (Span{3, 4}));
    EXPECT_EQ(caps.text(groups), "b");
    // From offset 4 one "a" too few is left before the only "b".
    EXPECT_EQ(re.find(line, 4), std::nullopt);
    EXPECT_FALSE(re.is_match(std::string(30'000, 'a')));
    // Text before the starting offset still counts for anchors; a match may start at any byte.
    const Regex anchored = compiled("\\b" + repeated("(a)", groups));
    // The byte before the offset decides: a space makes offset 1 a word boundary, the "b" on the
    // next line does not.
    EXPECT_EQ(anchored.find(" " + std::string(groups + 5, 'a'), 1), (Span{1, 1 + groups}));
    EXPECT_EQ(anchored.find("b" + std::string(groups + 5, 'a'), 1), std::nullopt);
  }
  // A pattern that may match the empty text matches at the end too.
  EXPECT_EQ(compiled(repeated("(a?)", 300)).find("bb", 2), (Span{2, 2}));
}

TEST(Regex, LimitsASearchKindMaySet) {
  EXPECT_EQ(Regex::compile(nested_groups(5), {.max_group_nesting = 4}).error(), "groups nest deeper than 4 levels");
  EXPECT_TRUE(Regex::compile(nested_groups(4), {.max_group_nesting = 4}).ok());
  // The same pattern fails with 1 MiB and compiles with 32 MiB, so the option really reaches the
  // compiler.
  EXPECT_FALSE(Regex::compile("\\w{100}", {.max_memory_bytes = 1 << 20}).ok());
  EXPECT_TRUE(Regex::compile("\\w{100}", {.max_memory_bytes = 32 << 20}).ok());
  // Escaped parentheses, \Q..\E texts and classes are no groups.
  for (const char* flat : {"\\(\\(\\(", "\\Q(((\\E", "[(][^(][](][[:alpha:](]"}) {
    EXPECT_EQ(qv::text::group_nesting_depth(flat), 0u) << flat;
  }
  // Depth counts open groups, not all groups: "(d)" lies three deep although there are four
  // groups, and the parenthesis in the class adds nothing.
  EXPECT_EQ(qv::text::group_nesting_depth("(a(b)(c(d)))[(]"), 3u);
}

TEST(Regex, CopiesAreIndependentMatchers) {
  Regex original = compiled("(?<n>\\d+)", {.case_insensitive = true});
  std::vector<Regex> per_thread(4, original);
  std::vector<size_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) {
    // Each thread searches with its own copy and writes only its own element of counts, so no lock
    // is needed; the elements are read after the joins.
    threads.emplace_back([&, t] { counts[t] = per_thread[t].find_all("1 22 333 4444").size(); });
  }
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, 4u);
  EXPECT_EQ(per_thread[0].pattern(), "(?<n>\\d+)");
  EXPECT_EQ(per_thread[0].group_index("n"), 1u);
  EXPECT_TRUE(per_thread[0].options().case_insensitive);
}

TEST(RegexProgramSharing, ThreadsKeepTheirProgramsOnlyWhileSharingIsOn) {
  {
    const Regex unshared = compiled("(\\d+) ms");
    const Regex copy = unshared;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
    EXPECT_EQ(kept_program_count(), 0u);
  }
  // Held in an optional so that the outer scope can be ended by reset() in the middle of the test.
  std::optional<RegexProgramSharing> outer(std::in_place);
  {
    const RegexProgramSharing inner;
    const Regex first = compiled("(\\d+) ms");
    const std::vector<Regex> copies(3, first);
    const Regex other = compiled("(?m)(\\d+) ms");
    EXPECT_EQ(kept_program_count(), 2u);  // one per pattern for this thread, whatever the copies
    std::thread([&] {
      const Regex copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
      EXPECT_TRUE(copy.is_match("12 ms"));
    }).join();
    EXPECT_EQ(kept_program_count(), 2u);  // the other thread's program went with the thread
    std::thread([&] {
      const Regex copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
      // Copying in a new thread is enough to make a program for it, before any search: the two of
      // the main thread plus this one.
      EXPECT_EQ(kept_program_count(), 3u);
    }).join();
  }
  // Same pattern as `first`, whose program this thread still keeps, so the count below stays at 2.
  const Regex later = compiled("(\\d+) ms");
  EXPECT_EQ(kept_program_count(), 2u);  // an inner scope's end changes nothing while another is open
  outer.reset();
  EXPECT_EQ(kept_program_count(), 0u);
  EXPECT_TRUE(later.is_match("3 ms"));  // a program given back stays with the matchers that hold it
}

TEST(RegexProgramSharing, ProgramsAreSharedOnlyBetweenCopiesOfTheSameCompiledForm) {
  const RegexProgramSharing sharing;
  const Regex sensitive = compiled("error");
  const Regex folding = compiled("error", {.case_insensitive = true});
  const Regex tight = compiled("error", {.max_memory_bytes = std::int64_t{1} << 20});
  EXPECT_FALSE(sensitive.is_match("ERROR"));
  EXPECT_TRUE(folding.is_match("ERROR"));
  EXPECT_TRUE(Regex(folding).is_match("ERROR"));
  EXPECT_FALSE(Regex(sensitive).is_match("ERROR"));
  // Case folding and the memory limit both belong to the identity of a program, so one pattern
  // with three sets of options gives three. The copies made above add none.
  EXPECT_EQ(kept_program_count(), 3u);
  EXPECT_EQ(tight.pattern(), "error");
}

TEST(RegexProgramSharing, AThreadKeepsItsLatestProgramsOnly) {
  const RegexProgramSharing sharing;
  // Each matcher is a temporary destroyed at once, so what is counted afterwards is held by the
  // thread's store alone. Of the 40 programs it keeps 32.
  for (int i = 0; i < 40; ++i) compiled("worker=" + std::to_string(i));
  EXPECT_EQ(kept_program_count(), 32u);
  const Regex again = compiled("worker=39");
  EXPECT_EQ(kept_program_count(), 32u);
  EXPECT_TRUE(again.is_match("worker=39"));
}

}  // namespace
