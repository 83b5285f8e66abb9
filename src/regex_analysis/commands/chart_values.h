#pragma once
// How every chart type reads its rows: which rows (an even sample), which text an axis names in a
// row, and that text as a number.
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::commands {

// The text an axis reference names in `row` (borrowed from it, or empty). Leading "$" signs and
// surrounding white space are ignored; "" and "0" name the display text; "[a,b]" the first
// alternative with a non-empty text; a capture name its text; a group number >= 1 its text, or
// the display text when the group is beyond the row or empty; anything else the empty text.
std::string_view graph_capture_value(const model::ResultLine& row, std::string_view reference);

// `limit` rows spread evenly over `rows` in row order, always the first one; all rows when the
// limit is 0 or not below the row count.
std::vector<const model::ResultLine*> graph_sample(std::span<const model::ResultLine> rows, uint64_t limit);
// The positions of that sample among `count` rows.
std::vector<size_t> graph_sample_positions(size_t count, uint64_t limit);

// The axis title: its label when it has one (even empty), else "$" and its reference.
std::string axis_label(const model::GraphAxisConfig& axis);

std::string_view axis_text(const model::ResultLine& row, const model::GraphAxisConfig& axis);
std::optional<double> axis_number(const model::ResultLine& row, const model::GraphAxisConfig& axis);

// trunc(q) as an index: towards zero, 0 for a negative or NaN quotient, saturating when huge.
size_t truncate_index(double quotient);

// Ascending in IEEE total order: a negative NaN first, a positive NaN last.
void sort_total_order(std::vector<double>& values);

}  // namespace qv::regex_analysis::commands
