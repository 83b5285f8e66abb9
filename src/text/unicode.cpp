#include "text/unicode.h"

#include "base/cpu_features.h"
#include "text/utf8.h"

#include <utf8proc.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QV_AVX2_FORMS
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace qv::text {
namespace {

constexpr char32_t kCapitalSigma = 0x03A3;

// Decodes the character at `pos` of valid UTF-8 and advances `pos`.
char32_t decode_at(std::string_view s, size_t& pos) {
  utf8proc_int32_t c = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                                  static_cast<utf8proc_ssize_t>(s.size() - pos), &c);
  if (n <= 0) {  // not valid UTF-8: keep the byte's replacement and move on
    pos += 1;
    return 0xFFFD;
  }
  pos += static_cast<size_t>(n);
  return static_cast<char32_t>(c);
}

// Decodes the character that ends at `end` (exclusive) and moves `end` to its start.
char32_t decode_before(std::string_view s, size_t& end) {
  size_t start = end - 1;
  while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  size_t pos = start;
  const char32_t c = decode_at(s, pos);
  end = start;
  return c;
}

bool is_cased(char32_t c) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT) {
    return true;
  }
  const auto ci = static_cast<utf8proc_int32_t>(c);
  return utf8proc_tolower(ci) != ci || utf8proc_toupper(ci) != ci;
}

bool is_case_ignorable(char32_t c) {
  switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case U'^':
    case U'`':
    case 0x00B7:
    case 0x2019: return true;
    default: break;
  }
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF ||
         category == UTF8PROC_CATEGORY_LM || category == UTF8PROC_CATEGORY_SK;
}

// The Final_Sigma condition: a cased letter before the sigma and none after it, case-ignorable
// characters being skipped on both sides.
bool is_final_sigma(std::string_view s, size_t sigma_start, size_t sigma_end) {
  bool cased_before = false;
  for (size_t end = sigma_start; end > 0;) {
    const char32_t c = decode_before(s, end);
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (size_t pos = sigma_end; pos < s.size();) {
    const char32_t c = decode_at(s, pos);
    if (is_case_ignorable(c)) continue;
    return !is_cased(c);
  }
  return true;
}

// Lowers `count` ASCII bytes eight at a time: per byte, b + 0x3F has its high bit set from 'A'
// on and b + 0x25 from '[' on; no byte carries into the next because every b is below 0x80.
void lower_ascii(const char* from, size_t count, char* to) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, from + i, 8);
    const uint64_t from_a = word + kOnes * (0x80 - 'A');
    const uint64_t past_z = word + kOnes * (0x80 - 'Z' - 1);
    const uint64_t upper = from_a & ~past_z & (kOnes * 0x80);
    word |= upper >> 2;
    std::memcpy(to + i, &word, 8);
  }
  for (; i < count; ++i) {
    const auto byte = static_cast<uint8_t>(from[i]);
    to[i] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
  }
}

struct UpperExpansion {
  char32_t code_point;
  const char* upper;  // UTF-8
};

constexpr UpperExpansion kUpperExpansions[] = {
#include "text/upper_expansions.inc"
};

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_unicode_whitespace(decode_at(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t previous = end;
    if (!is_unicode_whitespace(decode_before(text, previous))) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  append_lower_full(text, out);
  return out;
}

namespace {

enum class FoldedSearch { kFound, kAbsent, kUnsure };

char lower_ascii_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `lowered_needle` follows at `at`, ASCII capitals lowered.
bool matches_folding_ascii(const char* at, std::string_view lowered_needle) {
  for (size_t k = 0; k < lowered_needle.size(); ++k) {
    if (lower_ascii_byte(at[k]) != lowered_needle[k]) return false;
  }
  return true;
}

// The needle's first and last bytes as the vector filter compares them.
TextFinder::Edges edges_of(std::string_view lowered_needle) {
  const auto case_bit = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 'a' - 'A' : 0); };
  if (lowered_needle.empty()) return {};
  return {lowered_needle.front(), case_bit(lowered_needle.front()), lowered_needle.back(),
          case_bit(lowered_needle.back())};
}

// Whether the haystack is sure to be ASCII after a vector scan whose loads of every place's first
// and last bytes, OR-ed together, have `high_bits` set: they saw every byte unless the needle is
// longer than `lanes` + 1.
bool scanned_ascii(std::string_view haystack, size_t needle_size, size_t lanes, bool high_bits) {
  return !high_bits && (needle_size <= lanes + 1 || ascii_prefix_length(haystack) == haystack.size());
}

// Whether the needle follows at any of the places `candidates` marks from `at` on, one bit a place.
inline bool matches_at_any(const char* at, uint32_t candidates, std::string_view lowered_needle) {
  for (; candidates != 0; candidates &= candidates - 1) {
    if (matches_folding_ascii(at + std::countr_zero(candidates), lowered_needle)) return true;
  }
  return false;
}

// The vector scans take a place as a candidate only when the needle's first and last bytes both
// fit there (a byte fits a letter when it equals it with the 0x20 bit set), a step of places at a
// time, the last step overlapping those before it rather than leave a tail. The wider step halves
// the steps of a table row's text, whose per-row cost is what a search of a large table pays.

#ifdef QV_AVX2_FORMS
// The candidates among the 32 places from `at` on, the bytes loaded OR-ed into `seen`.
__attribute__((target("avx2"))) inline uint32_t edge_candidates_avx2(const char* at, size_t last_offset, __m256i first,
                                                                     __m256i first_case, __m256i last,
                                                                     __m256i last_case, __m256i& seen) {
  const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last_offset));
  seen = _mm256_or_si256(seen, _mm256_or_si256(starts, ends));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(starts, first_case), first),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(ends, last_case), last))));
}

// For a haystack with at least 32 places.
__attribute__((target("avx2"))) FoldedSearch scan_folding_ascii_avx2(std::string_view haystack,
                                                                     std::string_view lowered_needle,
                                                                     TextFinder::Edges edges) {
  const char* const bytes = haystack.data();
  const size_t last_offset = lowered_needle.size() - 1;
  const __m256i first = _mm256_set1_epi8(edges.first);
  const __m256i first_case = _mm256_set1_epi8(edges.first_case);
  const __m256i last = _mm256_set1_epi8(edges.last);
  const __m256i last_case = _mm256_set1_epi8(edges.last_case);
  const size_t final_position = haystack.size() - last_offset - 32;
  __m256i seen = _mm256_setzero_si256();
  for (size_t position = 0;; position = std::min(position + 32, final_position)) {
    const uint32_t candidates =
        edge_candidates_avx2(bytes + position, last_offset, first, first_case, last, last_case, seen);
    if (candidates != 0 && matches_at_any(bytes + position, candidates, lowered_needle)) return FoldedSearch::kFound;
    if (position == final_position) break;
  }
  return scanned_ascii(haystack, lowered_needle.size(), 32, _mm256_movemask_epi8(seen) != 0) ? FoldedSearch::kAbsent
                                                                                             : FoldedSearch::kUnsure;
}
#endif

#ifdef __SSE2__
// The candidates among the 16 places from `at` on, the bytes loaded OR-ed into `seen`.
inline uint32_t edge_candidates_sse2(const char* at, size_t last_offset, __m128i first, __m128i first_case,
                                     __m128i last, __m128i last_case, __m128i& seen) {
  const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last_offset));
  seen = _mm_or_si128(seen, _mm_or_si128(starts, ends));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(starts, first_case), first),
                                                               _mm_cmpeq_epi8(_mm_or_si128(ends, last_case), last))));
}

// For a haystack with at least 16 places.
FoldedSearch scan_folding_ascii_sse2(std::string_view haystack, std::string_view lowered_needle,
                                     TextFinder::Edges edges) {
  const char* const bytes = haystack.data();
  const size_t last_offset = lowered_needle.size() - 1;
  const __m128i first = _mm_set1_epi8(edges.first);
  const __m128i first_case = _mm_set1_epi8(edges.first_case);
  const __m128i last = _mm_set1_epi8(edges.last);
  const __m128i last_case = _mm_set1_epi8(edges.last_case);
  const size_t final_position = haystack.size() - last_offset - 16;
  __m128i seen = _mm_setzero_si128();
  for (size_t position = 0;; position = std::min(position + 16, final_position)) {
    const uint32_t candidates =
        edge_candidates_sse2(bytes + position, last_offset, first, first_case, last, last_case, seen);
    if (candidates != 0 && matches_at_any(bytes + position, candidates, lowered_needle)) return FoldedSearch::kFound;
    if (position == final_position) break;
  }
  return scanned_ascii(haystack, lowered_needle.size(), 16, _mm_movemask_epi8(seen) != 0) ? FoldedSearch::kAbsent
                                                                                          : FoldedSearch::kUnsure;
}
#endif

// Whether this processor runs the 32-place scan.
bool runs_wide_scan() {
#ifdef QV_AVX2_FORMS
  return has_avx2();
#else
  return false;
#endif
}

// Looks for `lowered_needle` (non-empty, lower-case ASCII, with these edges) in `haystack` with
// only its ASCII capitals lowered. A match there is one in the haystack lowered in full too, since
// the needle can match no byte of another character; the search is sure of an absence only in an
// ASCII haystack, as other characters may lower to ASCII ones (the Kelvin sign to "k").
// Inlined into both finders: a call per text costs as much as the scan of a short one.
[[gnu::always_inline]] inline FoldedSearch search_folding_ascii(std::string_view haystack,
                                                                std::string_view lowered_needle,
                                                                const TextFinder::Edges& edges, bool wide) {
  // Each ASCII byte of a lowered text comes from a byte of its own.
  if (haystack.size() < lowered_needle.size()) return FoldedSearch::kAbsent;
  const size_t places = haystack.size() - (lowered_needle.size() - 1);
#ifdef QV_AVX2_FORMS
  if (places >= 32 && wide) return scan_folding_ascii_avx2(haystack, lowered_needle, edges);
#endif
#ifdef __SSE2__
  if (places >= 16) return scan_folding_ascii_sse2(haystack, lowered_needle, edges);
#endif
  for (size_t position = 0; position < places; ++position) {
    if (matches_folding_ascii(haystack.data() + position, lowered_needle)) return FoldedSearch::kFound;
  }
  return ascii_prefix_length(haystack) == haystack.size() ? FoldedSearch::kAbsent : FoldedSearch::kUnsure;
}

}  // namespace

TextFinder::TextFinder(std::string_view needle, bool ignore_case)
    : needle_(ignore_case ? to_lower_full(needle) : std::string(needle)),
      ignore_case_(ignore_case),
      ascii_needle_(ascii_prefix_length(needle_) == needle_.size()),
      edges_(edges_of(needle_)),
      wide_(runs_wide_scan()) {}

bool TextFinder::found_in(std::string_view haystack) {
  if (!ignore_case_) return haystack.find(needle_) != std::string_view::npos;
  if (needle_.empty()) return true;
  if (ascii_needle_) {
    const FoldedSearch folded = search_folding_ascii(haystack, needle_, edges_, wide_);
    if (folded != FoldedSearch::kUnsure) return folded == FoldedSearch::kFound;
  }
  lowered_.clear();
  append_lower_full(haystack, lowered_);
  return lowered_.find(needle_) != std::string::npos;
}

bool TextFinder::may_be_within(std::string_view haystack) {
  if (!ignore_case_) return haystack.find(needle_) != std::string_view::npos;
  // A text lowered in full is not the same as its parts lowered apart (a final sigma, a character
  // cut by a part's end): only a sure absence from an ASCII text holds for its parts.
  if (needle_.empty() || !ascii_needle_) return true;
  return search_folding_ascii(haystack, needle_, edges_, wide_) != FoldedSearch::kAbsent;
}

void append_lower_full(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    // A run of ASCII is lowered in one branch-free pass.
    const size_t run_end = pos + ascii_prefix_length(text.substr(pos));
    if (run_end > pos) {
      const size_t old_size = out.size();
      out.resize(old_size + (run_end - pos));
      lower_ascii(text.data() + pos, run_end - pos, out.data() + old_size);
      pos = run_end;
      continue;
    }
    const size_t start = pos;
    const char32_t c = decode_at(text, pos);
    if (c == 0x0130) {
      out.append("i\xCC\x87");  // i followed by U+0307 COMBINING DOT ABOVE
    } else if (c == kCapitalSigma) {
      append_utf8(out, is_final_sigma(text, start, pos) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
}

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<uint8_t>(text[pos]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte));
      ++pos;
      continue;
    }
    const char32_t c = decode_at(text, pos);
    const auto* found =
        std::lower_bound(std::begin(kUpperExpansions), std::end(kUpperExpansions), c,
                         [](const UpperExpansion& entry, char32_t key) { return entry.code_point < key; });
    if (found != std::end(kUpperExpansions) && found->code_point == c) {
      out.append(found->upper);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      width += byte >= 0x20 && byte != 0x7F ? 1 : 0;
      ++pos;
      continue;
    }
    width += static_cast<size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(decode_at(text, pos))));
  }
  return width;
}

}  // namespace qv::text
