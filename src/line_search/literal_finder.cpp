#include "line_search/literal_finder.h"

#include "base/cpu_features.h"
#include "line_search/line_feeds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QV_AVX2_FORMS
#include <immintrin.h>
#endif

namespace qv::line_search {
namespace {

// How common a byte is in log text, higher is more common: a rough rank, enough to keep the
// probes off spaces, digits and common letters.
int commonness(unsigned char c) {
  if (c == ' ' || (c >= '0' && c <= '9')) return 250;
  if (c != 0 && std::strchr("etaoinsrhl", c)) return 240;
  if (c >= 'a' && c <= 'z') return 200;
  if (c != 0 && std::strchr(".:=-/_,[]()", c)) return 180;
  if (c >= 'A' && c <= 'Z') return 120;
  if (c >= 0x80) return 60;
  if (c < 0x20) return 10;
  return 80;  // rarer punctuation
}

unsigned char lower_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

bool is_plain_literal_char(unsigned char c) {
  if (c == '\n' || c == '\r' || c < 0x20) return false;
  return !std::strchr("\\^$.|?*+()[]{}", c);
}

bool is_escapable_punctuation(unsigned char c) { return c < 0x80 && std::ispunct(c); }

// Skips a bracket class starting at `i` (at '['); the index just past its ']', or npos.
std::size_t skip_class(std::string_view p, std::size_t i) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;
  while (j < p.size()) {
    if (p[j] == '\\') {
      if (j + 1 < p.size() && p[j + 1] == 'Q') return std::string_view::npos;
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t close = p.find(":]", j + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      j = close + 2;
    } else if (p[j] == ']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return std::string_view::npos;
}

// Skips a group starting at `i` (at '('); the index just past its ')', or npos.
std::size_t skip_group(std::string_view p, std::size_t i) {
  int depth = 0;
  std::size_t j = i;
  while (j < p.size()) {
    const char c = p[j];
    if (c == '\\') {
      if (j + 1 < p.size() && p[j + 1] == 'Q') {
        const std::size_t end = p.find("\\E", j + 2);
        if (end == std::string_view::npos) return std::string_view::npos;
        j = end + 2;
      } else {
        j += 2;
      }
    } else if (c == '[') {
      j = skip_class(p, j);
      if (j == std::string_view::npos) return j;
    } else if (c == '(') {
      ++depth;
      ++j;
    } else if (c == ')') {
      ++j;
      if (--depth == 0) return j;
    } else {
      ++j;
    }
  }
  return std::string_view::npos;
}

// Whether the text at `i` is a quantifier that allows zero repetitions.
bool allows_zero(std::string_view p, std::size_t i) {
  if (i >= p.size()) return false;
  if (p[i] == '?' || p[i] == '*') return true;
  if (p[i] == '{') return i + 1 < p.size() && (p[i + 1] == '0' || p[i + 1] == ',');
  return false;
}

bool is_quantifier(std::string_view p, std::size_t i) {
  return i < p.size() && (p[i] == '?' || p[i] == '*' || p[i] == '+' || p[i] == '{');
}

// Skips a quantifier at `i` (with its lazy or possessive mark); the index past it.
std::size_t skip_quantifier(std::string_view p, std::size_t i) {
  if (i >= p.size()) return i;
  if (p[i] == '{') {
    const std::size_t close = p.find('}', i);
    i = close == std::string_view::npos ? p.size() : close + 1;
  } else if (is_quantifier(p, i)) {
    ++i;
  }
  if (i < p.size() && (p[i] == '?' || p[i] == '+')) ++i;
  return i;
}

template <typename Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether the `n` bytes at `a` and `b` agree: up to sixteen are read as two words that may overlap,
// cheaper than a library call for the needles of a log search.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) {
    return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
           load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
  }
  if (n >= 4 && n < 8) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
  }
  if (n >= 2 && n < 4) {
    return load<std::uint16_t>(a) == load<std::uint16_t>(b) &&
           load<std::uint16_t>(a + n - 2) == load<std::uint16_t>(b + n - 2);
  }
  return std::memcmp(a, b, n) == 0;
}

#ifdef QV_AVX2_FORMS
// Where both probe bytes agree among the 32 candidate starts at `at`, one bit per start.
__attribute__((target("avx2"))) inline std::uint32_t probe_hits_avx2(const char* at, std::size_t first,
                                                                     std::size_t second, __m256i probe1, __m256i probe2,
                                                                     __m256i case1, __m256i case2) {
  const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + first)), case1);
  const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + second)), case2);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, probe1), _mm256_cmpeq_epi8(b, probe2))));
}

// The sum of 32 byte counters.
__attribute__((target("avx2"))) inline std::uint64_t sum_bytes_avx2(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                    _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// The line feeds among the 64 bytes at `at`, one bit per byte.
__attribute__((target("avx2"))) inline std::uint64_t line_feed_mask_avx2(const char* at) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const auto low = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), newline)));
  const auto high = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), newline)));
  return std::uint64_t{high} << 32 | low;
}

// The probe loop of LiteralFinder::find 64 candidate starts at a time: the first start at or
// after `k` where both probe bytes agree and `verify` holds, or npos with `k` left where fewer
// than 64 starts remain before `end`. Counting, it adds the line feeds from `k` on to the start
// found (to where `k` is left), from the bytes of each step while they are at hand.
template <bool kCountLineFeeds, typename Verify>
__attribute__((target("avx2"))) std::size_t probe_avx2(const char* base, std::size_t& k, std::size_t end,
                                                       std::size_t first, std::size_t second, char byte1, char byte2,
                                                       char fold1, char fold2, Verify verify,
                                                       std::uint64_t* line_feeds) {
  const __m256i probe1 = _mm256_set1_epi8(byte1);
  const __m256i probe2 = _mm256_set1_epi8(byte2);
  const __m256i case1 = _mm256_set1_epi8(fold1);
  const __m256i case2 = _mm256_set1_epi8(fold2);
  // Byte counters, each raised by at most two a step, summed before they overflow.
  __m256i counters = _mm256_setzero_si256();
  int rounds = 0;
  std::uint64_t feeds = 0;
  std::size_t step = k;
  for (; step + 64 <= end; step += 64) {
    const std::uint64_t low = probe_hits_avx2(base + step, first, second, probe1, probe2, case1, case2);
    const std::uint64_t high = probe_hits_avx2(base + step + 32, first, second, probe1, probe2, case1, case2);
    std::uint64_t mask = low | high << 32;
    while (mask != 0) {
      const std::size_t at = step + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (verify(at)) {
        if constexpr (kCountLineFeeds) {
          const std::uint64_t before = (std::uint64_t{1} << (at - step)) - 1;
          *line_feeds += feeds + sum_bytes_avx2(counters) +
                         static_cast<std::uint64_t>(__builtin_popcountll(line_feed_mask_avx2(base + step) & before));
        }
        k = step;
        return at;
      }
      mask &= mask - 1;
    }
    if constexpr (kCountLineFeeds) {
      const auto* bytes = reinterpret_cast<const __m256i*>(base + step);
      const __m256i newline = _mm256_set1_epi8('\n');
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(bytes), newline));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(_mm256_loadu_si256(bytes + 1), newline));
      if (++rounds == 127) {
        feeds += sum_bytes_avx2(counters);
        counters = _mm256_setzero_si256();
        rounds = 0;
      }
    }
  }
  k = step;
  if constexpr (kCountLineFeeds) *line_feeds += feeds + sum_bytes_avx2(counters);
  return std::string_view::npos;
}
#endif

}  // namespace

std::optional<std::string> required_literal(std::string_view p) {
  std::string best;
  std::string run;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  // One literal byte sequence at the top level followed by what may quantify it.
  const auto take = [&](std::string_view bytes, std::size_t next) -> std::size_t {
    if (allows_zero(p, next)) {
      end_run();
    } else if (is_quantifier(p, next)) {
      run += bytes;  // at least once, and the run cannot go on past the repetition
      end_run();
    } else {
      run += bytes;
    }
    return skip_quantifier(p, next);
  };
  std::size_t i = 0;
  while (i < p.size()) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '|') return std::nullopt;
    if (c == '\\') {
      if (i + 1 >= p.size()) return std::nullopt;
      const auto e = static_cast<unsigned char>(p[i + 1]);
      if (e == 'Q') {
        const std::size_t close = p.find("\\E", i + 2);
        const std::string_view quoted = p.substr(i + 2, close == std::string_view::npos ? p.npos : close - i - 2);
        if (quoted.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
        if (close == std::string_view::npos) {
          run += quoted;
          break;
        }
        if (is_quantifier(p, close + 2)) {
          end_run();  // the quantifier takes the last quoted character: keep it simple
          i = skip_quantifier(p, close + 2);
        } else {
          run += quoted;
          i = close + 2;
        }
      } else if (is_escapable_punctuation(e)) {
        i = take(p.substr(i + 1, 1), i + 2);
      } else if (std::strchr("dDsSwWbBAzZGKhHvVRnrtfeaXC", e)) {
        end_run();  // a class, an anchor or a control character: not taken as a literal
        i = skip_quantifier(p, i + 2);
      } else {
        return std::nullopt;  // coded characters, properties, back-references: not read here
      }
    } else if (c == '(') {
      // A flag group can switch on case folding or extended syntax for the rest.
      if (p.substr(i).starts_with("(?") && i + 2 < p.size() && p[i + 2] != ':' && p[i + 2] != 'P' && p[i + 2] != '<' &&
          p[i + 2] != '=' && p[i + 2] != '!' && p[i + 2] != '>') {
        const std::size_t close = p.find_first_of(":)", i + 2);
        if (close == std::string_view::npos || p[close] == ')') return std::nullopt;
      }
      if (p.substr(i).starts_with("(*")) return std::nullopt;
      end_run();
      const std::size_t after = skip_group(p, i);
      if (after == std::string_view::npos) return std::nullopt;
      i = skip_quantifier(p, after);
    } else if (c == '[') {
      end_run();
      const std::size_t after = skip_class(p, i);
      if (after == std::string_view::npos) return std::nullopt;
      i = skip_quantifier(p, after);
    } else if (c >= 0x80) {
      // A multi-byte character is one unit for a quantifier after it.
      std::size_t j = i + 1;
      while (j < p.size() && (static_cast<unsigned char>(p[j]) & 0xC0) == 0x80) ++j;
      i = take(p.substr(i, j - i), j);
    } else if (is_plain_literal_char(c)) {
      i = take(p.substr(i, 1), i + 1);
    } else {
      end_run();  // . ^ $ and stray metacharacters
      i = skip_quantifier(p, i + 1);
    }
  }
  end_run();
  if (best.size() < 2) return std::nullopt;
  return best;
}

LiteralFinder::LiteralFinder(std::string needle, std::string_view sample, AsciiCase ascii_case)
    : needle_(std::move(needle)), ascii_case_(ascii_case) {
  if (ascii_case_ == AsciiCase::kIgnored) {
    for (char& c : needle_) c = static_cast<char>(lower_ascii(static_cast<unsigned char>(c)));
  }
  if (needle_.empty()) return;
  // Occurrences in the sample decide (both forms of a letter whose case is ignored count); the
  // static rank breaks ties (and serves without a sample).
  std::array<std::size_t, 256> seen{};
  for (const char c : sample) {
    const auto byte = static_cast<unsigned char>(c);
    ++seen[ascii_case_ == AsciiCase::kIgnored ? lower_ascii(byte) : byte];
  }
  const auto rarity_key = [&](std::size_t offset) {
    const auto c = static_cast<unsigned char>(needle_[offset]);
    return std::pair(seen[c], commonness(c));
  };
  std::vector<std::size_t> order(needle_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rarity_key(a) < rarity_key(b); });
  // The rarest byte, then the rarest other byte value.
  first_ = order[0];
  second_ = order.size() > 1 ? order[1] : order[0];
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (needle_[order[k]] != needle_[first_]) {
      second_ = order[k];
      break;
    }
  }
  if (first_ > second_) std::swap(first_, second_);
}

// Inline in the wide probe loops: a call there would save and restore their vector registers.
__attribute__((always_inline)) inline bool LiteralFinder::matches_at(const char* text) const {
  if (ascii_case_ == AsciiCase::kExact) return same_bytes(text, needle_.data(), needle_.size());
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (lower_ascii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(needle_[i])) return false;
  }
  return true;
}

std::size_t LiteralFinder::find(std::string_view hay, std::size_t from) const {
  return search<false>(hay, from, nullptr);
}

std::size_t LiteralFinder::find(std::string_view hay, std::size_t from, std::uint64_t& line_feeds) const {
  return search<true>(hay, from, &line_feeds);
}

template <bool kCountLineFeeds>
std::size_t LiteralFinder::search(std::string_view hay, std::size_t from, std::uint64_t* line_feeds) const {
  // Counting, the line feeds before `counted` are in `line_feeds`; the steps that do not count
  // as they go leave the rest to one count at the end.
  std::size_t counted = from;
  const auto found = [&](std::size_t at) {
    if constexpr (kCountLineFeeds) {
      const std::size_t to = at == std::string_view::npos ? hay.size() : at;
      if (to > counted) *line_feeds += count_line_feeds(hay.substr(counted, to - counted));
    }
    return at;
  };
  const std::size_t n = needle_.size();
  if (hay.size() < n || from > hay.size() - n) return found(std::string_view::npos);
  if (n == 0) return from;
  const char* base = hay.data();
  const std::size_t last_start = hay.size() - n;
  // A probe letter whose case is ignored is compared with the case bit set on both sides.
  const auto case_bit = [&](std::size_t offset) -> char {
    const auto c = static_cast<unsigned char>(needle_[offset]);
    return ascii_case_ == AsciiCase::kIgnored && c >= 'a' && c <= 'z' ? 0x20 : 0;
  };
  const char bit1 = case_bit(first_);
  const char bit2 = case_bit(second_);
  std::size_t k = from;
#ifdef QV_AVX2_FORMS
  if (has_avx2()) {
    const std::size_t at = probe_avx2<kCountLineFeeds>(
        base, k, last_start + 1, first_, second_, needle_[first_], needle_[second_], bit1, bit2,
        [&](std::size_t start) { return matches_at(base + start); }, line_feeds);
    if (at != std::string_view::npos) return at;
    counted = k;
  }
#endif
#ifdef __SSE2__
  const __m128i probe1 = _mm_set1_epi8(needle_[first_]);
  const __m128i probe2 = _mm_set1_epi8(needle_[second_]);
  const __m128i fold1 = _mm_set1_epi8(bit1);
  const __m128i fold2 = _mm_set1_epi8(bit2);
  while (k + 16 <= last_start + 1) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k + first_)), fold1);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k + second_)), fold2);
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, probe1), _mm_cmpeq_epi8(b, probe2))));
    while (mask != 0) {
      const std::size_t at = k + static_cast<std::size_t>(__builtin_ctz(mask));
      if (matches_at(base + at)) return found(at);
      mask &= mask - 1;
    }
    k += 16;
  }
#endif
  for (; k <= last_start; ++k) {
    if ((base[k + first_] | bit1) == needle_[first_] && (base[k + second_] | bit2) == needle_[second_] &&
        matches_at(base + k)) {
      return found(k);
    }
  }
  return found(std::string_view::npos);
}

}  // namespace qv::line_search
