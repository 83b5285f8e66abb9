/*
 * Compares a scan that reads a file in blocks with a simple reference that splits the same content
 * at line feeds and matches each line alone. The scan hands blocks to a consumer in file order,
 * and their first lines and line counts must join up without gaps. Matches leave the scan as plain
 * lines, through a collector, or through a refine step, and the tests vary this along with block
 * size, matching engine and line-end rule. Further tests cover skipped blocks, the thread budget,
 * byte order marks and scans that end early.
 */
#include "line_search/line_scanner.h"

#include "line_search/builtin_matcher.h"
#include "line_search/literal_matcher.h"
#include "line_search/pcre2_matcher.h"
#include "runtime/thread_budget.h"
#include "support/scoped.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qv::line_search {

// GoogleTest finds this printer by argument-dependent lookup, which doesn't look into unnamed
// namespaces, so it has to stay outside the one below. PrintToString escapes carriage returns and
// other unprintable bytes, which would otherwise be lost in a failure message.
void PrintTo(const MatchedLine& m, std::ostream* os) { *os << m.number << ":" << ::testing::PrintToString(m.text); }

namespace {

using qv::testing::ScopedTempDir;
using qv::testing::write_file;

// Flattened outcome of one scan. line_count is summed from the blocks, which makes it an
// independent check on next_line in the summary.
struct Found {
  std::vector<MatchedLine> lines;
  std::uint64_t line_count = 0;
  ScanSummary summary;
};

// Runs scan_file and joins its blocks into one list, checking on the way that each block starts at
// the line where the one before it ended. Match numbers are kept as delivered, since they already
// count from the start of the file. The consumer returns true throughout and so never stops the
// scan. On failure the lines gathered so far are dropped and only the error is returned.
qv::Result<Found> scan(const std::filesystem::path& path, const LineMatcher& matcher, const ScanOptions& options) {
  Found found;
  std::uint64_t expected_first = 0;
  auto summary = scan_file(path.string(), matcher, options, [&](LineBlock&& block) {
    EXPECT_EQ(block.first_line, expected_first);
    expected_first += block.line_count;
    found.line_count += block.line_count;
    for (auto& m : block.matches) found.lines.push_back(std::move(m));
    return true;
  });
  if (!summary.ok()) return std::move(summary).take_error();
  found.summary = *summary;
  return found;
}

// The definition the scanner must agree with: every line on its own.
std::vector<MatchedLine> line_by_line(std::string_view content, LineMatcher& matcher, LineText rule) {
  std::vector<MatchedLine> out;
  std::uint64_t number = 0;
  // Looping on remaining content means a final line feed doesn't open one more empty line: "\n" is
  // one empty line, and an empty file has no lines.
  while (!content.empty()) {
    const std::size_t feed = content.find('\n');
    std::string_view line = content.substr(0, feed);
    // The last line may have no feed, and then the rest must be set to empty: npos + 1 wraps to 0,
    // so substr would return the same text and the loop would never end.
    content = feed == std::string_view::npos ? std::string_view{} : content.substr(feed + 1);
    // The whole run of trailing carriage returns goes, so "foo\r\r" becomes "foo". Under the other
    // rule they stay in the line, both for matching and in the reported text.
    if (rule == LineText::kWithoutLineBreaks) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    }
    if (*matcher.line_matches(line)) out.push_back({number, std::string(line)});
    ++number;
  }
  return out;
}

// Only a pointer to the cancel flag is passed on, so the flag must outlive the scan.
ScanOptions options(std::size_t block_bytes, LineText rule = LineText::kWithoutLineFeed, bool byte_order_mark = false,
                    const std::atomic<bool>* cancel = nullptr) {
  ScanOptions o;
  o.block_bytes = block_bytes;
  o.line_text = rule;
  o.decode_byte_order_mark = byte_order_mark;
  o.cancel = cancel;
  return o;
}

using MatcherFactory = std::function<qv::Result<std::unique_ptr<LineMatcher>>(std::string_view)>;

TEST(LineScanner, AgreesWithLineByLineMatchingForEveryBlockSize) {
  const std::vector<std::string> contents = {
      "",
      "\n",
      "foo\nbar\n\nfoo bar\nbaz",
      "afoo\r\nfoo\r\r\nx\rfoo\r\nbar foo\n",
      "o\nb\no \n b\nfoo\n\n\nxfoo\n" + std::string(300, 'a') + "foo\n" + std::string(50, 'b'),
      "ab\nb\n\nab\nb",
      "Foo\r\nfOO bar\n\u212Aey\nkEY\n\u0130d \u03A3\u0391\u03A3\n\u00C9CHEC\nfoo",
      // Lines longer than a block's read past its range.
      "foo " + std::string(3000, 'a') + "\r\nfoo\n" + std::string(1500, 'b') + " foo",
  };
  // Anchors have to hold at the edges of a line even where the line sits in the middle of a block.
  // As \s also matches a line feed, o\s+b would join the two lines of "o\nb" if the search ran
  // over them as one text.
  const std::vector<std::string> builtin_patterns = {"foo",   "^foo",      "foo$", "o\\s+b", "",       "x*",  "(?s).",
                                                     "[^a]+", "\\bfoo\\b", "^$",   "\\Abar", "o\\r?$", "b\\z"};
  // Lookarounds must not see past the line either. In "o\nb" the second line starts with b and has
  // nothing before it, so (?<![\s])b matches there, although the file has a line feed in front.
  const std::vector<std::string> pcre2_patterns = {"foo",         "^foo",          "foo$",  "o\\s+b", "(?<=a)b",
                                                   "(?<![\\s])b", "o(?!\\s)",      "\\Aab", "b\\Z",   "^$",
                                                   "(?-m)^b",     "(?<![\\s])foo", "\\Afoo"};
  // Folding can change the length of text: the Kelvin sign U+212A takes three bytes in UTF-8 and
  // folds to a one-byte k. The literal with a line feed inside can't occur within any single line.
  const std::vector<std::string> literals = {
      "foo", "FOO", "o\nb", "", "o\r", "b", "key", "i\u0307d", "\u03C3\u03B1\u03C2", "\u00E9chec", "\u212A"};
  const auto literal = [](LetterCase letter_case) -> MatcherFactory {
    return [letter_case](std::string_view text) -> qv::Result<std::unique_ptr<LineMatcher>> {
      return make_literal_matcher(text, letter_case);
    };
  };
  const std::vector<std::pair<std::vector<std::string>, MatcherFactory>> engines = {
      {builtin_patterns, [](std::string_view p) { return make_builtin_matcher(p); }},
      {pcre2_patterns, [](std::string_view p) { return make_pcre2_matcher(p); }},
      {literals, literal(LetterCase::kExact)},
      {literals, literal(LetterCase::kFolded)},
  };
  ScopedTempDir dir;
  for (const auto& content : contents) {
    write_file(dir / "log", content);
    for (const auto& [patterns, make] : engines) {
      for (const auto& pattern : patterns) {
        auto matcher = make(pattern);
        ASSERT_TRUE(matcher.ok()) << pattern << ": " << matcher.error();
        for (const LineText rule : {LineText::kWithoutLineFeed, LineText::kWithoutLineBreaks}) {
          // Computed once for each line rule, outside the loop over block sizes, because the size
          // of a block must not affect what is found.
          const auto expected = line_by_line(content, **matcher, rule);
          // Sizes 1, 3 and 7 are shorter than many of the lines, so lines cross block ends and
          // must still be reported exactly once. The largest size holds each content whole.
          for (const std::size_t block_bytes : {1, 3, 7, 64, 1 << 20}) {
            SCOPED_TRACE(::testing::PrintToString(content) + " /" + pattern + "/ block " + std::to_string(block_bytes) +
                         (rule == LineText::kWithoutLineFeed ? " grep" : " source"));
            auto found = scan(dir / "log", **matcher, options(block_bytes, rule));
            ASSERT_TRUE(found.ok()) << found.error();
            EXPECT_EQ(found->lines, expected);
            EXPECT_EQ(found->summary.end, ScanEnd::kComplete);
            // Line numbers start at 0, so after a complete scan the next line equals the number of
            // lines seen.
            EXPECT_EQ(found->summary.next_line, found->line_count);
          }
        }
      }
    }
  }
}

// Keeps the matched lines as the block's result; answers candidate lines with `confirm` when given.
class CopyingCollector final : public LineCollector {
 public:
  // Owns the matcher it is given; null makes a collector that leaves candidates undecided.
  explicit CopyingCollector(std::unique_ptr<LineMatcher> confirming) : confirming_(std::move(confirming)) {}
  std::optional<bool> confirm(std::string_view line) override {
    // An empty optional passes the decision back to the scan, while true or false settles the
    // line.
    if (!confirming_) return std::nullopt;
    ++confirmed;
    return *confirming_->line_matches(line);
  }
  void take_line(std::uint64_t number, std::string_view text) override {
    lines_.push_back({number, std::string(text)});
  }
  // The exchange hands over the gathered lines and leaves an empty list, so a collector used for
  // another block doesn't report the same lines twice.
  std::any finish_block() override { return std::exchange(lines_, {}); }

  // Shared by all instances, because the scan creates collectors through a factory and the test
  // never holds one itself. It is atomic so that collectors on different threads can add to it.
  inline static std::atomic<int> confirmed = 0;

 private:
  std::unique_ptr<LineMatcher> confirming_;
  std::vector<MatchedLine> lines_;
};

// Collectors see the lines a plain scan reports, whether they confirm candidates themselves or not.
TEST(LineScanner, CollectorsTakeWhatTheScanFindsAndMayConfirmCandidates) {
  const std::vector<std::string> contents = {"foo\nbar\n\nfoo bar\nbaz", "afoo\r\nfoo\r\r\nx\rfoo\r\nbar foo\n",
                                             "o\nb\no \n b\nfoo\n\n\nxfoo\n" + std::string(300, 'a') + "foo\n"};
  ScopedTempDir dir;
  for (const auto& content : contents) {
    write_file(dir / "log", content);
    for (const std::string pattern : {"foo", "^foo", "o\\s+b", "o\\r?$", "x*"}) {
      auto matcher = make_builtin_matcher(pattern);
      ASSERT_TRUE(matcher.ok());
      for (const bool confirming : {false, true}) {
        for (const LineText rule : {LineText::kWithoutLineFeed, LineText::kWithoutLineBreaks}) {
          SCOPED_TRACE(::testing::PrintToString(content) + " /" + pattern + "/" + (confirming ? " confirming" : ""));
          ScanOptions o = options(7, rule);
          o.collector = [&]() -> std::unique_ptr<LineCollector> {
            // Each confirming collector gets its own fork, so it doesn't share a matcher with the
            // scan or with another collector.
            return std::make_unique<CopyingCollector>(confirming ? (*matcher)->fork() : nullptr);
          };
          std::vector<MatchedLine> collected;
          auto summary = scan_file((dir / "log").string(), **matcher, o, [&](LineBlock&& block) {
            // With a collector in place the block's matches stay empty, and what finish_block
            // returned arrives in refined.
            EXPECT_TRUE(block.matches.empty());
            for (auto& line : std::any_cast<std::vector<MatchedLine>>(block.refined)) {
              collected.push_back({line.number + block.first_line, std::move(line.text)});
            }
            return true;
          });
          ASSERT_TRUE(summary.ok()) << summary.error();
          EXPECT_EQ(collected, line_by_line(content, **matcher, rule));
        }
      }
    }
  }
  // The literal every match of "foo" holds makes candidates, which the collector decided.
  EXPECT_GT(CopyingCollector::confirmed.load(), 0);
}

// Counts the matched lines without their numbers, which lets the search count lines in bulk.
class CountingCollector final : public LineCollector {
 public:
  void take_line(std::uint64_t, std::string_view) override { ++count_; }
  bool wants_line_numbers() const override { return false; }
  // std::exchange returns the type of count_, not that of the literal 0, so the result holds a
  // std::uint64_t. The consumer's any_cast must name exactly that type or it throws.
  std::any finish_block() override { return std::exchange(count_, 0); }

 private:
  std::uint64_t count_ = 0;
};

// Counting in bulk keeps every block's line count, across windows and long lines that cross
// blocks, and counts the lines a plain scan finds.
TEST(LineScanner, CollectorsWithoutLineNumbersCountTheSameLines) {
  std::string windows;
  for (int i = 0; i < 40000; ++i) windows += (i % 3 == 0 ? "hit " : "line ") + std::to_string(i) + "\n";
  const std::vector<std::string> contents = {
      "foo\nbar\n\nfoo bar\nbaz", "afoo\r\nfoo\r\r\nx\rfoo\r\nbar foo\n",
      "foo\n" + std::string(20000, 'a') + " foo\n" + std::string(9000, 'b') + "\nfoo", windows};
  ScopedTempDir dir;
  for (const auto& content : contents) {
    write_file(dir / "log", content);
    for (const std::string pattern : {"foo", "hit", "o\\s+b", "^hit \\d+$"}) {
      auto matcher = make_builtin_matcher(pattern);
      ASSERT_TRUE(matcher.ok());
      // At 4,096 bytes the line with 20,000 letters spans several whole blocks, and its line feed
      // must still be counted once.
      for (const std::size_t block_bytes : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(content.substr(0, 40) + " /" + pattern + "/ block " + std::to_string(block_bytes));
        // The plain scan serves as the reference here for the number of matches and the number of
        // lines.
        auto plain = scan(dir / "log", **matcher, options(block_bytes));
        ASSERT_TRUE(plain.ok());
        ScanOptions o = options(block_bytes);
        o.collector = [] { return std::make_unique<CountingCollector>(); };
        std::uint64_t counted = 0;
        std::uint64_t lines = 0;
        auto summary = scan_file((dir / "log").string(), **matcher, o, [&](LineBlock&& block) {
          EXPECT_EQ(block.first_line, lines);
          lines += block.line_count;
          counted += std::any_cast<std::uint64_t>(block.refined);
          return true;
        });
        ASSERT_TRUE(summary.ok()) << summary.error();
        EXPECT_EQ(counted, plain->lines.size());
        EXPECT_EQ(lines, plain->line_count);
        EXPECT_EQ(summary->next_line, plain->line_count);
      }
    }
  }
}

TEST(LineScanner, LongFilesAcrossManyWindowsAndBlocks) {
  std::string content;
  // Hits fall on multiples of 997, from 0 to 39,880, so there are 41. They lie roughly 10,000
  // bytes apart, which leaves many of the 4,096-byte blocks without one.
  for (int i = 0; i < 40000; ++i) content += (i % 997 == 0 ? "hit " : "line ") + std::to_string(i) + "\n";
  ScopedTempDir dir;
  write_file(dir / "log", content);
  auto matcher = make_builtin_matcher("^hit \\d+$");
  ASSERT_TRUE(matcher.ok());
  const auto expected = line_by_line(content, **matcher, LineText::kWithoutLineFeed);
  for (const std::size_t block_bytes : {std::size_t{4096}, std::size_t{1} << 20}) {
    auto found = scan(dir / "log", **matcher, options(block_bytes));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->lines, expected);
    EXPECT_EQ(found->line_count, 40000u);
  }
}

// Blocks turned down are neither searched nor delivered; those searched keep their index and find
// what a whole scan finds in them.
TEST(LineScanner, SearchesOnlyTheWantedBlocks) {
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "line " + std::to_string(i) + (i % 10 == 0 ? " hit\n" : "\n");
  ScopedTempDir dir;
  write_file(dir / "log", content);
  auto matcher = make_builtin_matcher("hit");
  ASSERT_TRUE(matcher.ok());
  ScanOptions whole = options(1024);
  std::map<std::uint64_t, std::vector<MatchedLine>> by_block;
  ASSERT_TRUE(scan_file((dir / "log").string(), **matcher, whole, [&](LineBlock&& block) {
                by_block[block.index] = block.matches;
                return true;
              }).ok());
  // The content is close to 19,700 bytes, so blocks of 1,024 come to well over ten. With only a
  // few, choosing one in three would prove little.
  ASSERT_GT(by_block.size(), 10u);

  ScanOptions some = whole;
  // Takes blocks 1, 4, 7 and so on. Block 0 is left out, so line numbers already differ from those
  // of the whole scan at the first block delivered.
  some.wanted_block = [](std::uint64_t index) { return index % 3 == 1; };
  std::vector<std::uint64_t> delivered;
  ASSERT_TRUE(scan_file((dir / "log").string(), **matcher, some, [&](LineBlock&& block) {
                delivered.push_back(block.index);
                // Numbered from the blocks searched only: compare the texts.
                std::vector<std::string> texts;
                std::vector<std::string> whole_texts;
                for (const MatchedLine& line : block.matches) texts.push_back(line.text);
                for (const MatchedLine& line : by_block[block.index]) whole_texts.push_back(line.text);
                EXPECT_EQ(texts, whole_texts) << block.index;
                return true;
              }).ok());
  std::vector<std::uint64_t> expected;
  // The map is ordered by index, so the comparison below checks the order of delivery as well as
  // the choice of blocks.
  for (const auto& [index, lines] : by_block) {
    if (index % 3 == 1) expected.push_back(index);
  }
  EXPECT_EQ(delivered, expected);
}
// -threads=1: the whole scan runs on the calling thread, however many blocks there are.
TEST(LineScanner, AThreadBudgetOfOneScansOnTheCallingThreadOnly) {
  std::string content;
  for (int i = 0; i < 40000; ++i) content += (i % 7 == 0 ? "hit " : "line ") + std::to_string(i) + "\n";
  ScopedTempDir dir;
  write_file(dir / "log", content);
  auto matcher = make_builtin_matcher("hit");
  ASSERT_TRUE(matcher.ok());
  std::mutex mutex;
  std::set<std::thread::id> workers;
  ScanOptions o = options(4096);
  // Recording the thread inside refine shows where block work runs. The lock is there because the
  // test can't assume a single caller; that is what it sets out to show.
  o.refine = [&](std::vector<MatchedLine>&& lines) -> std::any {
    const std::lock_guard lock(mutex);
    workers.insert(std::this_thread::get_id());
    return std::move(lines);
  };
  // The budget is state shared with other tests, so it is put back to 0 straight after the scan,
  // before a failed assertion can leave the test early with the limit still set.
  qv::runtime::thread_budget::set(1);
  auto summary = scan_file((dir / "log").string(), **matcher, o, [](LineBlock&&) { return true; });
  qv::runtime::thread_budget::set(0);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->next_line, 40000u);
  // Requires exactly the calling thread; an empty set would fail too, so this also shows that
  // refine ran.
  EXPECT_EQ(workers, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(LineScanner, ByteOrderMarks) {
  ScopedTempDir dir;
  auto matcher = make_builtin_matcher("^h.llo");
  ASSERT_TRUE(matcher.ok());
  // Five bytes can't hold the three-byte UTF-8 mark together with the first line, so mark and line
  // don't fit in one block's size.
  const ScanOptions sniffing = options(5, LineText::kWithoutLineFeed, true);

  write_file(dir / "utf8", "\xEF\xBB\xBFhello\nhallo");
  auto found = scan(dir / "utf8", **matcher, sniffing);
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(found->lines, ::testing::ElementsAre(MatchedLine{0, "hello"}, MatchedLine{1, "hallo"}));

  // "x\r\n", "héllo \U0001F600", then an unpaired surrogate and a dangling byte.
  const std::string le("\xFF\xFEx\0\r\0\n\0h\0\xE9\0l\0l\0o\0 \0\x3D\xD8\x00\xDE\n\0h\0i\0\x00\xD8z", 33);
  write_file(dir / "utf16le", le);
  found = scan(dir / "utf16le", **matcher, sniffing);
  ASSERT_TRUE(found.ok());
  // Matched lines are reported as UTF-8, and the dot in the pattern takes the two-byte é as one
  // character. The line is number 1 because x comes first.
  EXPECT_THAT(found->lines, ::testing::ElementsAre(MatchedLine{1, "h\xC3\xA9llo \xF0\x9F\x98\x80"}));
  EXPECT_EQ(found->line_count, 3u);
  // An empty pattern matches each line, which brings out the decoded text of all three.
  auto any = make_builtin_matcher("");
  found = scan(dir / "utf16le", **any, sniffing);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->lines.size(), 3u);
  // The carriage return stays because this line rule removes only the line feed.
  EXPECT_EQ(found->lines[0].text, "x\r");
  // One replacement character stands for the unpaired surrogate, the other for the single byte
  // left at the end.
  EXPECT_EQ(found->lines[2].text, "hi\xEF\xBF\xBD\xEF\xBF\xBD");

  // The length is given because the text holds zero bytes, and a plain C string would end at the
  // first one, right after the mark. Two mark bytes and five two-byte letters make 12.
  const std::string be("\xFE\xFF\0h\0e\0l\0l\0o", 12);
  write_file(dir / "utf16be", be);
  found = scan(dir / "utf16be", **matcher, sniffing);
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(found->lines, ::testing::ElementsAre(MatchedLine{0, "hello"}));

  // Without sniffing the mark is part of the first line.
  found = scan(dir / "utf8", **matcher, {});
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(found->lines, ::testing::ElementsAre(MatchedLine{1, "hallo"}));
}

TEST(LineScanner, EndsOnInvalidUtf8ForTextSourceLines) {
  ScopedTempDir dir;
  std::string content;
  for (int i = 0; i < 100; ++i) content += "line\n";
  content += "bad \xFF\n";
  for (int i = 0; i < 100; ++i) content += "line\n";
  write_file(dir / "log", content);
  auto matcher = make_builtin_matcher("line");
  auto found = scan(dir / "log", **matcher, options(64, LineText::kWithoutLineBreaks));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->summary.end, ScanEnd::kInvalidUtf8);
  // The line with the bad byte is number 100. The scan may end at that line or earlier in the
  // file, so the check sets an upper bound and not an exact number.
  EXPECT_LE(found->summary.next_line, 100u);
  // All lines before the bad one match, so the number of matches must equal the number of lines
  // passed.
  EXPECT_EQ(found->lines.size(), found->summary.next_line);

  // The grep view searches the raw bytes.
  auto bad = make_builtin_matcher("bad");
  found = scan(dir / "log", **bad, options(64));
  ASSERT_TRUE(found.ok());
  EXPECT_THAT(found->lines, ::testing::ElementsAre(MatchedLine{100, "bad \xFF"}));
}

TEST(LineScanner, CancelAndConsumerStop) {
  ScopedTempDir dir;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "line\n";
  write_file(dir / "log", content);
  auto matcher = make_pcre2_matcher("line");
  // Set before the scan begins, so no matched line may be delivered at all.
  std::atomic<bool> cancel = true;
  auto found = scan(dir / "log", **matcher, options(64, LineText::kWithoutLineFeed, false, &cancel));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->summary.end, ScanEnd::kCancelled);
  EXPECT_TRUE(found->lines.empty());

  std::uint64_t seen = 0;
  // Blocks of 64 bytes hold about 13 of these five-byte lines, so several arrive before the total
  // reaches 100. The block that reaches it still counts as consumed, which is why next_line equals
  // seen and may exceed 100.
  auto summary = scan_file((dir / "log").string(), **matcher, options(64), [&](LineBlock&& block) {
    seen += block.line_count;
    return seen < 100;
  });
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->end, ScanEnd::kStopped);
  EXPECT_EQ(summary->next_line, seen);
  EXPECT_GE(seen, 100u);
}

TEST(LineScanner, Errors) {
  ScopedTempDir dir;
  auto matcher = make_builtin_matcher("x");
  auto found = scan(dir / "missing", **matcher, {});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "No such file or directory (os error 2)");

  // A backtracking pattern gives up on the line instead of hanging the search.
  write_file(dir / "log", "ok\n" + std::string(40, 'a') + "b\n");
  auto backtracking = make_pcre2_matcher("(a+)+$", {.match_limit = 100000});
  ASSERT_TRUE(backtracking.ok());
  found = scan(dir / "log", **backtracking, {});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "match limit exceeded on line 2");

  // Offset 3 is the end of the pattern, where the closing parenthesis was still expected.
  EXPECT_EQ(make_pcre2_matcher("(ab").error(), "missing closing parenthesis at offset 3");
  // Deep nesting and huge patterns are refused before they cost memory.
  EXPECT_EQ(make_pcre2_matcher(std::string(100'000, '(') + "a" + std::string(100'000, ')')).error(),
            "parentheses are too deeply nested at offset 251");
  EXPECT_EQ(make_pcre2_matcher("(?i)" + std::string(2'000'000, 'x')).error(),
            "pattern string is longer than the limit set by the application at offset 0");
  // Only the first 31 characters, the length of the expected text, are compared, so the rest of
  // the message is free to vary.
  EXPECT_EQ(make_pcre2_matcher(std::string(100'000, 'x')).error().substr(0, 31), "regular expression is too large");
  EXPECT_FALSE(make_builtin_matcher("(ab").ok());
}

}  // namespace
}  // namespace qv::line_search
