#pragma once
// A result row made field by field, as the engine's tests need them.
#include "regex_analysis/model/result_line.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::executor {

inline model::ResultLine row(std::uint64_t line, std::string text, std::vector<std::string> captures = {}) {
  model::ResultLine::Parts r;
  r.line_number = LineNumber(line);
  r.display_text = std::move(text);
  r.captures = std::move(captures);
  return r;
}

}  // namespace qv::regex_analysis::executor
