#include "base/block_regions.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace qv {
namespace {

constexpr std::size_t kRegionBytes = std::size_t{2} << 20;  // one huge page
constexpr std::size_t kBlockAlignment = 16;
constexpr std::size_t kLargestBlockBytes = kRegionBytes / 32;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRegionsOn = false;
#else
constexpr bool kRegionsOn = true;
#endif

// At the start of every region: how many of its blocks are alive, plus kOpenHold while a thread
// still fills it. The filling thread counts its blocks itself and settles when it moves on, so
// that making a block touches no shared counter; the hold is more than a region can ever hold
// blocks, so the count cannot reach zero before that.
struct alignas(64) RegionHeader {
  std::atomic<std::size_t> live;
};
constexpr std::size_t kOpenHold = kRegionBytes;
constexpr std::size_t kFirstBlockOffset = sizeof(RegionHeader);

std::size_t aligned(std::size_t bytes) { return (bytes + kBlockAlignment - 1) & ~(kBlockAlignment - 1); }

RegionHeader& header_of(std::byte* region) { return *reinterpret_cast<RegionHeader*>(region); }

// A region aligned to its size, so that a block finds its region's header by its address alone.
std::byte* map_region() {
  void* mapped = ::mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t region = (start + kRegionBytes - 1) & ~(kRegionBytes - 1);
  if (region > start) ::munmap(mapped, region - start);
  if (const std::uintptr_t tail = start + 2 * kRegionBytes - (region + kRegionBytes); tail > 0) {
    ::munmap(reinterpret_cast<void*>(region + kRegionBytes), tail);
  }
  // Only advice: where the system has no huge page to give, the pages stay small.
  (void)::madvise(reinterpret_cast<void*>(region), kRegionBytes, MADV_HUGEPAGE);
  return reinterpret_cast<std::byte*>(region);
}

// The regions kept for reuse, and how many RegionReuse keep them. Never destroyed: rows may be
// freed while the process exits.
struct Pool {
  std::mutex mutex;
  std::size_t reusers = 0;
  std::vector<std::byte*> free;
};

Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

std::byte* take_region() {
  {
    Pool& regions = pool();
    const std::lock_guard lock(regions.mutex);
    if (!regions.free.empty()) {
      std::byte* region = regions.free.back();
      regions.free.pop_back();
      return region;
    }
  }
  return map_region();
}

void give_back(std::byte* region) {
  {
    Pool& regions = pool();
    const std::lock_guard lock(regions.mutex);
    if (regions.reusers > 0) {
      regions.free.push_back(region);
      return;
    }
  }
  ::munmap(region, kRegionBytes);
}

// Takes `count` off the region's count; the last one gives the region back.
void settle(std::byte* region, std::size_t count) {
  if (header_of(region).live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    header_of(region).~RegionHeader();
    give_back(region);
  }
}

}  // namespace

BlockRegions::~BlockRegions() { close_region(); }

void BlockRegions::close_region() {
  if (region_ == nullptr) return;
  settle(region_, kOpenHold - blocks_);
  region_ = nullptr;
}

void* BlockRegions::allocate(std::size_t bytes) {
  if (!kRegionsOn) return nullptr;
  bytes = aligned(bytes);
  if (bytes > kLargestBlockBytes) return nullptr;
  if (declined_bytes_ < kRegionBytes) {
    declined_bytes_ += bytes;
    return nullptr;
  }
  if (region_ == nullptr || used_ + bytes > kRegionBytes) {
    close_region();
    region_ = take_region();
    if (region_ == nullptr) return nullptr;
    new (region_) RegionHeader{kOpenHold};
    used_ = kFirstBlockOffset;
    blocks_ = 0;
  }
  std::byte* block = region_ + used_;
  used_ += bytes;
  ++blocks_;
  return block;
}

void free_region_block(void* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  settle(reinterpret_cast<std::byte*>(address & ~(kRegionBytes - 1)), 1);
}

RegionReuse::RegionReuse() {
  Pool& regions = pool();
  const std::lock_guard lock(regions.mutex);
  ++regions.reusers;
}

RegionReuse::~RegionReuse() {
  std::vector<std::byte*> unused;
  {
    Pool& regions = pool();
    const std::lock_guard lock(regions.mutex);
    if (--regions.reusers == 0) unused.swap(regions.free);
  }
  for (std::byte* region : unused) ::munmap(region, kRegionBytes);
}

}  // namespace qv
