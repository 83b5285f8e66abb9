/*
 * Turns result rows into the texts and numbers that charts plot. graph_sample picks the rows,
 * graph_capture_value resolves an axis reference to a text in one row, and axis_number parses that
 * text. Sampled rows and texts are borrowed, so the rows must outlive them.
 */
#include "regex_analysis/commands/chart_values.h"

#include "base/mapped.h"
#include "text/numbers.h"
#include "text/unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qv::regex_analysis::commands {
namespace {

// The group's text when `piece` is a group number within the row whose text is not empty.
std::optional<std::string_view> non_empty_group(const model::ResultLine& row, std::string_view piece,
                                                bool group_zero_allowed) {
  const std::optional<uint64_t> group = text::parse_u64_decimal(piece);
  // Valid numbers run from 0 to capture_count() - 1: with a count of 3, groups 1 and 2 pass, and 0
  // only where the caller allows it.
  if (!group || (*group == 0 && !group_zero_allowed) || *group >= row.capture_count()) return std::nullopt;
  const std::string_view captured = row.capture(*group);
  if (captured.empty()) return std::nullopt;
  return captured;
}

// Tries the pieces from left to right, each as a name first and then as a group number. For "user,
// 2" an empty or absent "user" leads on to group 2.
std::string_view first_alternative(const model::ResultLine& row, std::string_view list) {
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view piece = text::trim_unicode(list.substr(0, comma));
    const auto named = row.scoped_captures();
    if (const auto scoped = named.find(piece); scoped != named.end() && !scoped->second.empty()) return scoped->second;
    // Group 0 is allowed here and means the captured text of that group, whereas a bare "0"
    // outside brackets means the display text.
    if (std::optional<std::string_view> group = non_empty_group(row, piece, true)) return *group;
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view graph_capture_value(const model::ResultLine& row, std::string_view reference) {
  reference = text::trim_unicode(reference);
  while (reference.starts_with('$')) reference.remove_prefix(1);
  if (reference.empty() || reference == "0") return row.display_text();
  if (reference.size() >= 2 && reference.front() == '[' && reference.back() == ']') {
    return first_alternative(row, reference.substr(1, reference.size() - 2));
  }
  const auto named = row.scoped_captures();
  // A known name ends the search even when its text is empty; only the bracket form skips empty
  // texts.
  if (const auto scoped = named.find(reference); scoped != named.end()) return scoped->second;
  if (text::parse_u64_decimal(reference)) {
    return non_empty_group(row, reference, false).value_or(row.display_text());
  }
  return {};
}

std::vector<size_t> graph_sample_positions(size_t count, uint64_t limit) {
  std::vector<size_t> positions;
  if (limit > 0 && limit < count) {
    const double step = static_cast<double>(count) / static_cast<double>(limit);
    positions.reserve(limit);
    // Ten rows with a limit of 4 give a step of 2.5 and the positions 0, 2, 5 and 7. The last row
    // is not necessarily included, and the min keeps rounding from leading past the end.
    for (uint64_t i = 0; i < limit; ++i) {
      positions.push_back(std::min(count - 1, truncate_index(step * static_cast<double>(i))));
    }
  } else {
    positions.resize(count);
    for (size_t i = 0; i < count; ++i) positions[i] = i;
  }
  return positions;
}

std::vector<const model::ResultLine*> graph_sample(std::span<const model::ResultLine> rows, uint64_t limit) {
  return mapped(graph_sample_positions(rows.size(), limit), [&](size_t position) { return &rows[position]; });
}

std::string axis_label(const model::GraphAxisConfig& axis) { return axis.label ? *axis.label : "$" + axis.capture_ref; }

std::string_view axis_text(const model::ResultLine& row, const model::GraphAxisConfig& axis) {
  return graph_capture_value(row, axis.capture_ref);
}

std::optional<double> axis_number(const model::ResultLine& row, const model::GraphAxisConfig& axis) {
  return text::graph_parse_f64(axis_text(row, axis));
}

size_t truncate_index(double quotient) {
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(quotient > 0)) return 0;
  // Converting a double beyond the range of size_t is undefined, so this must come before the
  // cast.
  if (quotient >= static_cast<double>(std::numeric_limits<size_t>::max())) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(quotient);
}

void sort_total_order(std::vector<double>& values) {
  // The bits of a double, flipped so that unsigned order is IEEE total order.
  const auto key = [](double v) {
    // Negative values have all bits inverted, so larger magnitudes sort lower; the others get the
    // top bit set and land above them. Thus -0.0 becomes 0x7FFFFFFFFFFFFFFF and 0.0 becomes
    // 0x8000000000000000, right next to each other.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  };
  // Comparing the doubles with < would break the ordering std::sort requires as soon as a NaN is
  // present.
  std::sort(values.begin(), values.end(), [&](double a, double b) { return key(a) < key(b); });
}

}  // namespace qv::regex_analysis::commands
