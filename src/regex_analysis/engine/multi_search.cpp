#include "regex_analysis/engine/multi_search.h"

#include "regex_analysis/engine/match_rows.h"
#include "text/unicode.h"

#include <fmt/format.h>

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
  views.reserve(compiled.size());
  for (const auto& pattern : compiled) views.push_back(&pattern.regex);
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
        for (std::size_t k = 0; k < regexes.size(); ++k) {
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
