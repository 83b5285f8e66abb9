#include "text/regex_dialect.h"

#include <algorithm>

namespace qv::text {
namespace {

// Class bodies (without brackets) of the Unicode perl classes. White_Space: U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}";
// The complement of kSpaceItems over all code points, spelled out because RE2 classes cannot
// nest a negated class.
constexpr std::string_view kNotSpaceItems =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}"
    "\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}"
    "\\x{3001}-\\x{10FFFF}";
// Unicode's word set: Alphabetic, marks, decimal digits, connector punctuation, joiners.
// RE2 has no Alphabetic property; it is letters plus letter numbers plus Other_Alphabetic, whose
// members outside the marks are the circled and squared Latin letters listed here.
constexpr std::string_view kWordItems =
    "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}"
    "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

// Length of the escape at `at` (a backslash): two bytes, or through the closing brace of a
// braced form like `\p{Greek}` or `\x{1F600}`, so that braces are not read as syntax.
size_t escape_length(std::string_view p, size_t at) {
  if (at + 2 < p.size() && p[at + 2] == '{') {
    size_t close = p.find('}', at + 3);
    return (close == std::string_view::npos ? p.size() : close + 1) - at;
  }
  return std::min<size_t>(2, p.size() - at);
}

class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) { out_.reserve(pattern.size()); }

  Result<std::string> run() {
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (c == '\\') {
        escape_outside_class();
      } else if (c == '[') {
        QV_TRY_STATUS(bracket_class());
      } else if (p_.compare(i_, 3, "(?<") == 0 && i_ + 3 < p_.size() && p_[i_ + 3] != '=' && p_[i_ + 3] != '!') {
        out_ += "(?P<";
        i_ += 3;
      } else {
        out_ += c;
        ++i_;
      }
    }
    return std::move(out_);
  }

 private:
  void escape_outside_class() {
    if (i_ + 1 >= p_.size()) {  // a trailing backslash: RE2 reports it
      out_ += '\\';
      ++i_;
      return;
    }
    switch (p_[i_ + 1]) {
      case 'd': out_ += "\\p{Nd}"; break;
      case 'D': out_ += "\\P{Nd}"; break;
      case 's': wrap('[', kSpaceItems); break;
      case 'S': wrap('^', kSpaceItems); break;
      case 'w': wrap('[', kWordItems); break;
      case 'W': wrap('^', kWordItems); break;
      case 'Q': {
        size_t end = p_.find("\\E", i_ + 2);
        size_t len = (end == std::string_view::npos ? p_.size() : end + 2) - i_;
        out_.append(p_.substr(i_, len));
        i_ += len;
        return;
      }
      default: {
        size_t len = escape_length(p_, i_);
        out_.append(p_.substr(i_, len));
        i_ += len;
        return;
      }
    }
    i_ += 2;
  }

  // `[items]` when `kind` is '[', `[^items]` when it is '^'.
  void wrap(char kind, std::string_view items) {
    out_ += kind == '^' ? "[^" : "[";
    out_ += items;
    out_ += ']';
  }

  Status bracket_class() {
    const size_t open = i_;
    size_t j = i_ + 1;
    bool negated = false;
    if (j < p_.size() && p_[j] == '^') {
      negated = true;
      ++j;
    }
    std::string body;
    bool negated_word = false;
    bool first = true;
    for (;;) {
      if (j >= p_.size()) {  // unterminated: RE2 reports "missing ]"
        out_.append(p_.substr(open));
        i_ = p_.size();
        return success();
      }
      char c = p_[j];
      if (c == ']' && !first) {
        ++j;
        break;
      }
      first = false;
      if (c == '[') {
        size_t close = p_.compare(j, 2, "[:") == 0 ? p_.find(":]", j + 2) : std::string_view::npos;
        if (close == std::string_view::npos) {
          return errorf(
              "nested character classes are not supported (at byte {}); write a "
              "literal '[' inside a class as '\\['",
              j);
        }
        body.append(p_.substr(j, close + 2 - j));
        j = close + 2;
      } else if ((c == '&' || c == '-' || c == '~') && j + 1 < p_.size() && p_[j + 1] == c) {
        return errorf(
            "character class set operation `{}{}` is not supported (at byte {}); "
            "use an alternation or list the members instead",
            c, c, j);
      } else if (c == '\\' && j + 1 < p_.size()) {
        switch (p_[j + 1]) {
          case 'd': body += "\\p{Nd}"; break;
          case 'D': body += "\\P{Nd}"; break;
          case 's': body += kSpaceItems; break;
          case 'S': body += kNotSpaceItems; break;
          case 'w': body += kWordItems; break;
          case 'W': negated_word = true; break;
          default: {
            size_t len = escape_length(p_, j);
            body.append(p_.substr(j, len));
            j += len;
            continue;
          }
        }
        j += 2;
      } else {
        body += c;
        ++j;
      }
    }
    i_ = j;
    if (!negated_word) {
      out_ += negated ? "[^" : "[";
      out_ += body;
      out_ += ']';
    } else if (body.empty()) {
      wrap(negated ? '[' : '^', kWordItems);
    } else if (negated) {
      return errorf(
          "`\\W` inside a negated character class is not supported (at byte {}); "
          "write the class with `\\w` instead",
          open);
    } else {
      out_ += "(?:[";
      out_ += body;
      out_ += "]|";
      wrap('^', kWordItems);
      out_ += ')';
    }
    return success();
  }

  std::string_view p_;
  size_t i_ = 0;
  std::string out_;
};

}  // namespace

Result<std::string> translate_regex_dialect(std::string_view pattern) { return Translator(pattern).run(); }

std::size_t group_nesting_depth(std::string_view pattern) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t i = 0;
  const auto skip_escape = [&] {  // at a backslash
    if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') {
      const std::size_t end = pattern.find("\\E", i + 2);
      i = end == std::string_view::npos ? pattern.size() : end + 2;
    } else {
      i += 2;
    }
  };
  while (i < pattern.size()) {
    switch (pattern[i]) {
      case '\\': skip_escape(); break;
      case '[': {  // a class: a leading ']' is literal, POSIX names sit in [: :]
        ++i;
        if (i < pattern.size() && pattern[i] == '^') ++i;
        if (i < pattern.size() && pattern[i] == ']') ++i;
        while (i < pattern.size() && pattern[i] != ']') {
          if (pattern[i] == '\\') {
            skip_escape();
          } else if (pattern.compare(i, 2, "[:") == 0 && pattern.find(":]", i + 2) != std::string_view::npos) {
            i = pattern.find(":]", i + 2) + 2;
          } else {
            ++i;
          }
        }
        ++i;
        break;
      }
      case '(':
        deepest = std::max(deepest, ++depth);
        ++i;
        break;
      case ')':
        if (depth > 0) --depth;
        ++i;
        break;
      default: ++i;
    }
  }
  return deepest;
}

}  // namespace qv::text
