/*
 * Turns range columns such as "[a1 .. a3]" into one column per index and finds the text a row
 * shows in a column. ColumnExpander parses the ranges once, is fed rows to learn how far their
 * indices are filled, and builds the final list in finish. CellReference parses a capture
 * reference once and can then be applied to many rows.
 */
#include "regex_analysis/model/table_cells.h"

#include "regex_analysis/model/result_line_direct.h"
#include "text/numbers.h"
#include "text/regex.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace qv::regex_analysis::model {
namespace {

// The blanks are part of the separator: "[a1..a3]" is not a range.
constexpr std::string_view kRangeSeparator = " .. ";
// A range stated far beyond any real table (a typo, or a crafted session) would otherwise expand
// into billions of columns.
constexpr uint64_t kMaxIndicesPerRange = 65'536;

// Prefix, digits and rest of a numbered name; compiled once per process.
const text::Regex& num_re() {
  static const text::Regex re = [] {
    auto compiled = text::Regex::compile(R"(^([^0-9]*)(\d+)(.*)$)");
    if (!compiled) std::abort();  // a fixed pattern: cannot fail
    return std::move(compiled).value();
  }();
  return re;
}

struct NumberedName {
  std::string prefix;
  std::string digits;
  std::string rest;
};

// Splits at the first run of digits: "a1b2" gives "a", "1" and "b2". A name without digits does
// not match.
std::optional<NumberedName> match_numbered(std::string_view name) {
  text::Captures caps;
  if (!num_re().captures(name, caps)) return std::nullopt;
  return NumberedName{std::string(caps.text_or_empty(1)), std::string(caps.text_or_empty(2)),
                      std::string(caps.text_or_empty(3))};
}

// Pieces of `text` split on ";", trimmed, empty ones dropped.
std::vector<std::string> names_between(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t semicolon = text.find(';', start);
    // Without a further semicolon the length is still at least the remaining text, and substr cuts
    // it to fit. " a; ;b" gives "a" and "b".
    const std::string_view piece = text::trim_unicode(text.substr(start, semicolon - start));
    if (!piece.empty()) names.emplace_back(piece);
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return names;
}

// The text between the outer brackets of a trimmed "[...]" text.
std::optional<std::string_view> bracketed(std::string_view text) {
  // The result is a view into the caller's text. The size check keeps a lone "[" from serving as
  // both brackets; "[]" gives an empty view.
  text = text::trim_unicode(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

// A cheap test before parsing. A candidate can still fail in parse_range_spec, for instance
// without its closing bracket.
bool is_range_candidate(const TableColumnSpec& column) {
  return !column.capture_ref.empty() && column.capture_ref.front() == '[' &&
         column.capture_ref.find(kRangeSeparator) != std::string::npos;
}

// Needs at least one pair, which parse_range_spec ensures by rejecting an empty left side.
bool any_key(const NamedCaptures& captures, const RangeSpec& spec, uint64_t index) {
  const std::string& prefix = spec.pairs.front().first;
  for (const auto& [unused, suffix] : spec.pairs) {
    if (captures.contains(fmt::format("{}{}{}", prefix, index, suffix))) return true;
  }
  return false;
}

// The columns of one range column whose rows fill indices up to `found_last`.
void expand_into(std::vector<TableColumnSpec>& out, const TableColumnSpec& column, const RangeSpec& spec,
                 uint64_t found_last) {
  const auto names = parse_header_template(column.header);
  // Must precede the subtraction below, which would wrap around for a last index under the first.
  if (found_last == 0 || found_last < spec.first) return;
  const uint64_t last =
      found_last - spec.first >= kMaxIndicesPerRange ? spec.first + (kMaxIndicesPerRange - 1) : found_last;
  // The loop leaves at `last` from inside, since a `k <= last` test would never fail if `last`
  // were the largest uint64_t. Names vary fastest: "[a1; b1 .. a2; b2]" gives a1, b1, a2, b2.
  for (uint64_t k = spec.first;; ++k) {
    for (size_t j = 0; j < spec.pairs.size(); ++j) {
      TableColumnSpec generated;
      generated.capture_ref = fmt::format("{}{}{}", spec.pairs[j].first, k, spec.pairs[j].second);
      // Header names go by position and repeat for every index; a pair without one is headed by
      // its capture reference.
      generated.header = names && j < names->size() ? (*names)[j] : generated.capture_ref;
      generated.sort_type = column.sort_type;
      out.push_back(std::move(generated));
    }
    if (k == last) break;
  }
}

std::string_view strip_dollars(std::string_view text) {
  while (!text.empty() && text.front() == '$') text.remove_prefix(1);
  return text;
}

std::string_view before_dot(std::string_view text) { return text.substr(0, text.find('.')); }

}  // namespace

// Only the first name on each side supplies an index; the left names supply the pairs. "[a1x; b ..
// a3x]" gives first 1, stated_last 3 and the pairs ("a", "x") and ("b", "").
std::optional<RangeSpec> parse_range_spec(std::string_view capture_ref) {
  const auto inner = bracketed(capture_ref);
  if (!inner) return std::nullopt;
  const size_t separator = inner->find(kRangeSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  const auto left = names_between(inner->substr(0, separator));
  const auto right = names_between(inner->substr(separator + kRangeSeparator.size()));
  if (left.empty()) return std::nullopt;
  const auto first = match_numbered(left.front());
  if (!first) return std::nullopt;
  RangeSpec spec;
  const auto first_index = text::parse_u64_decimal(first->digits);
  if (!first_index) return std::nullopt;
  spec.first = *first_index;
  // Stays the last index when the right side is empty or has no usable number, which makes a range
  // of one index. A stated last below the first is kept and expands to no columns.
  spec.stated_last = spec.first;
  if (const auto last = match_numbered(right.empty() ? left.front() : right.front())) {
    if (const auto value = text::parse_u64_decimal(last->digits)) spec.stated_last = *value;
  }
  for (const std::string& name : left) {
    if (auto numbered = match_numbered(name)) {
      spec.pairs.emplace_back(std::move(numbered->prefix), std::move(numbered->rest));
    } else {
      // The index is appended to a name without digits: "b" becomes b1, b2 and so on.
      spec.pairs.emplace_back(name, std::string());
    }
  }
  return spec;
}

// Only names before the separator count: "[Name; Age .. Name3]" gives "Name" and "Age".
std::optional<std::vector<std::string>> parse_header_template(std::string_view header) {
  auto inner = bracketed(header);
  if (!inner) return std::nullopt;
  std::string_view names_text = *inner;
  if (const size_t separator = names_text.find(kRangeSeparator); separator != std::string_view::npos) {
    names_text = names_text.substr(0, separator);
  }
  auto names = names_between(names_text);
  if (names.empty()) return std::nullopt;
  return names;
}

ColumnExpander::ColumnExpander(const std::vector<TableColumnSpec>& columns) : columns_(columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!is_range_candidate(columns[i])) continue;
    any_candidate_ = true;
    // Ranges are stored in column order, which finish relies on to match them in a single pass.
    if (auto spec = parse_range_spec(columns[i].capture_ref)) ranges_.push_back({i, std::move(*spec), 0});
  }
}

// False once every range has reached its stated last index, or when there are no ranges; further
// rows could not change the result.
bool ColumnExpander::wants_rows() const {
  return std::any_of(ranges_.begin(), ranges_.end(), [](const Range& r) { return r.found < r.spec.stated_last; });
}

void ColumnExpander::add(const ResultLine& row) {
  // Set even for a row without named captures: finish then goes by the indices found, not by those
  // stated.
  saw_rows_ = true;
  if (row.scoped_captures().empty()) return;
  for (Range& range : ranges_) {
    // Counting starts at 1 and an index counts only after all those before it. A row filling 1, 2
    // and 4 moves `found` from 0 to 2; a later row can carry on from 3.
    while (range.found < range.spec.stated_last && any_key(row.scoped_captures(), range.spec, range.found + 1)) {
      ++range.found;
    }
  }
}

ExpandedColumns ColumnExpander::finish() const {
  ExpandedColumns out;
  out.stored_ = &columns_;
  // Without a candidate nothing is copied: the result points at the stored columns, which must
  // outlive it.
  if (!any_candidate_) return out;
  auto& expanded = out.expanded_.emplace();
  auto range = ranges_.begin();
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (range != ranges_.end() && range->column == i) {
      // No rows at all: the range shows every index it states.
      expand_into(expanded, columns_[i], range->spec, saw_rows_ ? range->found : range->spec.stated_last);
      ++range;
    } else {
      expanded.push_back(columns_[i]);  // also a range whose reference does not parse
    }
  }
  return out;
}

ExpandedColumns expand_table_columns(const std::vector<TableColumnSpec>& columns,
                                     const std::vector<ResultLine>& results) {
  ColumnExpander expander(columns);
  for (const ResultLine& row : results) {
    if (!expander.wants_rows()) break;
    expander.add(row);
  }
  return expander.finish();
}

// The forms hold views into `capture_ref`, so its text must outlive this object. "a.name" also
// gets the short form "name"; the size test keeps a bare "a." from becoming an empty name.
CellReference::CellReference(std::string_view capture_ref)
    : full_(form_of(strip_dollars(text::trim_unicode(capture_ref)))) {
  if (full_.name.size() > 2 && full_.name.starts_with("a.")) unscoped_ = form_of(full_.name.substr(2));
}

// The number is read from the text before the first dot, so "2.x" counts as 2.
CellReference::Form CellReference::form_of(std::string_view reference) {
  return {reference, text::parse_u64_decimal(before_dot(reference)),
          reference.size() >= 2 && reference.front() == '[' && reference.back() == ']', NameHint()};
}

template <typename Row>
std::string_view CellReference::value_of(const Row& row) const {
  const auto named = row.scoped_captures();
  // The short form is used only if the row lacks the full name; a full name with an empty value
  // still counts as present.
  const Form& form = unscoped_ && !named.value(full_.name, full_.hint) ? *unscoped_ : full_;
  // A numbered cell: capture `number`, the display text for none or 0.
  const auto numbered = [&]() -> std::string_view {
    if (!form.number || *form.number == 0) return row.display_text();
    return *form.number < row.capture_count() ? row.capture(*form.number) : std::string_view();
  };
  // "[x, y]" shows the first listed capture that is not empty, or nothing if there is none. A row
  // without any names shows its display text, as a bracketed reference has no number.
  if (form.alternatives) {
    if (named.empty()) return numbered();
    std::string_view names = form.name.substr(1, form.name.size() - 2);
    for (;;) {
      const size_t comma = names.find(',');
      const auto value = named.value(strip_dollars(text::trim_unicode(names.substr(0, comma))));
      if (value && !value->empty()) return *value;
      if (comma == std::string_view::npos) return {};
      names.remove_prefix(comma + 1);
    }
  }
  // A row with a value has names; one with none at all reads a numbered cell.
  if (const auto value = named.value(form.name, form.hint)) return *value;
  // Numbers come after names, so a capture named "2" wins over capture number 2. An unknown name
  // without a number is blank in a row that has names and shows the display text in one that has
  // none.
  if (form.number || named.empty()) return numbered();
  return {};
}

// The template's body is visible only here, so another row type needs its own line to link.
template std::string_view CellReference::value_of(const ResultLine& row) const;
template std::string_view CellReference::value_of(const StoredRowView& row) const;

// Parses the reference on every call; for many rows, build one CellReference and reuse it.
std::string_view table_cell_display_value(const ResultLine& row, const TableColumnSpec& column) {
  return CellReference(column.capture_ref).value_of(row);
}

// The first of equal headers wins. The pointer leads into `columns` and is valid only as long as
// that vector is not changed.
const TableColumnSpec* find_column(const std::vector<TableColumnSpec>& columns, std::string_view header) {
  for (const auto& column : columns) {
    if (column.header == header) return &column;
  }
  return nullptr;
}

}  // namespace qv::regex_analysis::model
