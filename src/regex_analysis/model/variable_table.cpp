/*
 * Keeps named values in an ordered map and expands them inside texts. Lookups match names exactly,
 * so names typed by users need to pass through the normalizer first to reach the same entry.
 * Entries carry a type that decides whether a clear keeps them and whether a user deletion may
 * remove them. Expansion works on a copy of the text and leaves the table unchanged.
 */
#include "regex_analysis/model/variable_table.h"

#include "text/unicode.h"

namespace qv::regex_analysis::model {
namespace {

bool has_scope_prefix(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char letter = text[0] >= 'A' && text[0] <= 'Z' ? static_cast<char>(text[0] - 'A' + 'a') : text[0];
  return letter == 'g' || letter == 'l' || letter == 'u';
}

// The search resumes behind each hit, so inserted text is not scanned again in the same call.
// `from` must not be empty, or the loop would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Size of `text` after replacing every `from` by `to`, without building it.
size_t replaced_size(std::string_view text, std::string_view from, std::string_view to) {
  size_t hits = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, hit + from.size())) {
    ++hits;
  }
  // Hits do not overlap, so the subtraction cannot wrap: 10 bytes with two 5-byte hits and a
  // 3-byte value give 10 - 10 + 6 = 6.
  return text.size() - hits * from.size() + hits * to.size();
}

}  // namespace

std::string normalize_user_var_name(std::string_view name) {
  std::string_view rest = text::trim_unicode(name);
  if (rest.size() >= 3 && rest.front() == '%' && rest.back() == '%') rest = rest.substr(1, rest.size() - 2);
  // The scope test looks at the first two bytes, so percent signs and inner blanks must be gone
  // before it.
  rest = text::trim_unicode(rest);
  // Every user variable is global, whichever scope the user typed.
  if (has_scope_prefix(rest)) rest = text::trim_unicode(rest.substr(2));
  if (rest.empty()) return {};
  return "%g:" + std::string(rest) + "%";
}

void VariableTable::set(const std::string& name, std::string value) {
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    it->second.value = std::move(value);
    return;
  }
  entries_.emplace(name, VarDescriptor{name, std::move(value), false, VarType::Mapping});
}

void VariableTable::set_user(const std::string& name, std::string value) {
  entries_.insert_or_assign(name, VarDescriptor{name, std::move(value), false, VarType::User});
}

bool VariableTable::delete_user(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end() || it->second.var_type != VarType::User) return false;
  entries_.erase(it);
  return true;
}

void VariableTable::clear() {
  std::erase_if(entries_, [](const auto& entry) { return entry.second.var_type != VarType::User; });
}

std::vector<VarDescriptor> VariableTable::get_all() const {
  std::vector<VarDescriptor> all;
  all.reserve(entries_.size());
  for (const auto& [name, descriptor] : entries_) all.push_back(descriptor);
  return all;
}

const VarDescriptor* VariableTable::find(const std::string& name) const {
  auto it = entries_.find(name);
  // The pointer refers into the map and dangles once the entry is erased.
  return it == entries_.end() ? nullptr : &it->second;
}

std::string VariableTable::substitute(std::string_view text) const {
  std::string current(text);
  if (entries_.empty()) return current;
  for (size_t pass = 0; pass < kMaxPasses; ++pass) {
    bool changed = false;
    // Names run in map order: a value naming a later variable is expanded in this pass, an earlier
    // one in the next.
    for (const auto& [name, descriptor] : entries_) {
      if (name.empty() || current.find(name) == std::string::npos) continue;
      if (replaced_size(current, name, descriptor.value) > kMaxTextBytes) return current;
      std::string next = replace_all(current, name, descriptor.value);
      // A value equal to its own name changes nothing and so does not force another pass.
      if (next != current) {
        current = std::move(next);
        changed = true;
      }
    }
    if (!changed) break;
  }
  return current;
}

}  // namespace qv::regex_analysis::model
