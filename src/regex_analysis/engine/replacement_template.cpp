/*
 * Copies the template from left to right and hands each "$" to the reference parser, which tries
 * its forms and asks the writer to append the value. The writer appends only when it finds that
 * value, so a failed form leaves no output behind and the next can be tried. Text and key ranges
 * grow together, which makes each range a byte offset into the finished text. Inserted values are
 * not scanned again, so a "$" inside a captured text stays literal.
 */
#include "regex_analysis/engine/replacement_template.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace qv::regex_analysis::executor {
namespace {

// These tests accept ASCII only, whatever the locale, so a byte of a multi-byte UTF-8 character
// ends a name.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char c) { return is_letter(c) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

template <typename Pred>
std::size_t run_end(std::string_view s, std::size_t from, Pred pred) {
  while (from < s.size() && pred(s[from])) ++from;
  return from;
}

// Builds the output of one template, recording where each key's text went.
class TemplateWriter {
 public:
  TemplateWriter(const std::vector<std::string>& captures, const text::GroupNames& names,
                 const Compositions& compositions, const SlotTable& slots, std::string_view fallback,
                 std::size_t template_size)
      : captures_(captures), names_(names), compositions_(compositions), slots_(slots), fallback_(fallback) {
    out_.text.reserve(template_size * 2);
  }

  void literal(std::string_view text) { out_.text += text; }

  // Appends slot `key` when it exists.
  bool slot(std::string_view key) {
    const auto it = slots_.find(key);
    if (it == slots_.end()) return false;
    insert(key, it->second);
    return true;
  }

  // Appends group `group` when the row has it: its composition, else its captured text.
  bool group(std::uint64_t group) {
    // This comes before the compositions, so a composition for a group the row lacks is not used.
    if (group >= captures_.size()) return false;
    if (const auto it = compositions_.find(group); it != compositions_.end()) {
      const std::size_t at = out_.text.size();
      out_.text += it->second.text;
      // Part ranges count from the start of the composition, so they are shifted by where it
      // lands: a part at 0-3 inserted at byte 10 is recorded as 10-13.
      for (const CompositionPart& part : it->second.parts) {
        out_.positions[part.key].push_back({at + part.start, at + part.end});
      }
      return true;
    }
    std::string_view value = captures_[group];
    // Only group 0 has a fallback. Another empty group still counts as found and records an empty
    // range.
    if (group == 0 && value.empty()) value = fallback_;
    insert(std::to_string(group), value);
    return true;
  }

  // Appends the first group called `name`, else the slot of that name.
  bool name(std::string_view name) {
    for (std::size_t g = 0; g < names_.size(); ++g) {
      if (names_[g] && *names_[g] == name) {
        if (group(g)) return true;
        // Later groups of the same name are not tried; the slot of that name is.
        break;
      }
    }
    return slot(name);
  }

  FilledTemplate finish() && { return std::move(out_); }

 private:
  void insert(std::string_view key, std::string_view value) {
    const std::size_t at = out_.text.size();
    out_.text += value;
    // The lookup takes the view as it is, so a key string is built only for the key's first range.
    const auto it = out_.positions.find(key);
    auto& ranges = it != out_.positions.end() ? it->second : out_.positions[std::string(key)];
    ranges.push_back({at, out_.text.size()});
  }

  const std::vector<std::string>& captures_;
  const text::GroupNames& names_;
  const Compositions& compositions_;
  const SlotTable& slots_;
  std::string_view fallback_;
  FilledTemplate out_;
};

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits gives nothing, so its "$" stays as written.
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Tries the reference forms after the "$" at `dollar`; the position after the reference, or
// nothing when none applies.
std::optional<std::size_t> reference(std::string_view t, std::size_t dollar, TemplateWriter& out) {
  const std::size_t begin = dollar + 1;
  if (begin >= t.size()) return std::nullopt;
  const char first = t[begin];

  if (is_digit(first)) {
    const std::size_t digits_end = run_end(t, begin, is_digit);
    // A digit must follow the dot: "$4." is group 4 and then a plain dot.
    if (digits_end + 1 < t.size() && t[digits_end] == '.' && is_digit(t[digits_end + 1])) {
      const std::size_t copy_end = run_end(t, digits_end + 1, is_digit);
      if (out.slot(t.substr(begin, copy_end - begin))) return copy_end;
    }
    // The whole run of digits is one number: "$12" is not retried as group 1 followed by "2".
    const auto number = parse_decimal(t.substr(begin, digits_end - begin));
    if (number && out.group(*number)) return digits_end;
    return std::nullopt;
  }

  if (is_lower(first) && begin + 2 < t.size() && t[begin + 1] == '.') {
    const std::size_t rest = begin + 2;
    std::size_t key_end = rest;
    if (is_digit(t[rest])) {
      // Trailing dots are given back to the text, so "$b.1." looks up "b.1" and keeps the last
      // dot. The loop stops at the digit that began the run.
      key_end = run_end(t, rest, [](char c) { return is_digit(c) || c == '.'; });
      while (t[key_end - 1] == '.') --key_end;
    } else if (is_name_start(t[rest])) {
      key_end = run_end(t, rest, is_name_char);
    }
    // When no slot matches, "$b.x" can still be the name "b" followed by ".x".
    if (key_end > rest && out.slot(t.substr(begin, key_end - begin))) return key_end;
  }

  if (is_name_start(first)) {
    const std::size_t name_end = run_end(t, begin, is_name_char);
    if (out.name(t.substr(begin, name_end - begin))) return name_end;
  }
  return std::nullopt;
}

}  // namespace

FilledTemplate substitute_with_positions(std::string_view template_text, const std::vector<std::string>& captures,
                                         const text::GroupNames& capture_names, const Compositions& compositions,
                                         const SlotTable& slots, std::string_view fallback) {
  TemplateWriter out(captures, capture_names, compositions, slots, fallback, template_text.size());
  std::size_t i = 0;
  while (i < template_text.size()) {
    const std::size_t dollar = std::min(template_text.find('$', i), template_text.size());
    out.literal(template_text.substr(i, dollar - i));
    if (dollar == template_text.size()) break;
    if (const auto next = reference(template_text, dollar, out)) {
      i = *next;
    } else {
      out.literal("$");
      // Scanning resumes right after the "$", so "$$1" gives "$" and then group 1.
      i = dollar + 1;
    }
  }
  return std::move(out).finish();
}

}  // namespace qv::regex_analysis::executor
