#pragma once
// Rows for chart tests: each row's named captures as (name, text) pairs.
#include "regex_analysis/model/result_line.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::test {

using Captures = std::initializer_list<std::pair<const char*, const char*>>;

inline std::vector<model::ResultLine> rows_of(std::initializer_list<Captures> rows) {
  std::vector<model::ResultLine> out;
  for (const Captures& captures : rows) {
    model::ResultLine::Parts row;
    row.line_number = qv::LineNumber(out.size());
    row.display_text = "line " + std::to_string(out.size());
    row.captures = {""};
    for (const auto& [name, text] : captures) row.scoped_captures[name] = text;
    out.push_back(std::move(row));
  }
  return out;
}

// Rows whose capture `name` holds each of `texts` in turn.
inline std::vector<model::ResultLine> column_rows(const char* name, std::initializer_list<const char*> texts) {
  std::vector<model::ResultLine> out;
  for (const char* text : texts) {
    model::ResultLine::Parts row;
    row.line_number = qv::LineNumber(out.size());
    row.scoped_captures[name] = text;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace qv::regex_analysis::test
