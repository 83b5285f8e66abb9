// The text kinds of apply_action: affixes, replacement, insertion, cutting, trimming, padding,
// splitting and table lookup.
#include "expressions/value_numbers.h"
#include "regex_analysis/engine/transformation_steps.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qv::regex_analysis::transformation::kinds {
using namespace expressions;
namespace {

// An absent text becomes the empty string, so prefix and postfix then return the value unchanged.
std::string substituted(const std::optional<std::string>& text, const VariableTable& variables) {
  return text ? variables.substitute(*text) : std::string{};
}

// Start and length come from the parameters and may be huge; a sum that wrapped round would turn a
// far end into a near one.
size_t saturating_add(size_t a, size_t b) {
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

// Joins the half-open range from `begin` to `end`; callers keep `end` within the list, as nothing
// is checked here.
std::string joined(const std::vector<std::string_view>& characters, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) out.append(characters[i]);
  return out;
}

// The first character boundary at or after `pos`.
size_t next_boundary(std::string_view text, size_t pos) {
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// An absent separator means one space, while an empty one means runs of white space. "a  b" with
// two spaces gives "a", "" and "b" in the first case, but only "a" and "b" in the second.
std::vector<std::string_view> fields_of(std::string_view value, const std::optional<std::string>& separator) {
  std::vector<std::string_view> fields;
  const std::string_view sep = separator ? std::string_view(*separator) : std::string_view(" ");
  if (!sep.empty()) {
    size_t begin = 0;
    for (size_t found; (found = value.find(sep, begin)) != std::string_view::npos; begin = found + sep.size()) {
      fields.push_back(value.substr(begin, found - begin));
    }
    // The rest is added even when empty, so this branch returns at least one field, and a
    // separator at the end yields a final empty field.
    fields.push_back(value.substr(begin));
    return fields;
  }
  // Runs of white space separate; empty fields are dropped.
  size_t field_start = std::string_view::npos;
  // `pos` is the byte offset of the current character, and `field_start` is npos while outside a
  // field. Both are byte offsets because substr needs them.
  size_t pos = 0;
  for (std::string_view character : text::split_characters(value)) {
    if (text::is_unicode_whitespace(text::character_code_point(character))) {
      if (field_start != std::string_view::npos) fields.push_back(value.substr(field_start, pos - field_start));
      field_start = std::string_view::npos;
    } else if (field_start == std::string_view::npos) {
      field_start = pos;
    }
    pos += character.size();
  }
  // A field that runs to the end of the value has no white space after it to close it.
  if (field_start != std::string_view::npos) fields.push_back(value.substr(field_start));
  return fields;
}

}  // namespace

NewValue prefix(const ActionParams& params, std::string_view value, const VariableTable& variables) {
  return substituted(params.text, variables).append(value);
}

NewValue postfix(const ActionParams& params, std::string_view value, const VariableTable& variables) {
  return std::string(value).append(substituted(params.text, variables));
}

// Variables are filled in for the replacement only; the searched text is taken literally. Matches
// run from left to right without overlap, so "aa" is found once in "aaa" and the last "a" stays.
NewValue replace(const ActionParams& params, std::string_view value, const VariableTable& variables) {
  const std::string_view find = params.find ? std::string_view(*params.find) : std::string_view{};
  const std::string replacement = substituted(params.replace_with, variables);
  std::string out;
  // With "-" as the replacement, "ab" becomes "-a-b-".
  if (find.empty()) {
    // The empty text matches at every character boundary, the end included.
    for (std::string_view character : text::split_characters(value)) out.append(replacement).append(character);
    return out.append(replacement);
  }
  size_t begin = 0;
  for (size_t found; (found = value.find(find, begin)) != std::string_view::npos; begin = found + find.size()) {
    out.append(value.substr(begin, found - begin)).append(replacement);
  }
  return out.append(value.substr(begin));
}

NewValue insert(const ActionParams& params, std::string_view value, const VariableTable& variables) {
  const std::string text = substituted(params.text, variables);
  const std::string_view direction = params.direction ? std::string_view(*params.direction) : "left";
  // A positive interval takes over entirely, and the start position is then ignored.
  if (params.every_nth && *params.every_nth > 0) {
    return insert_every_nth(value, text, *params.every_nth, direction);
  }
  // The start counts bytes, unlike in sub_str, and is cut to the value's size. For "right" it
  // counts back from the end: in "abcd" a start of 1 inserts before the "d".
  const size_t offset = std::min(params.start.value_or(0), value.size());
  // A position inside a character moves on to the next character boundary.
  const size_t position = next_boundary(value, direction == "right" ? value.size() - offset : offset);
  std::string out(value.substr(0, position));
  return out.append(text).append(value.substr(position));
}

// Counts characters rather than bytes, so a multi-byte character is never cut. A start beyond the
// end gives an empty text, not none.
NewValue sub_str(const ActionParams& params, std::string_view value) {
  const std::vector<std::string_view> characters = text::split_characters(value);
  const size_t n = characters.size();
  const size_t s = params.start.value_or(0);
  // The default length is the whole value, so without one the cut runs to the end; the later limit
  // to n takes care of the excess.
  const size_t l = params.length.value_or(n);
  if (params.direction && *params.direction == "right") {
    // For "right" the start is the number of characters left out at the end: "abcdef" with start 1
    // and length 2 reaches back 3 characters and gives "de".
    const size_t reach = saturating_add(s, l);
    const size_t begin = reach <= n ? n - reach : 0;
    return joined(characters, begin, std::min(n, saturating_add(begin, l)));
  }
  const size_t begin = std::min(s, n);
  return joined(characters, begin, std::min(n, saturating_add(begin, l)));
}

NewValue trim(const ActionParams& params, std::string_view value) {
  const std::vector<std::string_view> set =
      params.text && !params.text->empty() ? text::split_characters(*params.text) : std::vector<std::string_view>{};
  // The text is a set of single characters, not a sequence: "ab" removes every leading or trailing
  // "a" or "b" in any order. Without a text, white space is removed.
  const auto removable = [&set](std::string_view character) {
    if (set.empty()) return text::is_unicode_whitespace(text::character_code_point(character));
    return std::find(set.begin(), set.end(), character) != set.end();
  };
  const std::vector<std::string_view> characters = text::split_characters(value);
  const std::string_view direction = params.direction ? std::string_view(*params.direction) : "both";
  size_t begin = 0;
  size_t end = characters.size();
  // Each side is skipped only for the opposite direction, so an unknown direction trims both ends.
  if (direction != "right") {
    while (begin < end && removable(characters[begin])) ++begin;
  }
  if (direction != "left") {
    while (end > begin && removable(characters[end - 1])) --end;
  }
  return joined(characters, begin, end);
}

NewValue pad(const ActionParams& params, std::string_view value, bool at_front) {
  const int32_t width = params.amount.value_or(8);
  const size_t count = text::split_characters(value).size();
  // The width counts characters, and a value already that long is returned whole, never shortened.
  if (width <= 0 || count >= static_cast<size_t>(width)) return std::string(value);
  const size_t missing = static_cast<size_t>(width) - count;
  // Padding shares the formatter's bound so that one row cannot ask for gigabytes.
  if (missing > kMaxPaddingDigits) return std::nullopt;
  // Only the first character of the text is used. It is a view into params.text, so it stays valid
  // after the temporary list is gone.
  const std::string_view pad_character =
      params.text && !params.text->empty() ? text::split_characters(*params.text).front() : " ";
  std::string padding;
  padding.reserve(missing * pad_character.size());
  for (size_t i = 0; i < missing; ++i) padding.append(pad_character);
  return at_front ? padding.append(value) : std::string(value).append(padding);
}

NewValue split(const ActionParams& params, std::string_view value) {
  const std::vector<std::string_view> fields = fields_of(value, params.text);
  const int64_t index = params.amount.value_or(0);
  // Negative indexes count from the end: in "a,b,c" split at commas, -1 is 3 - 1 = 2, the field
  // "c". An index outside the list on either side answers none.
  const int64_t position = index < 0 ? static_cast<int64_t>(fields.size()) + index : index;
  if (position < 0 || position >= static_cast<int64_t>(fields.size())) return std::nullopt;
  return std::string(fields[static_cast<size_t>(position)]);
}

// Searches lines of the form key=value and returns the value of the first match. Both sides are
// compared and returned without surrounding white space, and case matters.
NewValue lookup(const ActionParams& params, std::string_view value) {
  const std::string_view key = text::trim_unicode(value);
  const std::string_view table = params.text ? std::string_view(*params.text) : std::string_view{};
  size_t begin = 0;
  while (begin <= table.size()) {
    const size_t newline = table.find('\n', begin);
    std::string_view line =
        table.substr(begin, newline == std::string_view::npos ? std::string_view::npos : newline - begin);
    // After the last line `begin` is set one past the size, which is what ends the loop; the size
    // itself is still a valid start, for an empty last line.
    begin = newline == std::string_view::npos ? table.size() + 1 : newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_unicode(line);
    // The first equals sign divides the line, so the value may contain more of them. Lines without
    // one are skipped.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::trim_unicode(line.substr(0, equals)) == key) {
      return std::string(text::trim_unicode(line.substr(equals + 1)));
    }
  }
  // Decides what a missing key gives: the fixed text for "literal", an empty text for "empty", and
  // otherwise the trimmed value itself.
  const std::string_view fallback = params.format ? std::string_view(*params.format) : "passthrough";
  if (fallback == "literal") return params.replace_with.value_or("");
  if (fallback == "empty") return std::string{};
  return std::string(key);
}

}  // namespace qv::regex_analysis::transformation::kinds
