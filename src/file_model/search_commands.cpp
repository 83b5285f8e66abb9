/*
 * Searches the lines of an open source for a regular expression or a plain text. Both searches go
 * through `scan_source`, which hands blocks of lines to a consumer in line order, first from the
 * file on disk where that is possible, then through the source for the lines not yet handed over.
 * The regex search makes hits in the refine step and gathers them in a `HitList`, which applies
 * the limit and at the end stores them in the source, where `get_search_results` pages through
 * them. The plain text search collects line numbers only.
 */
#include "file_model/search_commands.h"

#include "file_model/backing_file.h"
#include "file_model/chunk_matcher.h"
#include "file_model/source_access.h"
#include "line_search/builtin_matcher.h"
#include "line_search/line_scanner.h"
#include "line_search/literal_matcher.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <any>
#include <functional>
#include <limits>
#include <memory>

namespace qv::search {

nlohmann::ordered_json to_json(const SearchSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["totalMatches"] = summary.totalMatches;
  out["matchLineNumbers"] = summary.matchLineNumbers;
  out["completed"] = summary.completed;
  return out;
}

nlohmann::ordered_json to_json(const SearchMatch& match) {
  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  for (const CaptureGroup& group : match.captureGroups) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["index"] = group.index;
    entry["name"] = group.name ? nlohmann::ordered_json(*group.name) : nlohmann::ordered_json();
    entry["text"] = group.text;
    entry["start"] = group.start;
    entry["end"] = group.end;
    groups.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["lineNumber"] = match.lineNumber.value;
  out["lineText"] = match.lineText;
  out["matchStart"] = match.matchStart;
  out["matchEnd"] = match.matchEnd;
  out["captureGroups"] = std::move(groups);
  return out;
}

}  // namespace qv::search

namespace qv::search_commands {
namespace {

using file_model::LineDescriptor;
using file_model::TextBuffer;

constexpr std::uint64_t kChunkLines = 5'000;

using RefineBlock = std::function<std::any(std::vector<line_search::MatchedLine>&&)>;

// Visits every chunk of lines in order from line `first`, reading kChunkLines at a time past the
// page cache, until `visit` answers false. A read failure is answered unchanged.
template <typename Visit>
qv::Status for_each_chunk(TextBuffer& source, std::uint64_t first, Visit&& visit) {
  const std::uint64_t line_count = source.metadata().lineCount;
  // With 12,000 lines and `first` at 4,000 the chunks are [4000, 9000) and [9000, 12000). When
  // `first` is at or past the line count, nothing is read and the answer is success.
  for (std::uint64_t start = first; start < line_count; start += kChunkLines) {
    const std::uint64_t end = std::min(start + kChunkLines, line_count);
    QV_TRY_ASSIGN(std::vector<LineDescriptor> lines, source.read_lines_direct(LineNumber(start), LineNumber(end)));
    if (!visit(start, lines)) return qv::success();
  }
  return qv::success();
}

// The chunk's candidate lines as the line searcher hands a block over (see ScanOptions::refine).
line_search::LineBlock chunk_block(std::uint64_t first_line, std::vector<LineDescriptor>& lines,
                                   file_model::ChunkMatcher& chunk_matcher, const RefineBlock& refine) {
  line_search::LineBlock block{first_line, lines.size(), {}, {}};
  // The indexes count from the start of the chunk. Each candidate's text is moved out of `lines`,
  // so the chunk cannot be searched again afterwards.
  for (const std::size_t index : chunk_matcher.candidates(lines)) {
    block.matches.push_back(line_search::MatchedLine{index, std::move(lines[index].text)});
  }
  // With a refine step, which runs on the calling thread here, the numbers stay relative to the
  // block and the consumer has to add `first_line`. Without one they become line numbers of the
  // source: index 12 in a chunk that starts at 5,000 becomes 5,012.
  if (refine) {
    block.refined = refine(std::move(block.matches));
    block.matches.clear();
  } else {
    for (line_search::MatchedLine& line : block.matches) line.number += first_line;
  }
  return block;
}

// Finds the lines of the source that `matcher` picks and hands them over block by block in line
// order until `consume` answers false: straight from the file behind the source on every core
// while that file holds the indexed lines, then through the source from the first line the file scan did not
// cover (a line that is not UTF-8, a read problem). Without a matcher every line is a candidate.
qv::Status scan_source(TextBuffer& source, const line_search::LineMatcher* matcher, const RefineBlock& refine,
                       const line_search::BlockConsumer& consume) {
  std::uint64_t next_line = 0;
  const auto path = file_model::backing_file_path(source);
  // If one of these conditions fails, the file scan is skipped and `next_line` stays 0, so the
  // whole source is read in chunks.
  if (matcher && path && file_model::indexed_lines_on_disk(source)) {
    line_search::ScanOptions options;
    options.line_text = line_search::LineText::kWithoutLineBreaks;
    options.refine = refine;
    // Bounds the scan by the size in the source's metadata, so that text appended to the file
    // later is not searched.
    options.byte_limit = source.metadata().fileSize;
    bool stopped = false;
    const auto scanned = line_search::scan_file(*path, *matcher, options, [&](line_search::LineBlock&& block) {
      // Worked out before the block is moved away, and kept current because a failed scan returns
      // no `next_line`. If the last block handed over began at 8,000 with 2,000 lines, reading
      // resumes at 10,000, and no line is handed over twice or left out.
      next_line = block.first_line + block.line_count;
      stopped = !consume(std::move(block));
      return !stopped;
    });
    // A stop asked for by the consumer ends everything here. Falling through would feed it more
    // lines from the source after it had refused them.
    if (stopped) return qv::success();
    if (scanned.ok()) next_line = scanned->next_line;
  }
  file_model::ChunkMatcher chunk_matcher(matcher);
  return for_each_chunk(source, next_line, [&](std::uint64_t first_line, std::vector<LineDescriptor>& lines) {
    return consume(chunk_block(first_line, lines, chunk_matcher, refine));
  });
}

qv::Result<search::SearchMatch> hit_of(const LineDescriptor& line, const qv::text::Captures& groups) {
  // Group 0 is the whole match; its positions, like those of the other groups, are byte offsets
  // into the line's text.
  const auto whole = groups.span(0);
  if (!whole) return qv::error("Regex capture failure");
  search::SearchMatch hit{line.line_number, line.text, whole->start, whole->end, {}};
  for (size_t index = 1; index < groups.size(); ++index) {
    const auto span = groups.span(index);
    // A group that took no part in the match is left out, so the list can be shorter than the
    // pattern's groups, and `index` tells which ones are there. For "(a)|(b)" on the line "b" the
    // only entry has index 2, start 0 and end 1.
    if (!span) continue;
    hit.captureGroups.push_back(search::CaptureGroup{
        index, groups.names()[index], line.text.substr(span->start, span->size()), span->start, span->end});
  }
  return hit;
}

// The hits in line order, up to the caller's limit.
class HitList {
 public:
  HitList(std::optional<std::uint64_t> max_results, std::uint64_t line_count)
      : max_results_(max_results), line_count_(line_count) {
    // A limit of none ends before the first line.
    if (full()) summary_.completed = line_count == 0;
  }

  // False once the limit is reached: the search ends there, incomplete unless no line is left.
  bool add(search::SearchMatch hit) {
    const std::uint64_t line = hit.lineNumber.value;
    summary_.matchLineNumbers.push_back(line);
    hits_.push_back(std::move(hit));
    if (!max_results_ || hits_.size() < *max_results_) return true;
    summary_.completed = line + 1 >= line_count_;
    return false;
  }
  // Without a limit the list is never full. With a limit of 0 it is full from the start, which
  // lets `search_file` skip the scan.
  bool full() const { return max_results_ && hits_.size() >= *max_results_; }

  search::SearchSummary finish(TextBuffer& source) {
    // The count has to be taken before the hits move into the source. The list is used up after
    // this call.
    summary_.totalMatches = hits_.size();
    source.set_search_results(std::move(hits_));
    return std::move(summary_);
  }

 private:
  std::optional<std::uint64_t> max_results_;
  std::uint64_t line_count_;
  std::vector<search::SearchMatch> hits_;
  search::SearchSummary summary_;
};

// A block's hits, made on the worker thread that found its lines; numbered from the block's start.
struct BlockHits {
  std::vector<search::SearchMatch> hits;
  // Set when a line's match cannot be turned into a hit. The hits of earlier lines in the block
  // stay in `hits`, and later lines are not tried.
  std::optional<qv::Error> failure;
};

RefineBlock block_hit_maker(const qv::text::Regex& regex) {
  // Each worker matches with its own copy of the pattern: one shared matcher does not scale.
  auto copies = std::make_shared<oneapi::tbb::enumerable_thread_specific<qv::text::Regex>>(regex);
  // The closure shares ownership of the per-thread patterns, so they live as long as some copy of
  // this function does. A thread's first call to `local()` makes its copy from `regex`.
  return [copies](std::vector<line_search::MatchedLine>&& lines) -> std::any {
    const qv::text::Regex& own = copies->local();
    // std::any holds only copyable types; the shared pointer meets that without copying the hits.
    // The consumer in `search_lines` must cast to exactly this pointer type.
    auto made = std::make_shared<BlockHits>();
    made->hits.reserve(lines.size());
    qv::text::Captures groups;
    for (line_search::MatchedLine& matched : lines) {
      const LineDescriptor line{std::move(matched.text), LineNumber(matched.number)};
      // The matcher only proposes candidates and the regex decides: a line it does not match
      // yields no hit.
      if (!own.captures(line.text, groups)) continue;
      auto hit = hit_of(line, groups);
      if (!hit) {
        made->failure = std::move(hit).take_error();
        break;
      }
      made->hits.push_back(std::move(hit).value());
    }
    return made;
  };
}

// Searches the source's lines for `regex`, adding the hits until the list is full.
qv::Status search_lines(TextBuffer& source, const qv::text::Regex& regex, HitList& hits) {
  // A pattern the line searcher cannot take leaves every line to the regex alone.
  auto matcher = line_search::make_builtin_matcher(regex);
  // Carries an error out of the consumer, which can only answer go on or stop. `scan_source`
  // reports a stop as success, so this has to be looked at after it returns.
  std::optional<qv::Error> failure;
  QV_TRY_STATUS(scan_source(source, matcher.ok() ? matcher->get() : nullptr, block_hit_maker(regex),
                            [&](line_search::LineBlock&& block) {
                              auto& made = *std::any_cast<std::shared_ptr<BlockHits>>(block.refined);
                              for (search::SearchMatch& hit : made.hits) {
                                hit.lineNumber = LineNumber(hit.lineNumber.value + block.first_line);
                                if (!hits.add(std::move(hit))) return false;
                              }
                              // Looked at after the block's hits, because the failure lies on a
                              // later line than all of them. If the limit is reached first, the
                              // search ends as a success, just as it would when reading line by
                              // line.
                              if (made.failure) {
                                failure = std::move(made.failure);
                                return false;
                              }
                              return true;
                            }));
  if (failure) return std::move(*failure);
  return qv::success();
}

}  // namespace

qv::Result<search::SearchSummary> search_file(const file_model::SessionHandle& registry, const std::string& file_id,
                                              const std::string& pattern, bool case_sensitive, bool whole_word,
                                              std::optional<std::uint64_t> max_results) {
  return file_commands::with_open_source(
      registry, file_id, file_commands::NotFoundText::file_not_found,
      [&](TextBuffer& source) -> qv::Result<search::SearchSummary> {
        const std::string expression = whole_word ? fmt::format("\\b{}\\b", pattern) : pattern;
        // Compiled before the hit list is made, so an invalid pattern leaves the source's stored
        // hits as they were.
        auto regex = qv::text::Regex::compile(expression, {.case_insensitive = !case_sensitive});
        if (!regex) return qv::errorf("Invalid regex: {}", regex.error());

        HitList hits(max_results, source.metadata().lineCount);
        // With a limit of 0 no line is read, yet `finish` still runs and replaces the stored hits
        // with an empty list.
        if (!hits.full()) QV_TRY_STATUS(search_lines(source, *regex, hits));
        return hits.finish(source);
      });
}

qv::Result<std::vector<std::uint64_t>> search_file_substring_lines(const file_model::SessionHandle& registry,
                                                                   const std::string& file_id, const std::string& query,
                                                                   std::optional<bool> case_insensitive) {
  return file_commands::with_open_source(
      registry, file_id, file_commands::NotFoundText::file_not_found,
      [&](TextBuffer& source) -> qv::Result<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> listed;
        const std::string_view trimmed = qv::text::trim_unicode(query);
        // A query of nothing but white space gives an empty list without reading the source.
        if (trimmed.empty()) return listed;
        const auto matcher = line_search::make_literal_matcher(trimmed, case_insensitive.value_or(true)
                                                                            ? line_search::LetterCase::kFolded
                                                                            : line_search::LetterCase::kExact);
        // No refine step is given, so the matches stay in the block. The matcher's choice is final
        // here, and no regex checks the lines again.
        QV_TRY_STATUS(scan_source(source, matcher.get(), {}, [&](line_search::LineBlock&& block) {
          for (const line_search::MatchedLine& line : block.matches) listed.push_back(line.number);
          return true;
        }));
        return listed;
      });
}

qv::Result<nlohmann::ordered_json> get_search_results(const file_model::SessionHandle& registry,
                                                      const std::string& file_id, std::uint64_t offset,
                                                      std::uint64_t limit) {
  return file_commands::with_open_source(registry, file_id, file_commands::NotFoundText::file_not_found,
                                         [&](TextBuffer& source) -> qv::Result<nlohmann::ordered_json> {
                                           const auto& hits = source.get_search_results();
                                           nlohmann::ordered_json out = nlohmann::ordered_json::array();
                                           // The test avoids a wrap-around in `offset + limit`:
                                           // with 10 hits and offset 4, a limit of 3 gives [4, 7),
                                           // and the largest 64-bit limit gives [4, 10). An offset
                                           // at or past the number of hits gives an empty array,
                                           // since the loop does not start.
                                           const std::uint64_t end =
                                               limit > std::numeric_limits<std::uint64_t>::max() - offset
                                                   ? hits.size()
                                                   : std::min<std::uint64_t>(hits.size(), offset + limit);
                                           for (std::uint64_t i = offset; i < end; ++i)
                                             out.push_back(search::to_json(hits[i]));
                                           return out;
                                         });
}

}  // namespace qv::search_commands
