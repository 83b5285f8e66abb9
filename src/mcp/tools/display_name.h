#pragma once
// How tool messages show a value of the analysis model: its saved name with an upper-case initial
// ("ReportTemplate", "NoResults", "Dec2Hex").
#include "regex_analysis/model/value_lists.h"

#include <string>

namespace qv::mcp::tools {

template <typename E>
std::string display_name(E value) {
  std::string name(regex_analysis::model::enum_name(value));
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace qv::mcp::tools
