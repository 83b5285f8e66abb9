#include "file_model/search_commands.h"

#include "file_model/chunk_matcher.h"
#include "file_model/source_access.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace search {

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

}  // namespace search

namespace search_commands {
namespace {

using file_model::LineDescriptor;
using file_model::LineNumber;
using file_model::TextBuffer;

constexpr std::uint64_t kChunkLines = 5'000;

// Visits every chunk of lines in order, reading kChunkLines at a time past the page cache, until
// `visit` answers false. A read failure is answered unchanged.
template <typename Visit>
qv::Status for_each_chunk(TextBuffer& source, Visit&& visit) {
  const std::uint64_t line_count = source.metadata().lineCount;
  for (std::uint64_t start = 0; start < line_count; start += kChunkLines) {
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
  return for_each_chunk(
      source, [&](const std::vector<LineDescriptor>& lines) { return std::all_of(lines.begin(), lines.end(), visit); });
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

        file_model::ChunkMatcher chunk_matcher(*regex);

        std::vector<search::SearchMatch> hits;
        search::SearchSummary summary;
        qv::text::Captures groups;
        std::optional<qv::Error> failure;
        // Only the block search's candidates are matched one by one; the limit is still tested
        // before the line after the limit-reaching hit, as a line-by-line scan would.
        QV_TRY_STATUS(for_each_chunk(source, [&](const std::vector<LineDescriptor>& lines) {
          const auto limit_reached = [&] { return max_results && hits.size() >= *max_results; };
          if (!lines.empty() && limit_reached()) {
            summary.completed = false;
            return false;
          }
          for (const std::size_t index : chunk_matcher.candidates(lines)) {
            const LineDescriptor& line = lines[index];
            if (!regex->captures(line.text, groups)) continue;
            auto hit = hit_of(line, groups);
            if (!hit) {
              failure = std::move(hit).take_error();
              return false;
            }
            summary.matchLineNumbers.push_back(line.line_number.value);
            hits.push_back(std::move(hit).value());
            if (limit_reached() && index + 1 < lines.size()) {
              summary.completed = false;
              return false;
            }
          }
          return true;
        }));
        if (failure) return std::move(*failure);
        summary.totalMatches = hits.size();
        source.set_search_results(std::move(hits));
        return summary;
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

}  // namespace search_commands
