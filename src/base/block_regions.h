#pragma once
// Memory for the millions of small blocks that one large search makes (its rows): regions of
// 2 MiB in huge pages, each filled front to back by one thread and given back whole once every
// block in it has been freed, by whatever thread. From the allocator each block would come out of
// the thread's own arena, whose heap grows a 4 KiB page at a time (a fault each, costly on a
// virtual machine), and a re-run, whose threads make their rows in other arenas than the run
// before, would find the replaced rows' memory where it cannot use it.
//
// While a RegionReuse lives anywhere in the process, regions whose blocks are all freed wait for
// the next thread that needs a region, so that a re-run makes its rows in the pages of the rows it
// replaced; otherwise, and once the last RegionReuse ends, they go back to the system at once.
#include <cstddef>

namespace qv {

// One thread's source of blocks; it serves one thread at a time. Ending it leaves its blocks
// valid; the rest of its region is given back with them.
class BlockRegions {
 public:
  BlockRegions() = default;
  BlockRegions(const BlockRegions&) = delete;
  BlockRegions& operator=(const BlockRegions&) = delete;
  ~BlockRegions();

  // `bytes` aligned to 16 from the current region, or null: then the block is the allocator's to
  // give. The first region's worth of blocks is left to the allocator, where a small search costs
  // less than the unused end of a region would; so are blocks too large for a region, and every
  // block where no region can be had (or under the address sanitizer, which checks the
  // allocator's blocks only).
  void* allocate(std::size_t bytes);

 private:
  void close_region();

  std::byte* region_ = nullptr;
  std::size_t used_ = 0;
  std::size_t blocks_ = 0;
  std::size_t declined_bytes_ = 0;
};

// Frees a block that BlockRegions::allocate gave.
void free_region_block(void* block) noexcept;

// Keeps freed regions for reuse while it lives (see above); any thread may make and end one.
class RegionReuse {
 public:
  RegionReuse();
  ~RegionReuse();
  RegionReuse(const RegionReuse&) = delete;
  RegionReuse& operator=(const RegionReuse&) = delete;
};

}  // namespace qv
