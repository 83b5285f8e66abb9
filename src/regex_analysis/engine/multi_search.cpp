#include "regex_analysis/engine/multi_search.h"

#include "base/block_regions.h"
#include "file_model/backing_file.h"
#include "line_search/builtin_matcher.h"
#include "line_search/line_scanner.h"
#include "line_search/set_prefilter.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace qv::regex_analysis::executor {
namespace {

// A pattern and the keys its match's groups go under, by group number: "a.0", "a.1", and for a
// named group "a.host" and, where free, "host". A row keeps its match's groups and points at the
// keys, so that it costs one block however many keys it has.
struct ScopedPattern {
  text::Regex regex;
  const model::CaptureNames* keys;

  ScopedPattern(char scope, text::Regex compiled) : regex(std::move(compiled)), keys(scoped_keys(scope, regex)) {}

  // Every group's text, the whole match included, for the keys to read.
  static void group_texts(const text::Captures& caps, std::vector<std::string_view>& texts) {
    texts.resize(caps.size());
    for (std::size_t g = 0; g < caps.size(); ++g) texts[g] = caps.text_or_empty(g);
  }

 private:
  static const model::CaptureNames* scoped_keys(char scope, const text::Regex& regex) {
    const text::GroupNames& names = regex.group_names();
    std::vector<std::pair<std::size_t, std::string>> keys;
    for (std::size_t g = 0; g < names.size(); ++g) {
      keys.emplace_back(g, fmt::format("{}.{}", scope, g));
      if (names[g]) {
        keys.emplace_back(g, fmt::format("{}.{}", scope, *names[g]));
        keys.emplace_back(g, *names[g]);
      }
    }
    // Group names are unique within a pattern and hold no full stop, so no two keys are alike.
    return model::CaptureNames::intern(keys, model::CaptureNames::Groups::kNamesOnly);
  }
};

// The patterns that compile, in list order with their scopes, and one pattern that matches a
// text exactly when one of them does.
class ScopedPatterns {
 public:
  // A pattern that does not compile becomes a warning in `stats`.
  ScopedPatterns(const std::vector<std::string>& patterns, RunStats& stats) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const char scope = static_cast<char>((97 + p) % 256);
      const std::string trimmed(text::trim_unicode(patterns[p]));
      if (trimmed.empty()) continue;
      auto regex = text::Regex::compile(trimmed);
      if (!regex.ok()) {
        stats.warnings.push_back(fmt::format("Pattern '{}' (scope '{}') failed to compile: {} — pattern skipped.",
                                             trimmed, scope, regex.error()));
        continue;
      }
      compiled_.emplace_back(scope, std::move(regex).value());
    }
    any_ = any_of(compiled_);
  }

  bool empty() const { return compiled_.empty(); }
  std::size_t size() const { return compiled_.size(); }
  const ScopedPattern& operator[](std::size_t k) const { return compiled_[k]; }
  // The compiled patterns, then the joined one when there is one.
  std::vector<const text::Regex*> views() const {
    std::vector<const text::Regex*> views;
    views.reserve(compiled_.size() + 1);
    for (const auto& pattern : compiled_) views.push_back(&pattern.regex);
    if (any_) views.push_back(&*any_);
    return views;
  }
  bool joined() const { return any_.has_value(); }
  // The pattern that tells the lines one of them matches: the only one, or all of them joined;
  // none when the join does not compile.
  const text::Regex* filter() const {
    if (compiled_.size() == 1) return &compiled_.front().regex;
    return any_ ? &*any_ : nullptr;
  }

 private:
  // One pattern that matches a text exactly when one of the patterns does: most lines match none,
  // and one pass over them costs far less than one per pattern. Each pattern sits in a group of its
  // own, so its leading flags stay its own. None for a single pattern, or when the joined pattern
  // does not compile (one nested as deep as allowed, say): then every pattern is tried.
  static std::optional<text::Regex> any_of(const std::vector<ScopedPattern>& compiled) {
    if (compiled.size() < 2) return std::nullopt;
    std::string joined;
    for (const auto& pattern : compiled) {
      joined += fmt::format("{}(?:{})", joined.empty() ? "" : "|", pattern.regex.pattern());
    }
    auto any = text::Regex::compile(joined);
    if (!any.ok()) return std::nullopt;
    return std::move(any).value();
  }

  std::vector<ScopedPattern> compiled_;
  std::optional<text::Regex> any_;
};

// The first of the patterns (`regexes`, as ScopedPatterns::views orders them) that matches
// `text`, its groups in `caps`.
std::optional<std::size_t> first_match(const ScopedPatterns& patterns, const std::vector<const text::Regex*>& regexes,
                                       std::string_view text, text::Captures& caps) {
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    if (regexes[k]->captures(text, caps)) return k;
  }
  return std::nullopt;
}

// A text one pattern matched: its row from `make_row` with the pattern's group texts (in `texts`)
// and keys, counting a call for each pattern tried. A text no pattern matches counts a call for
// each pattern, as when each is tried.
template <typename MakeRow>
TextOutcome scoped_outcome(const ScopedPatterns& patterns, std::optional<std::size_t> matched,
                           const text::Captures& caps, std::vector<std::string_view>& texts, const MakeRow& make_row) {
  if (!matched) return TextOutcome{std::nullopt, static_cast<std::uint32_t>(patterns.size())};
  ScopedPattern::group_texts(caps, texts);
  return TextOutcome{make_row(texts, patterns[*matched].keys), static_cast<std::uint32_t>(*matched + 1)};
}

RowEvaluator row_evaluator(const ScopedPatterns& patterns) {
  return [&patterns](const model::ResultLine& row, const RowMaker& maker) {
    const std::vector<const text::Regex*>& regexes = maker.regexes;
    text::Captures caps;
    std::optional<std::size_t> matched;
    if (!patterns.joined() || regexes.back()->is_match(row.display_text())) {
      matched = first_match(patterns, regexes, row.display_text(), caps);
    }
    std::vector<std::string_view> texts;
    return scoped_outcome(patterns, matched, caps, texts,
                          [&](std::span<const std::string_view> groups, const model::CaptureNames* keys) {
                            return model::ResultLine::showing_text_of(row, groups, keys, maker.regions);
                          });
  };
}

// A worker's outcomes of the lines the line searcher reports, with its own copies of the patterns.
// The pass that confirms a candidate line also finds which pattern matches it and its groups.
class ScopedLineOutcomes final : public line_search::LineCollector {
 public:
  explicit ScopedLineOutcomes(const ScopedPatterns& patterns) : patterns_(patterns) {
    for (const text::Regex* regex : patterns.views()) owned_.push_back(std::make_unique<text::Regex>(*regex));
    for (const auto& regex : owned_) regexes_.push_back(regex.get());
  }

  std::optional<bool> confirm(std::string_view line) override {
    confirmed_ = line;
    matched_ = first_match(patterns_, regexes_, line, caps_);
    return matched_.has_value();
  }

  void take_line(std::uint64_t number, std::string_view line) override {
    const std::string_view text = page_text(line, cut_);
    const bool confirmed = confirmed_.data() == text.data() && confirmed_.size() == text.size();
    confirmed_ = {};
    if (!confirmed) matched_ = first_match(patterns_, regexes_, text, caps_);
    // A line no pattern matches (its cut form) stays a line the walk counts as unmatched.
    if (!matched_) return;
    outcomes_.push_back(scoped_outcome(patterns_, matched_, caps_, texts_,
                                       [&](std::span<const std::string_view> groups, const model::CaptureNames* keys) {
                                         return model::ResultLine(LineNumber(number), text, groups, keys, &regions_);
                                       }));
  }

  std::any finish_block() override {
    confirmed_ = {};
    auto made = std::make_shared<std::vector<TextOutcome>>(std::exchange(outcomes_, {}));
    outcomes_.reserve(made->size());
    return made;
  }

 private:
  const ScopedPatterns& patterns_;
  std::vector<std::unique_ptr<text::Regex>> owned_;
  std::vector<const text::Regex*> regexes_;
  text::Captures caps_;
  std::vector<std::string_view> texts_;
  std::string_view confirmed_;
  std::optional<std::size_t> matched_;
  std::string cut_;
  std::vector<TextOutcome> outcomes_;
  BlockRegions regions_;
};

// The outcomes ScopedLineOutcomes made of a block, numbered from the file's first line.
std::vector<TextOutcome> take_outcomes(line_search::LineBlock& block) {
  if (!block.refined.has_value()) return {};
  auto outcomes = std::move(*std::any_cast<std::shared_ptr<std::vector<TextOutcome>>>(block.refined));
  for (auto& outcome : outcomes) outcome.row->set_line_number(outcome.row->line_number() + block.first_line);
  return outcomes;
}

// Walks the file's lines as the line searcher streams them: the lines the filter rejects never
// become rows, and those it keeps go to the patterns on the worker threads. Vectorscan picks the
// lines to try where it can take every pattern.
void stream_file_lines(const std::string& path, std::uint64_t indexed_bytes, const ScopedPatterns& patterns,
                       RowWalk& walk, const CancelFlag& cancel) {
  auto exact = line_search::make_builtin_matcher(*patterns.filter());
  if (!exact.ok()) return;  // the text source serves every line
  const std::vector<const text::Regex*> each = patterns.views();
  const auto matcher =
      line_search::with_set_prefilter(std::move(exact).value(), std::span(each).first(patterns.size()));
  const auto unmatched_ops = static_cast<std::uint32_t>(patterns.size());
  scan_lines_as_sources_show(
      path, indexed_bytes, *matcher, [&patterns] { return std::make_unique<ScopedLineOutcomes>(patterns); }, cancel,
      [&](line_search::LineBlock&& block) {
        walk.walk_found(block.line_count, take_outcomes(block), unmatched_ops);
        return !walk.finished();
      });
}

const RowWalkTexts& multi_walk_texts() {
  static const RowWalkTexts texts{
      [](std::uint64_t cap_value, std::size_t i, std::size_t n) {
        return fmt::format("Result cap ({}) reached at parent index {}/{}", cap_value, i, n);
      },
      [](std::size_t i, std::size_t n) { return fmt::format("Multi-pattern search... {}/{}", i, n); }};
  return texts;
}

}  // namespace

SearchOutcome search_results_multi(const std::vector<std::string>& patterns, const RowSource& rows,
                                   const RowWalkInput& input) {
  const ScopedPatterns compiled(patterns, input.stats);
  if (compiled.empty()) return SearchRows{};
  return walk_rows(rows, compiled.views(), row_evaluator(compiled), input, multi_walk_texts());
}

SearchOutcome search_source_lines_multi(const std::vector<std::string>& patterns, file_model::TextBuffer& source,
                                        const std::optional<std::string>& source_path, const RowWalkInput& input) {
  const ScopedPatterns compiled(patterns, input.stats);
  if (compiled.empty()) return SearchRows{};
  const std::uint64_t line_count = source.metadata().lineCount;
  RowWalk walk(line_count, input, multi_walk_texts());
  if (source_path && compiled.filter() && file_model::indexed_lines_on_disk(source)) {
    stream_file_lines(*source_path, source.metadata().fileSize, compiled, walk, input.cancel);
  }
  if (!walk.finished()) {
    QV_TRY_STATUS(
        walk.walk(RowSource::lines(source, walk.position(), line_count), compiled.views(), row_evaluator(compiled)));
  }
  return walk.take();
}

}  // namespace qv::regex_analysis::executor
