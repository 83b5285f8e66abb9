#include "regex_analysis/model/text_sort.h"

#include "base/fresh_memory.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {
namespace {

// A text as the sort holds it: a key of 16 big-endian bytes in two words, its first 15 bytes and
// then its length (16 for any longer text), every byte inverted for a descending sort. Keys order
// as their texts do, unless both texts are longer than 15 bytes and agree on those: only such ties
// reach into the rows' scattered texts. A wider key took longer to move about than it saved.
constexpr size_t kKeyWords = 2;
constexpr size_t kKeyBytes = kKeyWords * 8;
constexpr size_t kHeadBytes = kKeyBytes - 1;
constexpr std::uint64_t kLongText = kHeadBytes + 1;

struct Entry {
  std::array<std::uint64_t, kKeyWords> key;
  size_t index;
};

// Runs this short are sorted by comparing keys; longer ones are split by one key byte at a time.
constexpr size_t kComparedRun = 64;
// Buckets this large are split further on threads of their own, and runs of long texts this
// large are sorted on threads of their own.
constexpr size_t kParallelRun = size_t{1} << 16;

std::uint64_t big_endian_word(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof(word));
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

Entry entry_of(std::string_view text, size_t index, bool descending) {
  std::array<unsigned char, kKeyBytes> bytes{};
  // An empty view may carry no pointer at all, which memcpy must never see.
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), std::min(text.size(), kHeadBytes));
  bytes[kHeadBytes] = static_cast<unsigned char>(std::min<size_t>(text.size(), kLongText));
  const std::uint64_t flip = descending ? ~std::uint64_t{0} : 0;
  Entry entry{{}, index};
  for (size_t w = 0; w < kKeyWords; ++w) entry.key[w] = big_endian_word(bytes.data() + 8 * w) ^ flip;
  return entry;
}

bool precedes(const Entry& a, const Entry& b) {
  for (size_t w = 0; w < kKeyWords; ++w) {
    if (a.key[w] != b.key[w]) return a.key[w] < b.key[w];
  }
  return a.index < b.index;
}

// Word by word: comparing the arrays whole calls memcmp.
bool same_key(const Entry& a, const Entry& b) {
  for (size_t w = 0; w < kKeyWords; ++w) {
    if (a.key[w] != b.key[w]) return false;
  }
  return true;
}

unsigned key_byte(const Entry& entry, size_t at) {
  return static_cast<unsigned>(entry.key[at / 8] >> (56 - 8 * (at % 8))) & 0xff;
}

// The first key byte at which the entries differ; kKeyBytes when all keys are equal.
size_t first_differing_byte(std::span<const Entry> run) {
  std::array<std::uint64_t, kKeyWords> differs{};
  for (const Entry& entry : run) {
    for (size_t w = 0; w < kKeyWords; ++w) differs[w] |= entry.key[w] ^ run.front().key[w];
  }
  for (size_t w = 0; w < kKeyWords; ++w) {
    if (differs[w] != 0) return 8 * w + static_cast<size_t>(std::countl_zero(differs[w])) / 8;
  }
  return kKeyBytes;
}

// Sorts `run` by key, then index: a radix sort by the key's bytes from the first at which the
// keys differ, each bucket split in `spare` (as long as the run) and copied back. Few comparisons
// are left to make, and each is cheap; a comparison sort spends most of its time in branches it
// cannot predict.
void radix_sort(std::span<Entry> run, std::span<Entry> spare) {
  if (run.size() <= kComparedRun) {
    std::sort(run.begin(), run.end(), precedes);
    return;
  }
  const size_t at = first_differing_byte(run);
  if (at == kKeyBytes) {
    std::sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    return;
  }
  std::array<size_t, 257> starts{};
  for (const Entry& entry : run) ++starts[key_byte(entry, at) + 1];
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::array<size_t, 256> next{};
  std::copy(starts.begin(), starts.end() - 1, next.begin());
  for (const Entry& entry : run) spare[next[key_byte(entry, at)]++] = entry;
  std::copy(spare.begin(), spare.begin() + static_cast<std::ptrdiff_t>(run.size()), run.begin());
  const auto sort_bucket = [&](size_t b) {
    const size_t size = starts[b + 1] - starts[b];
    if (size > 1) radix_sort(run.subspan(starts[b], size), spare.subspan(starts[b], size));
  };
  if (run.size() < kParallelRun) {
    for (size_t b = 0; b < 256; ++b) sort_bucket(b);
    return;
  }
  oneapi::tbb::parallel_for(size_t{0}, size_t{256}, sort_bucket);
}

// Texts longer than kHeadBytes that share their key, sorted by the rest of their bytes; `tails`
// is scratch kept from run to run.
void sort_long_texts(std::span<Entry> run, const TextOf& text_of, bool descending,
                     std::vector<std::pair<std::string_view, size_t>>& tails) {
  tails.clear();
  for (const Entry& entry : run) tails.emplace_back(text_of(entry.index).substr(kHeadBytes), entry.index);
  const auto precedes_tail = [descending](const auto& a, const auto& b) {
    if (const int order = a.first.compare(b.first); order != 0) return descending ? order > 0 : order < 0;
    return a.second < b.second;
  };
  if (run.size() < kParallelRun) {
    std::sort(tails.begin(), tails.end(), precedes_tail);
  } else {
    oneapi::tbb::parallel_sort(tails.begin(), tails.end(), precedes_tail);
  }
  for (size_t i = 0; i < run.size(); ++i) run[i].index = tails[i].second;
}

}  // namespace

void sort_indices_by_text(std::span<size_t> indices, const TextOf& text_of, bool descending) {
  const size_t n = indices.size();
  // Written by the threads that make them, into memory nobody touched before: zeroing it first
  // would fault every page in on one thread.
  const auto entries = std::make_unique_for_overwrite<Entry[]>(2 * n);
  advise_huge_pages(entries.get(), 2 * n * sizeof(Entry));
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<size_t>(0, n, 4096), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i)
      entries[i] = entry_of(text_of(indices[i]), indices[i], descending);
  });
  radix_sort({entries.get(), n}, {entries.get() + n, n});
  const std::uint64_t long_text = descending ? ~kLongText & 0xff : kLongText;
  std::vector<std::pair<std::string_view, size_t>> tails;
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n && same_key(entries[begin], entries[end])) ++end;
    if (end - begin > 1 && (entries[begin].key.back() & 0xff) == long_text)
      sort_long_texts({entries.get() + begin, end - begin}, text_of, descending, tails);
    begin = end;
  }
  for (size_t i = 0; i < n; ++i) indices[i] = entries[i].index;
}

}  // namespace qv::regex_analysis::model
