#pragma once
// A node's capture summary: the widest text per capture key over its rows, whether the rows are
// kept in memory or spilled. A row's scoped captures are its keys when it has any, else its
// positional captures by decimal group number, where an empty group 0 stands for the display
// text. Widths count Unicode scalar values; empty texts are never kept, and of equally wide texts
// the first stays.
#include "regex_analysis/model/result_line.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {

class CaptureWidths {
 public:
  void add(const ResultLine& row);
  // A row of this display text with `captures` empty captures and no named values.
  void add_without_captures(std::string_view display_text, std::size_t captures);
  // The summary of rows that come after those added so far (a summary made in parallel).
  void add_later(const CaptureWidths& later);
  std::map<std::string, std::string> take() &&;

 private:
  struct Widest {
    std::string text;
    std::size_t scalars = 0;
  };
  static void offer(std::optional<Widest>& held, std::string_view text);

  std::vector<std::optional<Widest>> numbered_;  // by group number
  std::map<std::string, std::optional<Widest>> named_;
};

}  // namespace qv::regex_analysis::model
