#include "base/fresh_memory.h"

#include "base/memory_release.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kTestMiB = std::size_t{1} << 20;

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
std::string flags_of_mapping_at(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// The mapping's flags name huge-page advice as "hg".
bool advised_huge(const void* address) { return flags_of_mapping_at(address).find(" hg") != std::string::npos; }

TEST(FreshMemory, HugePagesAreAskedForOnlyOverTheWholeHugePagesOfARange) {
  void* mapped = ::mmap(nullptr, 8 * kTestMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<char*>(mapped);
  const auto huge_page_after = [](const char* at) {
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + 2 * kTestMiB - 1) & ~(2 * kTestMiB - 1));
  };
  char* first_huge = huge_page_after(bytes);

  // Less than one whole huge page inside: nothing changes.
  qv::advise_huge_pages(first_huge + 1, 2 * kTestMiB);
  EXPECT_FALSE(advised_huge(first_huge + 1));

  // From one byte in: the huge pages wholly inside are advised, the part before them is not.
  qv::advise_huge_pages(bytes + 1, 8 * kTestMiB - 1);
  EXPECT_TRUE(advised_huge(huge_page_after(bytes + 1)));
  EXPECT_FALSE(advised_huge(bytes));
  ::munmap(mapped, 8 * kTestMiB);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Resident bytes given back when 16 MiB of small blocks are freed for replacement under this bound
// of arenas. One block in 64 stays, as a few long-lived ones do among rows, so that the freed memory
// sits between live blocks rather than at the heap's top.
std::size_t given_back_on_replacing(unsigned arenas) {
  qv::configure_allocator(arenas);
  std::vector<std::unique_ptr<char[]>> blocks(64 * 1024);
  for (auto& block : blocks) {
    block.reset(new char[256]);
    std::fill_n(block.get(), 256, 'x');
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 64 != 0) blocks[i].reset();
  }
  const std::size_t freed = resident_bytes();
  qv::return_replaced_memory_to_system();
  const std::size_t after = resident_bytes();
  qv::return_free_memory_to_system();
  return freed > after ? freed - after : 0;
}

TEST(FreshMemory, MemoryFreedForReplacementStaysInASingleArenaAndGoesBackWhenThereAreSeveral) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator is used instead";
  EXPECT_LT(given_back_on_replacing(1), std::size_t{2} << 20);
  EXPECT_GT(given_back_on_replacing(8), std::size_t{8} << 20);
}

// A worker thread's freed memory is given back once it is returned, whichever arena held it: by
// default an arena other than the main one keeps up to twice the largest freed block at its end
// resident, and trimming leaves that end alone.
TEST(FreshMemory, MemoryAWorkerFreedGoesBackToTheSystem) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator is used instead";
  qv::configure_allocator(4);
  // A freed large block, as a search's rows leave behind: it would raise what arenas keep.
  { std::make_unique<char[]>(8 * kTestMiB)[0] = 1; }
  const std::size_t before = resident_bytes();
  std::thread([] {
    constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < 12 * kTestMiB / kBlock; ++i) {
      blocks.push_back(std::make_unique<char[]>(kBlock));
      blocks.back()[kBlock - 1] = 1;
    }
  }).join();
  qv::return_free_memory_to_system();
  EXPECT_LT(resident_bytes(), before + 8 * kTestMiB);
}

}  // namespace
