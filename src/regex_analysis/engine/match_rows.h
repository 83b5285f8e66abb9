#pragma once
// How a matching text becomes a result row, and the parallel evaluation of many texts with one
// compiled matcher per worker thread.
#include "line_search/line_scanner.h"
#include "regex_analysis/engine/row_source.h"
#include "regex_analysis/engine/run_stats.h"
#include "regex_analysis/model/capture_helpers.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/spill_store.h"
#include "text/regex.h"

#include <any>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::executor {

// The literals one of which every match of a pattern starts with, when its text shows them: the
// places that hold one are tried anchored, so the engine neither scans the text before them nor,
// for the groups, takes the three passes of its search where one anchored pass does. Whether an
// alternative whose rest is a fixed run of bytes matches is told from those bytes alone.
class MatchStarts {
 public:
  explicit MatchStarts(const text::Regex& regex);
  // Whether `regex` (the pattern these were read from, or a copy of it) matches in `text`.
  bool matches(const text::Regex& regex, std::string_view text) const;
  // The first match of `regex` in `text` with its groups: the first place that matches anchored
  // is where the first match starts.
  bool first_captures(const text::Regex& regex, std::string_view text, text::Captures& caps) const;

 private:
  static constexpr std::size_t kMostPrefixes = 8;
  std::vector<std::string> prefixes_;
  // Per prefix, the byte sets of the rest of its alternative when that is fixed.
  std::vector<std::optional<std::vector<std::bitset<256>>>> fixed_rests_;
};

// The row of `text` when `regex` matches it (first match from offset 0): captures by group number
// with entry 0 empty and unmatched groups empty, scoped captures the named groups that captured a
// non-empty text. None when there is no match. Its block from `regions` when they have room.
std::optional<model::ResultLine> row_from_match(const text::Regex& regex, const MatchStarts& starts,
                                                const capture_helpers::CaptureSchema& schema, LineNumber line_number,
                                                std::string_view text, BlockRegions* regions = nullptr);

// The same for a parent row's display text; the row shares that text with the parent row.
std::optional<model::ResultLine> row_from_parent_match(const text::Regex& regex, const MatchStarts& starts,
                                                       const capture_helpers::CaptureSchema& schema,
                                                       const model::ResultLine& parent,
                                                       BlockRegions* regions = nullptr);

// What the line searcher reports of a line, and so how its row is made.
enum class ReportedText {
  // The text a row shows, which the searcher's matcher tested with `regex` itself (same pattern
  // and options): the pass that confirms a candidate line also reads its groups.
  kConfirmedAsIs,
  // Raw bytes, first made what a row shows (invalid UTF-8 replaced, trailing line feeds then
  // carriage returns removed), then matched again for the groups.
  kLossyTrimmed,
};

// The line-searcher collectors (ScanOptions::collector) that make rows of the reported lines on
// the worker threads, each with its own copy of `regex` (none: rows without captures).
std::function<std::unique_ptr<line_search::LineCollector>()> reported_row_collector(
    const text::Regex* regex, const capture_helpers::CaptureSchema& schema, ReportedText text);

// The rows that reported_row_collector made of a block, numbered from the file's first line.
std::vector<model::ResultLine> take_reported_rows(line_search::LineBlock& block);

// The text the pages show of a line: the line itself, or its cut form (made in `cut`) when it is
// longer than their cap.
std::string_view page_text(std::string_view line, std::string& cut);

// Streams the lines of the file at `path` that `matcher` matches to `consume` in file order, each
// as the text sources show it (no line breaks, valid UTF-8), made into records on the worker
// threads by their own `collector`. The scan may end early (the cancel flag, a line that is not
// UTF-8, a read problem): the lines after the last block consumed are then for the caller to take
// from the text source, which gives the exact answer.
void scan_lines_as_sources_show(const std::string& path, std::uint64_t indexed_bytes,
                                const line_search::LineMatcher& matcher,
                                const std::function<std::unique_ptr<line_search::LineCollector>()>& collector,
                                const CancelFlag& cancel, const line_search::BlockConsumer& consume);

// Where a search's rows go once there are more than `threshold` of them: the node's spill files.
struct SpillTarget {
  std::filesystem::path rows_path;
  std::filesystem::path index_path;
  std::size_t threshold = 0;
};

class ResultSteps;

// Where a search's rows go: through the node's result steps when it has any, then into memory or
// to its spill files.
struct RowDestination {
  std::optional<SpillTarget> spill;
  ResultSteps* steps = nullptr;
  // The most rows the search can find, 0 when not known (the searches set it from their source).
  std::size_t most_found_rows = 0;
};

// The same destination for a search that finds at most `rows` rows.
RowDestination finding_at_most(const RowDestination& out, std::size_t rows);

// The search's rows, handed over piece by piece (a block or a chunk), moved into the one list
// that becomes the node's. Where the search can tell how many rows it may find at most and the
// steps keep one result row per found row, a list that many rows come into is made that large
// once: only the pages its rows reach are ever touched, and no row is moved a second time to
// join pieces or to grow the list. Found rows become result rows through the destination's steps piece by piece. With a
// spill target, once the result rows outnumber its threshold every piece goes to the spill files
// as it comes and is let go, so memory stays bounded whatever the number of rows. Spill files that
// cannot be created leave the rows in memory; a write failing after rows left memory is an error.
class RowPieces {
 public:
  RowPieces() = default;
  explicit RowPieces(const RowDestination& out);

  // The rows are moved from. Errors: "Spill write failed: {}" with the spill store's text.
  Status add(std::span<model::ResultLine> found);
  // The found rows so far (before the steps).
  std::size_t size() const { return found_; }
  // The result rows, or the handle of the spill files they went to.
  Result<SearchRows> take(bool cancelled);

 private:
  Status keep(std::span<model::ResultLine> rows);
  // Room for `more` kept rows, the whole bound at once when a large list is under way.
  void make_room(std::size_t more);

  std::vector<model::ResultLine> kept_rows_;
  std::size_t most_kept_ = 0;
  std::size_t found_ = 0;
  std::size_t kept_ = 0;
  std::optional<SpillTarget> spill_;
  ResultSteps* steps_ = nullptr;
  std::optional<disk_results::ResultsWriter> writer_;
};

// What evaluating one text gave: its row when it matched, and the matcher calls it took.
struct TextOutcome {
  std::optional<model::ResultLine> row;
  std::uint32_t regex_ops = 1;
};

// What a thread makes rows with: its patterns, and where its rows' blocks come from (null: the
// allocator).
struct RowMaker {
  const std::vector<const text::Regex*>& regexes;
  BlockRegions* regions = nullptr;
};

using TextEvaluator = std::function<TextOutcome(std::size_t, const RowMaker&)>;

// The evaluation of a search's texts, many at a time: each worker thread has its own copies of the
// patterns (RE2 objects do not scale when shared) and its own regions for the blocks of the rows
// it makes, both kept for the whole search, so that the rows of a search that makes many come
// out of regions as the root scan's do. Items are not evaluated once the cancel flag is set: they
// count as unmatched, and the walk that follows stops at its own check of the flag.
class ParallelRows {
 public:
  ParallelRows(const std::vector<const text::Regex*>& patterns, const CancelFlag& cancel);
  ParallelRows(const ParallelRows&) = delete;
  ParallelRows& operator=(const ParallelRows&) = delete;
  ~ParallelRows();

  // Evaluates items [begin, end) with `evaluate(index, maker)`: in parallel when there are enough
  // items to pay for the copies, else on the calling thread with the shared patterns.
  std::vector<TextOutcome> evaluate(std::size_t begin, std::size_t end, const TextEvaluator& evaluate);
  // The items of [begin, end) that `test(index, maker)` holds true of, in order, found the same way.
  std::vector<std::uint32_t> matching(std::size_t begin, std::size_t end,
                                      const std::function<bool(std::size_t, const RowMaker&)>& test);

 private:
  struct Workers;
  const std::vector<const text::Regex*>& patterns_;
  const CancelFlag& cancel_;
  std::unique_ptr<Workers> workers_;
};

// The texts of a row walk: cap_text(cap, i, n) when the cap stops it before row i of n, and
// progress_text(i, n) before every 1000th row.
struct RowWalkTexts {
  std::function<std::string(std::uint64_t cap, std::size_t i, std::size_t n)> cap_text;
  std::function<std::string(std::size_t i, std::size_t n)> progress_text;
};

// What a walk is given besides its rows and matchers. `cap` 0 means no cap.
struct RowWalkInput {
  RunStats& stats;
  const CancelFlag& cancel;
  const ProgressFn& progress;
  std::uint64_t cap = 0;
  // The rows found go to these files once they outnumber its threshold.
  RowDestination out = {};
};

using RowEvaluator = std::function<TextOutcome(const model::ResultLine&, const RowMaker&)>;

// The walk over rows shared by the searches of a parent's rows and of the source's lines: before
// row i of n, a set cancel flag stops with `cancelled`, a reached cap sends its text and stops,
// and every 1000th row sends its progress text; then the row's outcome counts its matcher calls
// and adds its row. Rows may be evaluated ahead (in parallel batches, or by the line searcher);
// what is kept and counted is as if one by one.
class RowWalk {
 public:
  RowWalk(std::size_t row_count, const RowWalkInput& input, const RowWalkTexts& texts)
      : row_count_(row_count), input_(input), texts_(texts), found_(finding_at_most(input.out, row_count)) {}

  // The rows walked so far, which is the position of the next.
  std::size_t position() const { return next_; }
  // Whether no row is left to walk, or the walk stopped.
  bool finished() const { return stopped_ || next_ >= row_count_; }

  // Walks the next `count` rows, of which those of `found` (in order, numbered by their position
  // in the walk) matched; each of the others took `unmatched_ops` matcher calls.
  void walk_found(std::size_t count, std::vector<TextOutcome>&& found, std::uint32_t unmatched_ops);
  // The same for a walk that keeps positions: the rows at `found` (positions in the walk, in
  // order) matched, and every row took one matcher call.
  void walk_found_positions(std::size_t count, std::span<const std::uint32_t> found);
  // Walks the source's rows next, evaluated ahead in parallel batches (ParallelRows over
  // `patterns`). Errors: the source's reading error.
  Status walk(const RowSource& source, const std::vector<const text::Regex*>& patterns, const RowEvaluator& evaluate);
  // Errors: "Spill write failed: {}".
  SearchOutcome take();

  // Keeps the position of each row found instead of its row (a found row then only marks a find);
  // called before the walk begins. Room for every row is taken at once: only the pages that
  // positions reach are touched, and no list of millions is copied as it grows.
  void keep_positions() { positions_.emplace().reserve(row_count_); }
  // The positions of the rows found, and whether the cancel flag stopped the walk.
  std::vector<std::uint32_t> take_positions() {
    return std::exchange(positions_, std::nullopt).value_or(std::vector<std::uint32_t>{});
  }
  bool cancelled() const { return cancelled_; }

 private:
  // Whether the next row is walked; once not, the walk has stopped.
  bool admit_next();
  std::size_t found_so_far() const { return found_.size() + batch_.size() + (positions_ ? positions_->size() : 0); }
  void count_next(TextOutcome&& outcome);
  // Walks the rows up to position `to`, none of which matched, each taking `ops` matcher calls:
  // checked as one. False when the walk stopped before them.
  bool skip_unmatched(std::size_t to, std::uint32_t ops);
  // Hands the rows counted since the last hand-over to the destination.
  void hand_over();
  // walk_found over `found` finds, the k-th at position `at(k)`, counted with `count(k)`.
  template <typename PositionOf, typename CountFound>
  void walk_finds(std::size_t count, std::size_t found, std::uint32_t unmatched_ops, PositionOf at,
                  CountFound count_found);

  std::size_t row_count_;
  const RowWalkInput& input_;
  const RowWalkTexts& texts_;
  RowPieces found_;
  std::vector<model::ResultLine> batch_;
  std::optional<std::vector<std::uint32_t>> positions_;
  std::size_t next_ = 0;
  bool cancelled_ = false;
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// A walk over all of the source's rows; a spilled source that cannot be read gives no rows.
// Errors: the source's reading error, "Spill write failed: {}".
SearchOutcome walk_rows(const RowSource& source, const std::vector<const text::Regex*>& patterns,
                        const RowEvaluator& evaluate, const RowWalkInput& input, const RowWalkTexts& texts);

}  // namespace qv::regex_analysis::executor
