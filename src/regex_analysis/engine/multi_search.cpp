#include "regex_analysis/engine/multi_search.h"

#include "regex_analysis/engine/match_rows.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <optional>

namespace qv::regex_analysis::executor {
namespace {

struct ScopedPattern {
  char scope;
  text::Regex regex;
};

model::ResultLine scoped_row(const model::ResultLine& source, char scope, const text::Regex& regex,
                             const text::Captures& caps) {
  model::NamedValues named;
  const text::GroupNames& names = regex.group_names();
  for (std::size_t g = 0; g < caps.size(); ++g) {
    const std::string value(caps.text_or_empty(g));
    named[fmt::format("{}.{}", scope, g)] = value;
    if (g < names.size() && names[g]) {
      named[fmt::format("{}.{}", scope, *names[g])] = value;
      named.emplace(*names[g], value);
    }
  }
  return model::ResultLine::showing_text_of(source, {}, std::move(named));
}

// One pattern that matches a text exactly when one of the patterns does: most lines match none,
// and one pass over them costs far less than one per pattern. Each pattern sits in a group of its
// own, so its leading flags stay its own. None for a single pattern, or when the joined pattern
// does not compile (a group name used by two patterns): then every pattern is tried.
std::optional<text::Regex> any_of(const std::vector<ScopedPattern>& compiled) {
  if (compiled.size() < 2) return std::nullopt;
  std::string joined;
  for (const auto& pattern : compiled) {
    joined += fmt::format("{}(?:{})", joined.empty() ? "" : "|", pattern.regex.pattern());
  }
  auto any = text::Regex::compile(joined);
  if (!any.ok()) return std::nullopt;
  return std::move(any).value();
}

}  // namespace

SearchOutcome search_results_multi(const std::vector<std::string>& patterns, const RowSource& rows,
                                   const RowWalkInput& input) {
  std::vector<ScopedPattern> compiled;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const char scope = static_cast<char>((97 + p) % 256);
    const std::string trimmed(text::trim_unicode(patterns[p]));
    if (trimmed.empty()) continue;
    auto regex = text::Regex::compile(trimmed);
    if (!regex.ok()) {
      input.stats.warnings.push_back(fmt::format("Pattern '{}' (scope '{}') failed to compile: {} — pattern skipped.",
                                                 trimmed, scope, regex.error()));
      continue;
    }
    compiled.push_back({scope, std::move(regex).value()});
  }
  if (compiled.empty()) return SearchRows{};
  std::vector<const text::Regex*> views;
  views.reserve(compiled.size() + 1);
  for (const auto& pattern : compiled) views.push_back(&pattern.regex);
  const std::optional<text::Regex> any = any_of(compiled);
  if (any) views.push_back(&*any);
  const RowWalkTexts texts{
      [](std::uint64_t cap_value, std::size_t i, std::size_t n) {
        return fmt::format("Result cap ({}) reached at parent index {}/{}", cap_value, i, n);
      },
      [](std::size_t i, std::size_t n) { return fmt::format("Multi-pattern search... {}/{}", i, n); }};
  return walk_rows(
      rows, views,
      [&](const model::ResultLine& row, const std::vector<const text::Regex*>& regexes) {
        TextOutcome outcome{std::nullopt, 0};
        text::Captures caps;
        // A text no pattern matches counts a call for each pattern, as when each is tried.
        if (any && !regexes.back()->is_match(row.display_text())) {
          outcome.regex_ops = static_cast<std::uint32_t>(compiled.size());
          return outcome;
        }
        for (std::size_t k = 0; k < compiled.size(); ++k) {
          ++outcome.regex_ops;
          if (regexes[k]->captures(row.display_text(), caps)) {
            outcome.row = scoped_row(row, compiled[k].scope, *regexes[k], caps);
            break;
          }
        }
        return outcome;
      },
      input, texts);
}

}  // namespace qv::regex_analysis::executor
