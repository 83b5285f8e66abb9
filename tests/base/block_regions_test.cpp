#include "base/block_regions.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRegion = std::size_t{2} << 20;
constexpr std::size_t kBlock = 100;  // served as 112 bytes

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRegionsOff = true;
#else
constexpr bool kRegionsOff = false;
#endif

// Whether the page holding `address` is mapped in this process.
bool mapped(const void* address) {
  const auto page = reinterpret_cast<std::uintptr_t>(address) & ~static_cast<std::uintptr_t>(::getpagesize() - 1);
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(page), 1, &resident) == 0 || errno != ENOMEM;
}

std::uintptr_t region_of(const void* block) { return reinterpret_cast<std::uintptr_t>(block) & ~(kRegion - 1); }

// Asks for blocks until the cursor serves one from a region (its first region's worth goes to the
// allocator); that block.
void* first_region_block(qv::BlockRegions& regions) {
  for (std::size_t asked = 0; asked <= kRegion; asked += kBlock) {
    if (void* block = regions.allocate(kBlock)) return block;
  }
  return nullptr;
}

TEST(BlockRegions, AThreadsBlocksComeFromOneRegionOnceItHasMadeARegionsWorth) {
  if (kRegionsOff) GTEST_SKIP() << "the address sanitizer checks the allocator's blocks only";
  qv::BlockRegions regions;
  EXPECT_EQ(regions.allocate(kBlock), nullptr);
  void* first = first_region_block(regions);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(regions.allocate(kRegion / 2), nullptr);  // too large for a region
  std::vector<char*> blocks{static_cast<char*>(first)};
  for (int i = 0; i < 1000; ++i) blocks.push_back(static_cast<char*>(regions.allocate(kBlock)));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 16, 0u);
    EXPECT_EQ(region_of(blocks[i]), region_of(first));
    if (i > 0) {
      EXPECT_GE(blocks[i] - blocks[i - 1], static_cast<std::ptrdiff_t>(kBlock));
    }
    std::memset(blocks[i], static_cast<int>(i), kBlock);
  }
  for (char* block : blocks) qv::free_region_block(block);
}

TEST(BlockRegions, ARegionGoesBackOnceAllItsBlocksAreFreedFromAnyThread) {
  if (kRegionsOff) GTEST_SKIP() << "the address sanitizer checks the allocator's blocks only";
  std::vector<void*> blocks;
  {
    qv::BlockRegions regions;
    blocks.push_back(first_region_block(regions));
    ASSERT_NE(blocks.front(), nullptr);
    // More than a region holds: the cursor moves on to a second one.
    while (region_of(blocks.back()) == region_of(blocks.front())) blocks.push_back(regions.allocate(kBlock));
    // The cursor still fills the second region: freeing its blocks keeps it.
    qv::free_region_block(blocks.back());
    blocks.pop_back();
    std::thread([&] {
      for (std::size_t i = 1; i < blocks.size(); ++i) qv::free_region_block(blocks[i]);
    }).join();
    EXPECT_TRUE(mapped(blocks.front()));  // one block of the first region is alive
    qv::free_region_block(blocks.front());
    EXPECT_FALSE(mapped(blocks.front()));
    blocks.assign(1, regions.allocate(kBlock));
  }
  // The cursor has ended: its last region goes with its last block.
  EXPECT_TRUE(mapped(blocks.front()));
  qv::free_region_block(blocks.front());
  EXPECT_FALSE(mapped(blocks.front()));
}

TEST(BlockRegions, WhileReuseLastsAFreedRegionServesTheNextThreadAndGoesBackWhenItEnds) {
  if (kRegionsOff) GTEST_SKIP() << "the address sanitizer checks the allocator's blocks only";
  auto reuse = std::make_unique<qv::RegionReuse>();
  void* block = nullptr;
  {
    qv::BlockRegions regions;
    block = first_region_block(regions);
    ASSERT_NE(block, nullptr);
  }
  const std::uintptr_t region = region_of(block);
  qv::free_region_block(block);
  EXPECT_TRUE(mapped(block));  // kept for reuse
  std::thread([&] {
    qv::BlockRegions regions;
    block = first_region_block(regions);
  }).join();
  EXPECT_EQ(region_of(block), region);
  qv::free_region_block(block);
  reuse.reset();
  EXPECT_FALSE(mapped(block));
}

}  // namespace
