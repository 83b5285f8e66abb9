#include "base/fresh_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
