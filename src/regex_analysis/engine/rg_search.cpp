#include "regex_analysis/engine/rg_search.h"

#include "line_search/builtin_matcher.h"
#include "line_search/line_scanner.h"
#include "line_search/pcre2_matcher.h"
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/model/capture_helpers.h"
#include "text/regex.h"

namespace qv::regex_analysis::rg_search {
namespace {

// The "ripGrep" matcher's limits: the engine's (250 nested groups among them), with 16 MiB for the
// compiled program plus 16 MiB for the lazy automaton's cache, which RE2 keeps in one budget.
constexpr text::RegexOptions kRipgrepLimits{.max_memory_bytes = std::int64_t{32} << 20};

// `captures` is the built-in engine's view of the pattern, none for PCRE2-only syntax.
Result<RgRows> search_with(const LogFile& file, const text::Regex* captures, const line_search::LineMatcher& matcher,
                           const executor::CancelFlag* cancel, const executor::RowDestination& out) {
  const auto schema =
      captures ? capture_helpers::CaptureSchema::for_regex(*captures) : capture_helpers::CaptureSchema{};

  executor::RowPieces rows(out);
  Status kept = success();
  line_search::ScanOptions options;
  options.decode_byte_order_mark = true;
  options.cancel = cancel;
  options.byte_limit = file.indexed_bytes;
  options.collector = executor::reported_row_collector(captures, schema, executor::ReportedText::kLossyTrimmed);
  auto summary = line_search::scan_file(file.path, matcher, options, [&](line_search::LineBlock&& block) {
    std::vector<model::ResultLine> found = executor::take_reported_rows(block);
    kept = rows.add(found);
    return kept.ok();
  });
  if (!summary.ok()) return errorf("Search error: {}", summary.error());
  QV_TRY_STATUS(std::move(kept));
  const std::uint64_t matched = rows.size();
  QV_TRY_ASSIGN(executor::SearchRows found, rows.take(summary->end == line_search::ScanEnd::kCancelled));
  RgRows searched;
  static_cast<executor::SearchRows&>(searched) = std::move(found);
  searched.matched = matched;
  return searched;
}

}  // namespace

Result<RgRows> search_file_ripgrep(const LogFile& file, const std::string& pattern, const executor::CancelFlag* cancel,
                                   const executor::RowDestination& out) {
  auto compiled = text::Regex::compile(pattern, kRipgrepLimits);
  if (!compiled.ok()) return errorf("Invalid regex pattern: {}", compiled.error());
  auto matcher = line_search::make_builtin_matcher(*compiled);
  if (!matcher.ok()) return errorf("Invalid regex pattern: {}", matcher.error());
  return search_with(file, &*compiled, **matcher, cancel, out);
}

Result<RgRows> search_file_ripgrep_pcre2(const LogFile& file, const std::string& pattern,
                                         const executor::CancelFlag* cancel, const executor::RowDestination& out) {
  auto matcher = line_search::make_pcre2_matcher(pattern);
  if (!matcher.ok()) return errorf("Invalid PCRE2 pattern: {}", matcher.error());
  // Syntax that only PCRE2 reads leaves the rows without captures; a pattern the built-in engine
  // reads but finds too large would lose them unseen, so it is refused.
  const auto captures = text::Regex::compile(pattern);
  if (!captures.ok() && text::Regex::is_limit_refusal(captures.error())) {
    return errorf("Invalid PCRE2 pattern: its capture groups cannot be read: {}", captures.error());
  }
  return search_with(file, captures.ok() ? &*captures : nullptr, **matcher, cancel, out);
}

}  // namespace qv::regex_analysis::rg_search
