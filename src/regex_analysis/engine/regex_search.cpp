#include "regex_analysis/engine/regex_search.h"

#include "file_model/backing_file.h"
#include "line_search/builtin_matcher.h"
#include "line_search/line_scanner.h"
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/engine/result_steps.h"
#include "regex_analysis/engine/rg_search.h"
#include "regex_analysis/model/capture_helpers.h"

#include <fmt/format.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <span>

namespace qv::regex_analysis::executor {
namespace {

using capture_helpers::CaptureSchema;

constexpr std::uint64_t kRootChunkLines = 5000;

Result<text::Regex> compile_builtin(const std::string& pattern) {
  auto compiled = text::Regex::compile(pattern);
  if (!compiled.ok()) return errorf("Invalid regex: {}", compiled.error());
  return compiled;
}

// The root scan's walk over 5000-line chunks: progress texts, cancel and cap checks before each
// chunk, and the lines each chunk tests. The lines themselves may be matched ahead of the walk
// (in parallel, from the file); what is kept and counted is as if the chunks ran one by one.
class ChunkWalk {
 public:
  ChunkWalk(std::uint64_t line_count, std::uint64_t cap, const CancelFlag& cancel, const ProgressFn& progress,
            RunStats& stats, const RowDestination& out)
      : line_count_(line_count),
        cap_(cap),
        cancel_(cancel),
        progress_(progress),
        stats_(stats),
        rows_(finding_at_most(out, line_count)) {}

  struct Chunk {
    std::uint64_t start;
    std::uint64_t end;
  };

  // The next chunk after its progress text, or none when the scan ends before it.
  std::optional<Chunk> begin_chunk() {
    if (failure_) return std::nullopt;
    // Read before the end is: a chunk that a cancel cut short may have been the last.
    if (is_cancelled(cancel_)) {
      cancelled_ = true;
      return std::nullopt;
    }
    if (next_ >= line_count_) return std::nullopt;
    if (cap_ != 0 && rows_.size() >= cap_) {
      progress_(fmt::format("Result cap ({}) reached — search stopped early", cap_));
      return std::nullopt;
    }
    const Chunk chunk{next_, std::min(next_ + kRootChunkLines, line_count_)};
    progress_(fmt::format("Searching root file lines {}-{}", chunk.start, chunk.end));
    chunk_start_ = chunk.start;
    next_ = chunk.end;
    return chunk;
  }

  // The chunk's matching rows in line order (moved from), of `lines_read` lines read: each line
  // tested counts one matcher call, and once the cap is reached the rest of the chunk stays untested.
  void finish_chunk(std::span<model::ResultLine> matches, std::uint64_t lines_read) {
    std::uint64_t tested = lines_read;
    if (cap_ != 0 && rows_.size() + matches.size() >= cap_) {
      matches = matches.first(cap_ - rows_.size());
      // The line after the one that reached the cap is counted before the cap stops the chunk.
      const std::uint64_t through = matches.back().line_number().value - chunk_start_ + 1;  // at least one row fits
      tested = std::min(lines_read, through + 1);
    }
    if (Status kept = rows_.add(matches); !kept.ok() && !failure_) failure_ = std::move(kept).error();
    stats_.regex_ops += tested;
  }

  SearchOutcome take() {
    if (failure_) return error(*failure_);
    return rows_.take(cancelled_);
  }

 private:
  std::uint64_t line_count_;
  std::uint64_t cap_;
  const CancelFlag& cancel_;
  const ProgressFn& progress_;
  RunStats& stats_;
  std::uint64_t next_ = 0;
  std::uint64_t chunk_start_ = 0;
  RowPieces rows_;
  bool cancelled_ = false;
  std::optional<std::string> failure_;
};

// Chunks read through the text source, each matched in parallel.
Status walk_source_chunks(ChunkWalk& walk, std::optional<ChunkWalk::Chunk> chunk, file_model::TextBuffer& source,
                          const text::Regex& regex, const CaptureSchema& schema, const CancelFlag& cancel) {
  const std::vector<const text::Regex*> patterns{&regex};
  const MatchStarts starts(regex);
  ParallelRows evaluation(patterns, cancel);
  for (; chunk; chunk = walk.begin_chunk()) {
    QV_TRY_ASSIGN(auto lines, source.get_lines(LineNumber(chunk->start), LineNumber(chunk->end)));
    QV_TRY_STATUS(file_model::require_whole_read(source, chunk->end - chunk->start, lines.size()));
    auto outcomes = evaluation.evaluate(0, lines.size(), [&](std::size_t i, const RowMaker& maker) {
      return TextOutcome{
          row_from_match(*maker.regexes[0], starts, schema, lines[i].line_number, lines[i].text, maker.regions)};
    });
    // A cancel during the chunk left some of its lines untested: keep none of them, so that the
    // rows kept are those of every line up to a point.
    if (is_cancelled(cancel)) continue;
    std::vector<model::ResultLine> matches;
    for (auto& outcome : outcomes) {
      if (outcome.row) matches.push_back(std::move(*outcome.row));
    }
    walk.finish_chunk(matches, lines.size());
  }
  return success();
}

// The built-in scan straight from the file: the line searcher finds the matching lines on all
// cores with the text sources' view of a line, and the chunk walk follows behind. Whatever the
// searcher cannot serve exactly (a line that is not UTF-8, a read problem, a file shorter than its
// index) is left to the text source from the first chunk not yet walked.
SearchOutcome scan_file_directly(const std::string& path, const std::string& pattern, file_model::TextBuffer& source,
                                 RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress,
                                 std::uint64_t cap, const RowDestination& out) {
  QV_TRY_ASSIGN(text::Regex regex, compile_builtin(pattern));
  auto matcher = line_search::make_builtin_matcher(regex);
  if (!matcher.ok()) return errorf("Invalid regex: {}", matcher.error());
  const CaptureSchema schema = CaptureSchema::for_regex(regex);
  const std::uint64_t line_count = source.metadata().lineCount;
  ChunkWalk walk(line_count, cap, cancel, progress, stats, out);
  auto chunk = walk.begin_chunk();
  // Rows found ahead of the walk, block by block; `taken` of the front block are walked already.
  std::deque<std::vector<model::ResultLine>> pending;
  std::size_t taken = 0;
  std::uint64_t covered = 0;
  // A chunk's rows are walked where their block holds them; only those of a chunk that two blocks
  // share are moved together first.
  std::vector<model::ResultLine> shared_chunk;
  const auto walk_covered_chunks = [&] {
    while (chunk && covered >= chunk->end) {
      const auto in_chunk = [end = chunk->end](const model::ResultLine& row) { return row.line_number().value < end; };
      std::span<model::ResultLine> rows;
      std::size_t parts = 0;
      std::size_t blocks_walked = 0;
      std::size_t next_taken = 0;
      shared_chunk.clear();
      for (std::size_t b = 0; b < pending.size(); ++b) {
        const std::size_t from = b == 0 ? taken : 0;
        const std::span<model::ResultLine> rest = std::span<model::ResultLine>(pending[b]).subspan(from);
        const auto part = rest.first(
            static_cast<std::size_t>(std::partition_point(rest.begin(), rest.end(), in_chunk) - rest.begin()));
        if (!part.empty() && parts++ == 0) {
          rows = part;
        } else if (!part.empty()) {
          if (parts == 2) std::move(rows.begin(), rows.end(), std::back_inserter(shared_chunk));
          std::move(part.begin(), part.end(), std::back_inserter(shared_chunk));
          rows = shared_chunk;
        }
        if (part.size() < rest.size()) {
          next_taken = from + part.size();
          break;
        }
        ++blocks_walked;
      }
      walk.finish_chunk(rows, chunk->end - chunk->start);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(blocks_walked));
      taken = next_taken;
      chunk = walk.begin_chunk();
    }
  };
  if (chunk) {
    scan_lines_as_sources_show(path, source.metadata().fileSize, **matcher,
                               reported_row_collector(&regex, schema, ReportedText::kConfirmedAsIs), cancel,
                               [&](line_search::LineBlock&& block) {
                                 pending.push_back(take_reported_rows(block));
                                 covered += block.line_count;
                                 walk_covered_chunks();
                                 return chunk.has_value();
                               });
  }
  QV_TRY_STATUS(walk_source_chunks(walk, chunk, source, regex, schema, cancel));
  return walk.take();
}

}  // namespace

SearchOutcome search_file_buffered(const std::string& pattern, file_model::TextBuffer& source, RunStats& stats,
                                   const CancelFlag& cancel, const ProgressFn& progress, std::uint64_t cap,
                                   const RowDestination& out) {
  QV_TRY_ASSIGN(text::Regex regex, compile_builtin(pattern));
  const CaptureSchema schema = CaptureSchema::for_regex(regex);
  ChunkWalk walk(source.metadata().lineCount, cap, cancel, progress, stats, out);
  QV_TRY_STATUS(walk_source_chunks(walk, walk.begin_chunk(), source, regex, schema, cancel));
  return walk.take();
}

SearchOutcome search_root_file(const std::string& pattern, model::SearchType kind, const RootSearchInput& input) {
  if (is_cancelled(input.cancel)) return SearchRows{{}, true, std::nullopt};
  if (kind == model::SearchType::Pcre2) {
    if (input.file_path && file_model::indexed_lines_on_disk(input.source)) {
      return scan_file_directly(*input.file_path, pattern, input.source, input.stats, input.cancel, input.progress,
                                input.cap, input.out);
    }
    return search_file_buffered(pattern, input.source, input.stats, input.cancel, input.progress, input.cap, input.out);
  }
  const bool pcre2 = kind == model::SearchType::RipGrepPcre2;
  const std::string engine = pcre2 ? "RipGrep+PCRE2" : "RipGrep";
  if (!input.file_path) {
    input.progress(fmt::format("{} unavailable for in-memory source; falling back to regex scan", engine));
    return search_file_buffered(pattern, input.source, input.stats, input.cancel, input.progress, input.cap, input.out);
  }
  input.progress(fmt::format("Searching root file with {}...", engine));
  const RowDestination out = finding_at_most(input.out, input.source.metadata().lineCount);
  const rg_search::LogFile file{*input.file_path, input.source.metadata().fileSize};
  QV_TRY_ASSIGN(auto found, pcre2 ? rg_search::search_file_ripgrep_pcre2(file, pattern, &input.cancel, out)
                                  : rg_search::search_file_ripgrep(file, pattern, &input.cancel, out));
  input.stats.regex_ops += found.matched;
  found.cancelled = is_cancelled(input.cancel);
  return static_cast<SearchRows&&>(std::move(found));
}

namespace {

// Whether the rows a search of `regex` finds among `parent_rows` can be held as the positions of
// the parent rows they show: the pattern has no groups, so a found row adds nothing but an empty
// capture to its parent row's line number and text, and the rows stay in memory as found.
bool finds_rows_that_show_parents(const text::Regex& regex, const model::ResultRows& parent_rows,
                                  const RowDestination& out) {
  return regex.group_count() == 0 && !out.spill && (!out.steps || out.steps->leave_rows_as_found()) &&
         parent_rows.size() <= std::numeric_limits<std::uint32_t>::max();
}

// The parent-row search of a pattern without groups: the parent rows are tested on all cores, a
// block ahead of the walk, which follows with the position of each row found, so no row is made.
SearchOutcome search_showing_parents(const text::Regex& regex, const model::ResultRows& parent_rows,
                                     const RowWalkInput& input, const RowWalkTexts& texts) {
  RowWalk walk(parent_rows.size(), input, texts);
  walk.keep_positions();
  const std::vector<const text::Regex*> patterns{&regex};
  const MatchStarts starts(regex);
  ParallelRows evaluation(patterns, input.cancel);
  const std::size_t count = parent_rows.size();
  const auto found_in_block = [&](std::size_t start) {
    return evaluation.matching(start, std::min(start + kRowBlock, count), [&](std::size_t i, const RowMaker& maker) {
      return starts.matches(*maker.regexes[0], parent_rows.shown_row(i).display_text());
    });
  };
  std::vector<std::uint32_t> block_found = found_in_block(0);
  for (std::size_t start = 0; start < count && !walk.finished(); start += kRowBlock) {
    const std::size_t end = std::min(start + kRowBlock, count);
    std::vector<std::uint32_t> next;
    oneapi::tbb::task_group ahead;
    if (end < count) ahead.run([&] { next = found_in_block(end); });
    walk.walk_found_positions(end - start, block_found);
    ahead.wait();
    block_found = std::move(next);
  }
  SearchRows found;
  found.cancelled = walk.cancelled();
  found.shown = model::ResultRows::showing(parent_rows, walk.take_positions(), 1);
  return found;
}

}  // namespace

SearchOutcome search_results(const std::string& pattern, const RowSource& parent_rows, const RowWalkInput& input) {
  QV_TRY_ASSIGN(text::Regex regex, compile_builtin(pattern));
  const CaptureSchema schema = CaptureSchema::for_regex(regex);
  const RowWalkTexts texts{
      [](std::uint64_t cap_value, std::size_t i, std::size_t n) {
        return fmt::format("Result cap ({}) reached at parent index {} / {} — search stopped early", cap_value, i, n);
      },
      [](std::size_t i, std::size_t n) { return fmt::format("Searching parent results... {}/{}", i, n); }};
  if (const model::ResultRows* held = parent_rows.whole_node_rows();
      held && finds_rows_that_show_parents(regex, *held, input.out)) {
    return search_showing_parents(regex, *held, input, texts);
  }
  const MatchStarts starts(regex);
  return walk_rows(
      parent_rows, {&regex},
      [&](const model::ResultLine& parent, const RowMaker& maker) {
        return TextOutcome{row_from_parent_match(*maker.regexes[0], starts, schema, parent, maker.regions)};
      },
      input, texts);
}

}  // namespace qv::regex_analysis::executor
