#pragma once
// The variables of a session: user variables the user defines, and values that transformations
// and runs compute. Names are compared exactly (callers bring them into canonical form, such as
// "%g:{}%"); substitution replaces the whole name, delimiters included.
#include "regex_analysis/model/records.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {

class VariableTable {
 public:
  // Bounds of `substitute`: passes over the table, and the size of a replaced text.
  static constexpr size_t kMaxPasses = 16;
  static constexpr size_t kMaxTextBytes = 1'048'576;

  // An existing name keeps its type and only takes the value; a new one becomes a mapping variable.
  void set(const std::string& name, std::string value);
  // Inserts or replaces the whole entry as a user variable.
  void set_user(const std::string& name, std::string value);
  // Removes a user variable; false (and nothing changed) for a missing or non-user name.
  bool delete_user(const std::string& name);
  // Removes every variable that is not a user variable.
  void clear();
  std::vector<VarDescriptor> get_all() const;
  const VarDescriptor* find(const std::string& name) const;
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // `text` with every variable name replaced by its value, repeated while a pass changes
  // something, at most kMaxPasses passes; a replacement that would make the text longer than
  // kMaxTextBytes ends the work and returns the text from before it.
  std::string substitute(std::string_view text) const;

  bool operator==(const VariableTable&) const = default;

 private:
  std::map<std::string, VarDescriptor> entries_;
};

// The canonical key "%g:{}%" of a user variable, whatever scope prefix or percent signs the user
// typed ("myVar", "%g:myVar%", " L:myVar ", "%u: myVar%" all give "%g:myVar%"); the empty text
// when no name is left. Pure: report generation calls it from any thread.
std::string normalize_user_var_name(std::string_view name);

}  // namespace qv::regex_analysis::model
