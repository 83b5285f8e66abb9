#pragma once
// A literal that every match of a pattern must contain, and a fast finder for it. Lines that lack
// the literal cannot match, so the line searcher looks only at lines holding it and lets the
// matcher decide on those: exact for any pattern, and far faster than the engines' own scanning
// when the literal is rare.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::line_search {

// The longest run of plain characters (at least two bytes) that the pattern requires, read
// conservatively: none under alternation at the top level, case folding, or syntax this reading
// does not know. Contents of groups and classes are never used.
std::optional<std::string> required_literal(std::string_view pattern);

// Whether the finder tells the ASCII letters A to Z from a to z.
enum class AsciiCase { kExact, kIgnored };

// Finds a needle by testing two of its rarest bytes sixteen positions at a time and comparing the
// whole needle only where both agree. How rare a byte is comes from a sample of the text to search
// (the start of the file), else from a rough rank for log text. An empty needle is found anywhere.
class LiteralFinder {
 public:
  explicit LiteralFinder(std::string needle, std::string_view sample = {}, AsciiCase ascii_case = AsciiCase::kExact);
  // The first occurrence starting at or after `from`, or npos.
  std::size_t find(std::string_view haystack, std::size_t from) const;
  // The same, adding to `line_feeds` those in [from, the occurrence), or in [from, the haystack's
  // end) when there is none: a search that numbers lines counts them in the pass that finds.
  std::size_t find(std::string_view haystack, std::size_t from, std::uint64_t& line_feeds) const;
  // As given, with ASCII letters lowered when their case is ignored.
  const std::string& needle() const { return needle_; }

 private:
  template <bool kCountLineFeeds>
  std::size_t search(std::string_view haystack, std::size_t from, std::uint64_t* line_feeds) const;
  bool matches_at(const char* text) const;

  std::string needle_;
  AsciiCase ascii_case_;
  std::size_t first_ = 0;  // offsets of the two probe bytes in the needle (the same one for a single byte)
  std::size_t second_ = 0;
};

}  // namespace qv::line_search
