#pragma once
// Unicode text services on valid UTF-8: white-space trimming, full case mappings and display
// widths.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// True for the characters of the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

// The full lower-case mapping of `text` (U+0130 becomes "i\u0307"; a capital sigma at the end of a
// word becomes the final form), as case-insensitive comparisons need. ASCII runs take a fast path.
std::string to_lower_full(std::string_view text);
// The same, appended to `out` (for loops that reuse one buffer).
void append_lower_full(std::string_view text, std::string& out);

// Finds one text inside others, as it is or with both lowered in full (as to_lower_full does).
// Keeps the lowered copy of the text searched last, so that searching many texts allocates
// nothing; one finder serves one thread.
class TextFinder {
 public:
  TextFinder(std::string_view needle, bool ignore_case);
  bool found_in(std::string_view haystack);
  // False only when neither `haystack` nor any part of it holds the needle: a cheap look at a
  // whole text before its parts are searched one by one.
  bool may_be_within(std::string_view haystack);

  // An ASCII needle's first and last bytes, each with the bit that folds a capital onto it when
  // it is a letter: what the vector filter compares every place with.
  struct Edges {
    char first = 0;
    char first_case = 0;
    char last = 0;
    char last_case = 0;
  };

 private:
  std::string needle_;
  bool ignore_case_;
  bool ascii_needle_;
  Edges edges_;
  bool wide_;  // whether this processor runs the 32-place scan
  std::string lowered_;
};

// The full upper-case mapping of `text`: a character may become several ("\u00DF" becomes "SS").
std::string to_upper_full(std::string_view text);

// The columns `text` takes in a fixed-width font: East Asian wide characters and emoji 2,
// combining marks, control and other zero-width characters 0, every other character 1 (a
// malformed byte counts as the replacement character it is shown as).
size_t display_width(std::string_view text);

}  // namespace qv::text
