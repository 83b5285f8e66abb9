#include "line_search/line_feeds.h"

#include "line_search/cpu_features.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QV_LINE_SEARCH_AVX2
#include <immintrin.h>
#endif

namespace qv::line_search {
namespace {

// Appends base + the set bits of `mask`, lowest first. Lines are longer than 32 bytes as a rule,
// so two offsets are written whatever the count: a loop per bit mispredicts about once a line.
inline std::size_t take_mask(std::uint64_t mask, std::uint32_t base, std::uint32_t* out) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(mask));
  out[0] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63)));
  mask &= mask - 1;
  out[1] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63)));
  mask &= mask - 1;
  for (std::size_t k = 2; mask != 0; ++k) {
    out[k] = base + static_cast<std::uint32_t>(__builtin_ctzll(mask));
    mask &= mask - 1;
  }
  return count;
}

#ifdef QV_LINE_SEARCH_AVX2
// The line feeds of the whole 64-byte steps from `at`, which it advances past them.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* data, std::size_t size, std::size_t& at,
                                                      std::uint32_t* out) {
  std::size_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  for (; at + 64 <= size; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    const auto low_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
    const auto high_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
    const std::uint64_t mask = (std::uint64_t{high_mask} << 32) | low_mask;
    count += take_mask(mask, static_cast<std::uint32_t>(at), out + count);
  }
  return count;
}
#endif

}  // namespace

std::size_t find_line_feeds(std::string_view bytes, std::uint32_t* offsets) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  std::size_t count = 0;
#ifdef QV_LINE_SEARCH_AVX2
  if (has_avx2()) count += find_avx2(data, size, at, offsets);
#endif
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline)));
    count += take_mask(mask, static_cast<std::uint32_t>(at), offsets + count);
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == '\n') offsets[count++] = static_cast<std::uint32_t>(at);
  }
  return count;
}

}  // namespace qv::line_search
