#include "line_search/superset_pattern.h"

#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace qv::line_search {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// The characters beyond ASCII that RE2's case folding maps to an ASCII letter.
constexpr char32_t kKelvinSign = 0x212A;
constexpr char32_t kLongS = 0x17F;

// A set of code points as ranges, kept sorted and merged on demand.
class CodePoints {
 public:
  CodePoints() = default;
  CodePoints(char32_t lo, char32_t hi) { add(lo, hi); }
  static CodePoints all() { return {0, kLastCodePoint}; }

  void add(char32_t lo, char32_t hi) {
    ranges_.emplace_back(lo, hi);
    merged_ = false;
  }
  void add(const CodePoints& other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    merged_ = false;
  }
  CodePoints with(const CodePoints& other) const {
    CodePoints out = *this;
    out.add(other);
    return out;
  }

  bool contains(char32_t c) {
    merge();
    return std::any_of(ranges_.begin(), ranges_.end(), [c](const auto& r) { return r.first <= c && c <= r.second; });
  }
  bool reaches_beyond_ascii() {
    merge();
    return !ranges_.empty() && ranges_.back().second >= 0x80;
  }

  CodePoints complement() {
    merge();
    CodePoints out;
    char32_t next = 0;
    for (const auto& [lo, hi] : ranges_) {
      if (lo > next) out.add(next, lo - 1);
      next = hi + 1;
    }
    if (next <= kLastCodePoint) out.add(next, kLastCodePoint);
    return out;
  }

  CodePoints intersection(CodePoints other) { return complement().with(other.complement()).complement(); }

  // The ranges without the surrogates, which no UTF-8 text holds.
  std::vector<std::pair<char32_t, char32_t>> encodable() {
    merge();
    std::vector<std::pair<char32_t, char32_t>> out;
    for (const auto& [lo, hi] : ranges_) {
      if (lo < kFirstSurrogate) out.emplace_back(lo, std::min<char32_t>(hi, kFirstSurrogate - 1));
      if (hi > kLastSurrogate) out.emplace_back(std::max<char32_t>(lo, kLastSurrogate + 1), hi);
    }
    return out;
  }

 private:
  void merge() {
    if (merged_) return;
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : ranges_) {
      if (!merged.empty() && r.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    ranges_ = std::move(merged);
    merged_ = true;
  }

  std::vector<std::pair<char32_t, char32_t>> ranges_;
  bool merged_ = true;
};

CodePoints ascii_letters() {
  CodePoints letters('A', 'Z');
  letters.add('a', 'z');
  return letters;
}

// Every code point that RE2's case folding may give for one of `set`, and the set itself. Beyond
// ASCII the folding is not worked out: any such member brings in all non-ASCII code points and
// the ASCII letters.
CodePoints folded(CodePoints set) {
  CodePoints out = set;
  for (char32_t lower = 'a'; lower <= 'z'; ++lower) {
    const char32_t upper = lower - 'a' + 'A';
    if (set.contains(lower) || set.contains(upper)) {
      out.add(lower, lower);
      out.add(upper, upper);
    }
  }
  if (set.contains('k') || set.contains('K')) out.add(kKelvinSign, kKelvinSign);
  if (set.contains('s') || set.contains('S')) out.add(kLongS, kLongS);
  if (set.reaches_beyond_ascii()) {
    out.add(0x80, kLastCodePoint);
    out.add(ascii_letters());
  }
  return out;
}

// A class's members as two bounds of what RE2 makes of them: `over` holds all of it, `under`
// only what it surely holds (a negated class excludes `under`).
struct Members {
  CodePoints over;
  CodePoints under;
};

Members exactly(const CodePoints& set) { return {set, set}; }

// RE2's perl classes, which are ASCII (the regex layer spells out the Unicode ones).
std::optional<Members> perl_class(char letter) {
  CodePoints digit('0', '9');
  CodePoints word = ascii_letters();
  word.add('0', '9');
  word.add('_', '_');
  // RE2's \s is [\t\n\f\r ]; the vertical tab is allowed for in the bound that holds all of it.
  CodePoints space_under('\t', '\n');
  space_under.add('\f', '\r');
  space_under.add(' ', ' ');
  CodePoints space_over('\t', '\r');
  space_over.add(' ', ' ');
  switch (letter) {
    case 'd': return exactly(digit);
    case 'D': return exactly(digit.complement());
    case 'w': return exactly(word);
    case 'W': return exactly(word.complement());
    case 's': return Members{space_over, space_under};
    case 'S': return Members{space_under.complement(), space_over.complement()};
    default: return std::nullopt;
  }
}

// A Unicode property: its ASCII members where they are known, and every code point beyond ASCII.
Members property(std::string_view name, bool negated) {
  if (negated) return {CodePoints::all(), {}};
  CodePoints over(0x80, kLastCodePoint);
  if (name == "Nd" || name == "N") {
    over.add('0', '9');
  } else if (name == "L") {
    over.add(ascii_letters());
  } else if (name == "Lu") {
    over.add('A', 'Z');
  } else if (name == "Ll") {
    over.add('a', 'z');
  } else if (name == "Pc") {
    over.add('_', '_');
  } else if (name != "M" && name != "Mn" && name != "Mc" && name != "Me" && name != "Nl") {
    over.add(0, 0x7F);
  }
  return {over, {}};
}

std::optional<char32_t> hex_value(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  if (value > kLastCodePoint) return std::nullopt;
  return static_cast<char32_t>(value);
}

bool is_ascii_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

class Converter {
 public:
  Converter(std::string_view pattern, bool case_insensitive) : p_(pattern), caseless_(case_insensitive) {}

  std::optional<std::string> run() {
    auto branches = alternatives();
    if (!branches || i_ != p_.size()) return std::nullopt;
    std::string out;
    for (Pieces& branch : *branches) {
      trim_ends(branch);
      out += (out.empty() ? "" : "|") + joined(branch);
    }
    return out;
  }

 private:
  // One element of a concatenation: an atom as Hyperscan reads it, and its repetition.
  struct Piece {
    explicit Piece(std::string atom_text, std::string repetition = {}, std::size_t fewest = 1)
        : atom(std::move(atom_text)), quantifier(std::move(repetition)), least(fewest) {}

    std::string atom;
    std::string quantifier;  // empty: once
    std::size_t least;       // the fewest times it repeats
    bool zero_width = false;
    std::string text() const { return quantifier.empty() ? atom : "(?:" + atom + ")" + quantifier; }
  };
  using Pieces = std::vector<Piece>;

  struct Quantifier {
    std::string text;
    std::size_t least;
  };

  static std::string joined(const Pieces& pieces) {
    std::string out;
    for (const Piece& piece : pieces) out += piece.text();
    return out;
  }

  // Fewer reports, the same lines: every match of a branch holds, in the same line, a match of the
  // branch without the repetitions at its ends that may be absent, the others at its ends
  // repeated as few times as they must.
  static void trim_ends(Pieces& pieces) {
    while (!pieces.empty() && pieces.front().least == 0) pieces.erase(pieces.begin());
    while (!pieces.empty() && pieces.back().least == 0) pieces.pop_back();
    if (pieces.empty()) return;
    for (Piece* end : {&pieces.front(), &pieces.back()}) {
      if (!end->quantifier.empty()) end->quantifier = end->least == 1 ? "" : fmt::format("{{{}}}", end->least);
    }
  }

  static std::optional<Pieces> one(std::optional<std::string> atom) {
    if (!atom) return std::nullopt;
    return Pieces{Piece{std::move(*atom)}};
  }

  // A class's or a literal's code points as Hyperscan reads them, without the line feed, which no
  // line holds (so no match runs across lines); none for an empty set.
  static std::optional<std::string> spelled(CodePoints set) {
    CodePoints line_feed('\n', '\n');
    const auto ranges = line_feed.complement().intersection(std::move(set)).encodable();
    if (ranges.empty()) return std::nullopt;
    const std::vector<std::pair<char32_t, char32_t>> any_but_line_feed = {
        {0, '\n' - 1}, {'\n' + 1, kFirstSurrogate - 1}, {kLastSurrogate + 1, kLastCodePoint}};
    if (ranges == any_but_line_feed) return ".";
    std::string out = "[";
    for (const auto& [lo, hi] : ranges) {
      out += fmt::format("\\x{{{:X}}}", static_cast<std::uint32_t>(lo));
      if (hi != lo) out += fmt::format("-\\x{{{:X}}}", static_cast<std::uint32_t>(hi));
    }
    return out + "]";
  }

  std::optional<std::string> spelled_in_scope(CodePoints set) const {
    return spelled(caseless_ ? folded(std::move(set)) : std::move(set));
  }

  bool at(char c) const { return i_ < p_.size() && p_[i_] == c; }
  bool starts(std::string_view text) const { return p_.substr(i_).starts_with(text); }

  std::optional<std::vector<Pieces>> alternatives() {
    std::vector<Pieces> branches;
    while (true) {
      auto branch = concatenation();
      if (!branch) return std::nullopt;
      branches.push_back(std::move(*branch));
      if (!at('|')) return branches;
      ++i_;
    }
  }

  std::optional<Pieces> concatenation() {
    Pieces out;
    while (i_ < p_.size() && !at('|') && !at(')')) {
      auto pieces = repeated();
      if (!pieces) return std::nullopt;
      std::move(pieces->begin(), pieces->end(), std::back_inserter(out));
    }
    return out;
  }

  // An atom and its repetitions; a repeated assertion is left out.
  std::optional<Pieces> repeated() {
    auto pieces = atom();
    if (!pieces) return std::nullopt;
    while (auto quantifier = this->quantifier()) {
      if (pieces->empty()) continue;
      if (pieces->size() == 1 && pieces->front().zero_width) {
        pieces->clear();
        continue;
      }
      const bool bare = pieces->size() == 1 && pieces->front().quantifier.empty();
      *pieces = Pieces{Piece{bare ? pieces->front().atom : joined(*pieces), quantifier->text, quantifier->least}};
    }
    return pieces;
  }

  // `*`, `+`, `?` or a counted repetition, its laziness dropped; none when there is none here.
  std::optional<Quantifier> quantifier() {
    Quantifier out;
    if (at('*') || at('+') || at('?')) {
      out = {std::string(1, p_[i_]), p_[i_] == '+' ? std::size_t{1} : std::size_t{0}};
      ++i_;
    } else if (at('{')) {
      std::size_t j = i_ + 1;
      std::size_t least = 0;
      const std::size_t digits_from = j;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9')
        least = least * 10 + static_cast<std::size_t>(p_[j++] - '0');
      if (j == digits_from || j - digits_from > 4) return std::nullopt;
      if (j < p_.size() && p_[j] == ',') {
        ++j;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
      }
      if (j >= p_.size() || p_[j] != '}') return std::nullopt;  // RE2 reads the brace as a literal
      out = {std::string(p_.substr(i_, j + 1 - i_)), least};
      i_ = j + 1;
    } else {
      return std::nullopt;
    }
    if (at('?')) ++i_;
    return out;
  }

  std::optional<Pieces> atom() {
    switch (p_[i_]) {
      case '(': return group();
      case '[': return one(bracket_class());
      case '.': ++i_; return one(spelled(CodePoints::all()));
      case '^':
      case '$': ++i_; return Pieces{};
      case '\\': return escape();
      case '*':
      case '+':
      case '?': return std::nullopt;
      default: return one(spelled_in_scope(exactly_one(next_code_point())));
    }
  }

  static CodePoints exactly_one(char32_t c) { return {c, c}; }

  char32_t next_code_point() {
    const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(p_[i_])), p_.size() - i_);
    const char32_t c = text::character_code_point(p_.substr(i_, length));
    i_ += length;
    return c;
  }

  // A group's pieces: those of its body when it has one branch, else one piece.
  std::optional<Pieces> group() {
    ++i_;
    const bool outer_caseless = caseless_;
    if (at('?')) {
      ++i_;
      if (starts("P<") || starts("<")) {
        const std::size_t close = p_.find('>', i_);
        if (close == std::string_view::npos) return std::nullopt;
        i_ = close + 1;
      } else {
        // Flags. Turning folding off is ignored: folding where RE2 does not only widens the set.
        bool clearing = false;
        while (i_ < p_.size() && std::string_view("imsU-").find(p_[i_]) != std::string_view::npos) {
          if (p_[i_] == '-') clearing = true;
          if (p_[i_] == 'i' && !clearing) caseless_ = true;
          ++i_;
        }
        if (at(')')) {  // the flags hold to the end of the enclosing group
          ++i_;
          return Pieces{};
        }
        if (!at(':')) return std::nullopt;
        ++i_;
      }
    }
    auto body = alternatives();
    if (!body || !at(')')) return std::nullopt;
    ++i_;
    caseless_ = outer_caseless;
    if (body->size() == 1) return std::move(body->front());
    std::string out;
    for (const Pieces& branch : *body) out += (out.empty() ? "(?:" : "|") + joined(branch);
    return Pieces{Piece{out + ")"}};
  }

  // `\x{…}` or `\xHH` after the `x`.
  std::optional<char32_t> hex_escape() {
    if (at('{')) {
      const std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return std::nullopt;
      auto value = hex_value(p_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      return value;
    }
    if (i_ + 2 > p_.size()) return std::nullopt;
    auto value = hex_value(p_.substr(i_, 2));
    i_ += 2;
    return value;
  }

  // `\pL`, `\p{Name}`, `\p{^Name}` and the `\P` forms, after the letter.
  std::optional<Members> property_escape(bool negated) {
    std::string_view name;
    if (at('{')) {
      const std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return std::nullopt;
      name = p_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
    } else if (i_ < p_.size()) {
      name = p_.substr(i_++, 1);
    } else {
      return std::nullopt;
    }
    if (name.starts_with('^')) {
      negated = !negated;
      name.remove_prefix(1);
    }
    return property(name, negated);
  }

  // An escape that stands for one character, after the backslash; none for any other.
  std::optional<char32_t> character_escape() {
    const char e = p_[i_];
    switch (e) {
      case 'x': ++i_; return hex_escape();
      case 'n': ++i_; return U'\n';
      case 't': ++i_; return U'\t';
      case 'r': ++i_; return U'\r';
      case 'f': ++i_; return U'\f';
      case 'v': ++i_; return U'\v';
      case 'a': ++i_; return U'\a';
      default:
        if (!is_ascii_punctuation(e)) return std::nullopt;
        ++i_;
        return static_cast<char32_t>(e);
    }
  }

  // What the escape after the backslash stands for inside or outside a class: a set, or none for
  // syntax left unhandled.
  std::optional<Members> set_escape() {
    const char e = p_[i_];
    if (e == 'p' || e == 'P') {
      ++i_;
      return property_escape(e == 'P');
    }
    if (auto perl = perl_class(e)) {
      ++i_;
      return perl;
    }
    if (auto c = character_escape()) return exactly(exactly_one(*c));
    return std::nullopt;
  }

  std::optional<Pieces> escape() {
    ++i_;
    if (i_ >= p_.size()) return std::nullopt;
    switch (p_[i_]) {
      case 'A':
      case 'z': ++i_; return Pieces{};
      // Word boundaries are ASCII in both engines, and each line is scanned after a line feed or
      // from its start and ends before one, as RE2 sees it between the text's edges.
      case 'b':
      case 'B': {
        Piece boundary(std::string("\\") + p_[i_]);
        boundary.zero_width = true;
        ++i_;
        return Pieces{std::move(boundary)};
      }
      case 'Q': return quoted();
      default: {
        auto members = set_escape();
        if (!members) return std::nullopt;
        return one(spelled_in_scope(members->over));
      }
    }
  }

  // `\Q…\E` after the backslash: literal text to `\E` or the pattern's end.
  std::optional<Pieces> quoted() {
    ++i_;
    Pieces out;
    while (i_ < p_.size() && !starts("\\E")) {
      auto literal = spelled_in_scope(exactly_one(next_code_point()));
      if (!literal) return std::nullopt;
      out.push_back(Piece{std::move(*literal)});
    }
    if (starts("\\E")) i_ += 2;
    return out;
  }

  // One member of a class: a character (which may start a range) or a set.
  struct Member {
    std::optional<char32_t> character;
    Members set;
  };

  std::optional<Member> class_member() {
    if (!at('\\')) {
      const char32_t c = next_code_point();
      return Member{c, exactly(exactly_one(c))};
    }
    ++i_;
    if (i_ >= p_.size()) return std::nullopt;
    const std::size_t escape_at = i_;
    if (auto c = character_escape()) return Member{*c, exactly(exactly_one(*c))};
    i_ = escape_at;
    auto set = set_escape();
    if (!set) return std::nullopt;
    return Member{std::nullopt, std::move(*set)};
  }

  std::optional<std::string> bracket_class() {
    ++i_;
    const bool negated = at('^');
    if (negated) ++i_;
    Members members;
    for (bool first = true;; first = false) {
      if (i_ >= p_.size()) return std::nullopt;
      if (at(']') && !first) {
        ++i_;
        break;
      }
      if (starts("[:")) {  // POSIX classes are ASCII in RE2
        const std::size_t close = p_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return std::nullopt;
        const bool posix_negated = p_[i_ + 2] == '^';
        members.over.add(posix_negated ? CodePoints::all() : CodePoints(0, 0x7F));
        i_ = close + 2;
        continue;
      }
      auto member = class_member();
      if (!member) return std::nullopt;
      if (member->character && at('-') && i_ + 1 < p_.size() && p_[i_ + 1] != ']') {
        ++i_;
        auto last = class_member();
        if (!last || !last->character || *last->character < *member->character) return std::nullopt;
        const CodePoints range(*member->character, *last->character);
        members.over.add(range);
        members.under.add(range);
        continue;
      }
      members.over.add(member->set.over);
      members.under.add(member->set.under);
    }
    // Whether RE2 folds a negated class before or after negating it, the fold of the complement
    // of its sure members holds both.
    return spelled_in_scope(negated ? members.under.complement() : members.over);
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool caseless_;
};

}  // namespace

std::optional<std::string> superset_pattern(std::string_view pattern, bool case_insensitive) {
  return Converter(pattern, case_insensitive).run();
}

}  // namespace qv::line_search
