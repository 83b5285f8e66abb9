#include "base/fresh_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
// The free end an arena keeps for its next blocks; beyond it, freeing gives the end back.
constexpr int kFreeArenaEndBytes = 4 << 20;
// Fixing the free end stops the allocator from adapting its bound for blocks served from the
// arenas too, so that bound is set to the highest it would adapt to instead of its 128 KiB start.
constexpr int kLargestArenaBlockBytes = 32 << 20;

std::atomic<unsigned> arena_bound{0};

constexpr const char* kTunables = "GLIBC_TUNABLES";
// Huge pages advised for the main heap and for blocks mapped on their own (the joined row lists,
// the line index), which the system's "madvise" mode needs. Under a budget of one thread that is
// every row. The heaps of the other arenas keep small pages: glibc advises only the part of one
// that it maps first, and making that the whole heap (a top pad of 64 MiB) would cost the idle
// window a 2 MiB page for each arena its threads touch.
constexpr std::string_view kHugePageTunables = "glibc.malloc.hugetlb=1";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// The user's tunables once ours, appended at the start over, are taken off; none when they were
// not appended.
std::optional<std::string> without_ours(std::string_view tunables) {
  if (tunables == kHugePageTunables) return std::string();
  if (tunables.size() > kHugePageTunables.size() && tunables.ends_with(kHugePageTunables) &&
      tunables[tunables.size() - kHugePageTunables.size() - 1] == ':') {
    return std::string(tunables.substr(0, tunables.size() - kHugePageTunables.size() - 1));
  }
  return std::nullopt;
}

void set_tunables(const std::string& tunables) {
  if (tunables.empty()) {
    ::unsetenv(kTunables);
  } else {
    ::setenv(kTunables, tunables.c_str(), 1);
  }
}

}  // namespace

void start_with_huge_page_heap(char** argv) {
  if (kOwnAllocator) return;
  const char* set = std::getenv(kTunables);
  const std::string users = set ? set : "";
  if (const auto before = without_ours(users)) {
    set_tunables(*before);
    return;
  }
  if (users.find("glibc.malloc.hugetlb") != std::string::npos) return;
  set_tunables(users.empty() ? std::string(kHugePageTunables) : users + ":" + std::string(kHugePageTunables));
  ::execv("/proc/self/exe", argv);
  set_tunables(users);
}

void configure_allocator(unsigned threads) {
  const unsigned arenas = std::max(1u, threads);
  ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
  ::mallopt(M_MMAP_THRESHOLD, kLargestArenaBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kFreeArenaEndBytes);
  arena_bound.store(arenas, std::memory_order_relaxed);
}

unsigned allocator_arenas() { return arena_bound.load(std::memory_order_relaxed); }

void advise_huge_pages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
  // Only advice: where the system has no huge page to give, the pages stay small.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qv
