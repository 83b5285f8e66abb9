#pragma once
// A direct reader for rows in exactly the form append_result_line_json writes (keys in writing
// order, no white space, common escapes): spill files are read row by row without a JSON tree.
// Anything else answers none, and the caller reads the text with the strict reader, which also
// gives the exact error message.
#include "regex_analysis/model/result_line.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

std::optional<ResultLine> read_result_line_direct(std::string_view text);
// Only the line number and the display text, into `row`, reading no further than them; false when
// the text is not in the writer's form up to there.
bool read_result_line_head_direct(std::string_view text, ResultLine& row);

// A stored row's texts read in place, for readers of millions of spilled rows that need only its
// texts and cells: views into the stored text, or into the view's own buffer for a text with
// escapes, valid until the next read into the view or the stored text goes. Its accessors answer
// as those of the ResultLine that parse_result_line makes of the same text; its decorations and
// capture styles are checked and left out. One view is read into again and again, so its buffers
// are allocated once.
class StoredRowView {
 public:
  // The stored names and values, in name order.
  class Named {
   public:
    using Entry = std::pair<std::string_view, std::string_view>;
    explicit Named(const std::vector<Entry>& entries) : entries_(entries) {}
    bool empty() const { return entries_.empty(); }
    const Entry* end() const { return entries_.data() + entries_.size(); }
    const Entry* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != end(); }
    std::optional<std::string_view> value(std::string_view name, const NameHint& hint = NameHint()) const;

   private:
    const std::vector<Entry>& entries_;
  };

  // False, the view left unusable, when `text` is not in the writer's form, has names out of
  // order, or has escapes only the strict reader decodes.
  bool read(std::string_view text);

  std::string_view display_text() const { return display_text_; }
  size_t capture_count() const { return captures_.size(); }
  std::string_view capture(size_t group) const {
    return group < captures_.size() ? captures_[group] : std::string_view();
  }
  Named scoped_captures() const { return Named(named_); }

 private:
  friend class StoredRowTarget;
  std::string_view display_text_;
  std::vector<std::string_view> captures_;
  std::vector<Named::Entry> named_;
  std::string unescaped_;
};

}  // namespace qv::regex_analysis::model
