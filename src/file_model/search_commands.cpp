#include "file_model/search_commands.h"

#include "file_model/backing_file.h"
#include "file_model/chunk_matcher.h"
#include "file_model/source_access.h"
#include "line_search/builtin_matcher.h"
#include "line_search/line_scanner.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <any>
#include <cstring>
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
using file_model::LineNumber;
using file_model::TextBuffer;

constexpr std::uint64_t kChunkLines = 5'000;

// Visits every chunk of lines in order from line `first`, reading kChunkLines at a time past the
// page cache, until `visit` answers false. A read failure is answered unchanged.
template <typename Visit>
qv::Status for_each_chunk(TextBuffer& source, std::uint64_t first, Visit&& visit) {
  const std::uint64_t line_count = source.metadata().lineCount;
  for (std::uint64_t start = first; start < line_count; start += kChunkLines) {
    const std::uint64_t end = std::min(start + kChunkLines, line_count);
    QV_TRY_ASSIGN(const std::vector<LineDescriptor> lines,
                  source.read_lines_direct(LineNumber(start), LineNumber(end)));
    if (!visit(lines)) return qv::success();
  }
  return qv::success();
}

// Every line in order, until `visit` answers false.
template <typename Visit>
qv::Status for_each_line(TextBuffer& source, Visit&& visit) {
  return for_each_chunk(source, 0, [&](const std::vector<LineDescriptor>& lines) {
    return std::all_of(lines.begin(), lines.end(), visit);
  });
}

qv::Result<search::SearchMatch> hit_of(const LineDescriptor& line, const qv::text::Captures& groups) {
  const auto whole = groups.span(0);
  if (!whole) return qv::error("Regex capture failure");
  search::SearchMatch hit{line.line_number, line.text, whole->start, whole->end, {}};
  for (size_t index = 1; index < groups.size(); ++index) {
    const auto span = groups.span(index);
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
  bool full() const { return max_results_ && hits_.size() >= *max_results_; }

  search::SearchSummary finish(TextBuffer& source) {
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

// Searches the source's lines from `first` one chunk at a time; only the block search's candidates
// are matched one by one.
qv::Status search_source_lines(TextBuffer& source, std::uint64_t first, const qv::text::Regex& regex, HitList& hits) {
  file_model::ChunkMatcher chunk_matcher(regex);
  qv::text::Captures groups;
  std::optional<qv::Error> failure;
  QV_TRY_STATUS(for_each_chunk(source, first, [&](const std::vector<LineDescriptor>& lines) {
    for (const std::size_t index : chunk_matcher.candidates(lines)) {
      const LineDescriptor& line = lines[index];
      if (!regex.captures(line.text, groups)) continue;
      auto hit = hit_of(line, groups);
      if (!hit) {
        failure = std::move(hit).take_error();
        return false;
      }
      if (!hits.add(std::move(hit).value())) return false;
    }
    return true;
  }));
  if (failure) return std::move(*failure);
  return qv::success();
}

// A block's hits, made on the worker thread that found its lines; numbered from the block's start.
struct BlockHits {
  std::vector<search::SearchMatch> hits;
  std::optional<qv::Error> failure;
};

std::function<std::any(std::vector<line_search::MatchedLine>&&)> block_hit_maker(const qv::text::Regex& regex) {
  // Each worker matches with its own copy of the pattern: one shared matcher does not scale.
  auto copies = std::make_shared<oneapi::tbb::enumerable_thread_specific<qv::text::Regex>>(regex);
  return [copies](std::vector<line_search::MatchedLine>&& lines) -> std::any {
    const qv::text::Regex& own = copies->local();
    auto made = std::make_shared<BlockHits>();
    made->hits.reserve(lines.size());
    qv::text::Captures groups;
    for (line_search::MatchedLine& matched : lines) {
      const LineDescriptor line{std::move(matched.text), LineNumber(matched.number)};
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

// Searches the file behind the source straight from disk on every core. Answers the first line
// it did not cover (a line that is not UTF-8, a read problem), for the source to go on from.
qv::Result<std::uint64_t> search_backing_file(const std::string& path, const qv::text::Regex& regex, HitList& hits) {
  auto matcher = line_search::make_builtin_matcher(regex);
  if (!matcher.ok()) return std::uint64_t{0};
  line_search::ScanOptions options;
  options.line_text = line_search::LineText::kWithoutLineBreaks;
  options.refine = block_hit_maker(regex);
  std::uint64_t covered = 0;
  std::optional<qv::Error> failure;
  const auto scanned = line_search::scan_file(path, **matcher, options, [&](line_search::LineBlock&& block) {
    auto& made = *std::any_cast<std::shared_ptr<BlockHits>>(block.refined);
    for (search::SearchMatch& hit : made.hits) {
      hit.lineNumber = LineNumber(hit.lineNumber.value + block.first_line);
      if (!hits.add(std::move(hit))) return false;
    }
    if (made.failure) {
      failure = std::move(made.failure);
      return false;
    }
    covered = block.first_line + block.line_count;
    return true;
  });
  if (failure) return std::move(*failure);
  return scanned.ok() ? scanned->next_line : covered;
}

}  // namespace

qv::Result<search::SearchSummary> search_file(const file_model::SessionHandle& registry, const std::string& file_id,
                                              const std::string& pattern, bool case_sensitive, bool whole_word,
                                              std::optional<std::uint64_t> max_results) {
  return file_commands::with_open_source(
      registry, file_id, file_commands::NotFoundText::file_not_found,
      [&](TextBuffer& source) -> qv::Result<search::SearchSummary> {
        const std::string expression = whole_word ? fmt::format("\\b{}\\b", pattern) : pattern;
        auto regex = qv::text::Regex::compile(expression, {.case_insensitive = !case_sensitive});
        if (!regex) return qv::errorf("Invalid regex: {}", regex.error());

        const file_model::FileMetadata metadata = source.metadata();
        HitList hits(max_results, metadata.lineCount);
        std::uint64_t next_line = 0;
        const auto path = file_model::backing_file_path(source);
        if (!hits.full() && path && file_model::file_unchanged(*path, metadata)) {
          QV_TRY_ASSIGN(next_line, search_backing_file(*path, *regex, hits));
        }
        if (!hits.full()) QV_TRY_STATUS(search_source_lines(source, next_line, *regex, hits));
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
        if (trimmed.empty()) return listed;
        const bool fold = case_insensitive.value_or(true);
        const std::string needle = fold ? qv::text::to_lower_full(trimmed) : std::string(trimmed);
        std::string lowered;
        QV_TRY_STATUS(for_each_line(source, [&](const LineDescriptor& line) {
          std::string_view haystack = line.text;
          if (fold) {
            lowered.clear();
            qv::text::append_lower_full(line.text, lowered);
            haystack = lowered;
          }
          if (::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr) {
            listed.push_back(line.line_number.value);
          }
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
