#include "base/fresh_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qv {
namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
// The free end an arena keeps for its next blocks; beyond it, freeing gives the end back.
constexpr int kFreeArenaEndBytes = 4 << 20;
// Fixing the free end stops the allocator from adapting its bound for blocks served from the
// arenas too, so that bound is set to the highest it would adapt to instead of its 128 KiB start.
constexpr int kLargestArenaBlockBytes = 32 << 20;

std::atomic<unsigned> arena_bound{0};

}  // namespace

void configure_allocator(unsigned threads) {
  const unsigned arenas = std::max(1u, threads);
  ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  ::mallopt(M_MMAP_THRESHOLD, kLargestArenaBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kFreeArenaEndBytes);
  arena_bound.store(arenas, std::memory_order_relaxed);
}

unsigned allocator_arenas() { return arena_bound.load(std::memory_order_relaxed); }

bool comes_from_arenas(std::size_t bytes) { return bytes < static_cast<std::size_t>(kLargestArenaBlockBytes); }

void advise_huge_pages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
  // Only advice: where the system has no huge page to give, the pages stay small.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qv
