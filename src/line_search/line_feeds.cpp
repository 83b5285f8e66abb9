/*
 * Looks for line feeds by comparing a whole vector of bytes with '\n' at once. Both public
 * functions work in falling step sizes: AVX2 steps where the build has them and the processor
 * supports them, then 16-byte SSE2 steps, then single bytes. Each stage moves the shared position
 * past what it handled, so the next one takes up exactly the remainder. The finder turns
 * comparison masks into offsets; the counter skips the masks and sums per-byte counters.
 */
#include "line_search/line_feeds.h"

#include "base/cpu_features.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef QV_AVX2_FORMS
#include <immintrin.h>
#endif

namespace qv::line_search {
namespace {

// Appends base + the set bits of `mask`, lowest first. Lines are longer than 32 bytes as a rule,
// so two offsets are written whatever the count: a loop per bit mispredicts about once a line.
inline std::size_t take_mask(std::uint64_t mask, std::uint32_t base, std::uint32_t* out) {
  const auto count = static_cast<std::size_t>(__builtin_popcountll(mask));
  // Bit 63 is set because ctz of zero is undefined; a lower real bit still wins. With an empty
  // mask this writes base + 63, which lies past the returned count, so the next call overwrites
  // it. Base 64 and bits 2 and 4 give 66, 68 and a count of 2.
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

#ifdef QV_AVX2_FORMS
// The line feeds of the whole 64-byte steps from `at`, which it advances past them.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* data, std::size_t size, std::size_t& at,
                                                      std::uint32_t* out) {
  std::size_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  for (; at + 64 <= size; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    // The cast to uint32_t matters: movemask returns an int, negative when byte 31 matches, and
    // widening that would fill the upper half with ones.
    const auto low_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
    const auto high_mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
    const std::uint64_t mask = (std::uint64_t{high_mask} << 32) | low_mask;
    count += take_mask(mask, static_cast<std::uint32_t>(at), out + count);
  }
  return count;
}

// The line feeds of the whole 32-byte steps at `p`, which it advances past them.
__attribute__((target("avx2"))) std::uint64_t count_avx2(const char*& p, std::size_t& n) {
  std::uint64_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  while (n >= 32) {
    // Byte counters take up to 255 rounds before they are summed.
    const std::size_t rounds = std::min<std::size_t>(n / 32, 255);
    __m256i counters = _mm256_setzero_si256();
    for (std::size_t r = 0; r < rounds; ++r) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      // A matching byte compares as 0xFF, which is -1, so subtracting it adds one to that byte's
      // counter.
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, newline));
      p += 32;
    }
    n -= rounds * 32;
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                        _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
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
#ifdef QV_AVX2_FORMS
  // Of 100 bytes, AVX2 takes 64, SSE2 the next 32 and the byte loop the last 4.
  if (has_avx2()) count += find_avx2(data, size, at, offsets);
#endif
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  for (; at + 16 <= size; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline)));
    // The two unconditional writes stay in bounds: count is at most `at`, and at least 16 bytes
    // remain here.
    count += take_mask(mask, static_cast<std::uint32_t>(at), offsets + count);
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == '\n') offsets[count++] = static_cast<std::uint32_t>(at);
  }
  return count;
}

std::uint64_t count_line_feeds(std::string_view bytes) {
  std::uint64_t count = 0;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
#ifdef QV_AVX2_FORMS
  if (has_avx2()) count += count_avx2(p, n);
#endif
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  while (n >= 16) {
    // A 256th round could wrap a byte counter to 0.
    const std::size_t rounds = std::min<std::size_t>(n / 16, 255);
    __m128i counters = _mm_setzero_si128();
    for (std::size_t r = 0; r < rounds; ++r) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, newline));
      p += 16;
    }
    n -= rounds * 16;
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    // The sums sit in two 64-bit halves; each is at most 8 * 255 = 2040, so 16 bits of the upper
    // one suffice.
    count +=
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
  return count;
}

}  // namespace qv::line_search
