#pragma once
// The named text values of one result row that transformations address: captures, their
// copies, split parts, group-name and "a." aliases, scoped captures of multi-pattern rows.
#include <functional>
#include <map>
#include <string>

namespace qv::regex_analysis::executor {

// Slot key -> text. Ordered, so that a row's slots are always visited in the same order.
using SlotTable = std::map<std::string, std::string, std::less<>>;

}  // namespace qv::regex_analysis::executor
