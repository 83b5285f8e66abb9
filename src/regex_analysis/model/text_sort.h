#pragma once
// Sorting rows by a text of each: byte order, equal texts in ascending storage order, in both
// directions.
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace qv::regex_analysis::model {

// The text of the row at a storage index; called from several threads at once, and the text must
// live as long as the sort.
using TextOf = std::function<std::string_view(size_t index)>;

// Sorts the storage indices `indices` by the texts of their rows.
void sort_indices_by_text(std::span<size_t> indices, const TextOf& text_of, bool descending);

}  // namespace qv::regex_analysis::model
