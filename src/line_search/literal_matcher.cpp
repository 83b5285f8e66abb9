#include "line_search/literal_matcher.h"

#include "line_search/literal_finder.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qv::line_search {
namespace {

// The only characters beyond ASCII whose lower-case mapping holds ASCII: the Kelvin sign (to "k")
// and the capital I with dot above (to "i" and a combining dot).
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";

// The longest run of ASCII bytes in `text`.
std::string_view longest_ascii_run(std::string_view text) {
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) continue;
    if (i - start > best.size()) best = text.substr(start, i - start);
    start = i + 1;
  }
  return best;
}

// The first line feed at or after `from`, or the end of `block`.
std::size_t line_end_at(std::string_view block, std::size_t from) {
  const void* feed = std::memchr(block.data() + from, '\n', block.size() - from);
  return feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - block.data()) : block.size();
}

// Searching a block for a folded text cannot lower the block as a whole: lowering changes byte
// lengths, and the searcher needs positions in the original bytes. Instead the longest ASCII run
// of the folded text (its probe) is found with ASCII case ignored: outside the two characters
// above, an ASCII byte of a lowered line comes from the same letter in either case, so every
// folded match holds the probe in the original bytes, or one of those two characters when the
// probe has its letter. A probe hit that is the whole text is a match; any other candidate line
// is lowered and tested.
class LiteralMatcher final : public LineMatcher {
 public:
  LiteralMatcher(std::string_view text, LetterCase letter_case)
      : folded_(letter_case == LetterCase::kFolded),
        needle_(folded_ ? qv::text::to_lower_full(text) : std::string(text)),
        // Lines never hold a line feed, so a text with one is in none of them.
        never_matches_(needle_.find('\n') != std::string::npos),
        probe_(std::string(folded_ ? longest_ascii_run(needle_) : std::string_view(needle_)), {},
               folded_ ? AsciiCase::kIgnored : AsciiCase::kExact),
        probe_is_needle_(probe_.needle().size() == needle_.size()) {
    if (!folded_) return;
    const std::string& probe = probe_.needle();
    if (probe.find('k') != std::string::npos) odd_letters_.emplace_back(std::string(kKelvinSign));
    if (probe.find('i') != std::string::npos) odd_letters_.emplace_back(std::string(kCapitalIWithDot));
  }

  std::unique_ptr<LineMatcher> fork() const override { return std::make_unique<LiteralMatcher>(*this); }

  qv::Result<bool> line_matches(std::string_view line) override { return !never_matches_ && contains(line); }

  qv::Result<std::optional<MatchSpan>> find_in_block(std::string_view block, std::size_t from) override {
    if (never_matches_) return std::optional<MatchSpan>{};
    for (std::size_t pos = from; pos <= block.size();) {
      const std::size_t hit = probe_.find(block, pos);
      const std::size_t odd = next_odd_letter(block, pos, hit == std::string_view::npos ? block.size() : hit);
      if (odd == std::string_view::npos) {
        if (hit == std::string_view::npos) return std::optional<MatchSpan>{};
        if (probe_is_needle_) return std::optional<MatchSpan>{MatchSpan{hit, hit + needle_.size()}};
      }
      const std::size_t candidate = std::min(hit, odd);
      const void* feed_before = candidate > pos ? memrchr(block.data() + pos, '\n', candidate - pos) : nullptr;
      const std::size_t line_start =
          feed_before ? static_cast<std::size_t>(static_cast<const char*>(feed_before) - block.data()) + 1 : pos;
      const std::size_t line_end = line_end_at(block, candidate);
      // A folded match's own bytes are not worked out: the span is the part of the line searched.
      if (contains(block.substr(line_start, line_end - line_start))) {
        return std::optional<MatchSpan>{MatchSpan{line_start, line_end}};
      }
      pos = line_end + 1;
    }
    return std::optional<MatchSpan>{};
  }

  // Without a probe every line is lowered and tested on its own.
  bool block_search_sound() const override { return !folded_ || !probe_.needle().empty(); }
  bool may_assert_line_end() const override { return false; }
  const std::optional<std::string>& required_literal() const override { return kNoLiteral; }

 private:
  static inline const std::optional<std::string> kNoLiteral;

  bool contains(std::string_view line) {
    if (!folded_) return probe_.find(line, 0) != std::string_view::npos;
    lowered_.clear();
    qv::text::append_lower_full(line, lowered_);
    return lowered_.find(needle_) != std::string::npos;
  }

  // The first of the odd letters that starts in [from, until), or npos.
  std::size_t next_odd_letter(std::string_view block, std::size_t from, std::size_t until) const {
    std::size_t first = std::string_view::npos;
    for (const LiteralFinder& letter : odd_letters_) {
      const std::string_view scope = block.substr(0, std::min(block.size(), until + letter.needle().size() - 1));
      first = std::min(first, letter.find(scope, from));
    }
    return first;
  }

  bool folded_;
  std::string needle_;
  bool never_matches_;
  LiteralFinder probe_;
  bool probe_is_needle_;
  std::vector<LiteralFinder> odd_letters_;
  std::string lowered_;
};

}  // namespace

std::unique_ptr<LineMatcher> make_literal_matcher(std::string_view text, LetterCase letter_case) {
  return std::make_unique<LiteralMatcher>(text, letter_case);
}

}  // namespace qv::line_search
