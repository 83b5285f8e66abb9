#include "base/fresh_memory.h"

#include "base/memory_release.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The system advises huge pages only where asked ("madvise" mode), the mode this advice is for.
bool huge_pages_on_advice() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// This program's command line, from /proc/self/cmdline.
std::vector<std::string> own_arguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(cmdline, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// The second half of the start-over test, run in a program of its own that the first half starts
// with the environment to begin with and what to find once started.
TEST(HugePageHeapProbe, FindsTheEnvironmentAndHeapItWasStartedFor) {
  const char* expected_tunables = std::getenv("QV_PROBE_EXPECTED_TUNABLES");
  const char* expected_huge = std::getenv("QV_PROBE_EXPECTED_HUGE");
  if (expected_tunables == nullptr || expected_huge == nullptr) GTEST_SKIP() << "started by HugePageHeap tests only";
  std::vector<std::string> arguments = own_arguments();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  qv::start_with_huge_page_heap(argv.data());

  // What the programs it starts inherit: the user's own tunables.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  EXPECT_EQ(tunables ? std::string(tunables) : std::string(), expected_tunables);
  // The main heap, where a budget of one thread puts every row.
  const std::unique_ptr<char[]> block(new char[64 << 10]);
  EXPECT_EQ(advised_huge(block.get()), std::string(expected_huge) == "1") << flags_of_mapping_at(block.get());
}

TEST(HugePageHeap, TheProgramStartsOverOnceWithHugePagesUnlessTheUserChoseAndLeavesTheUsersTunablesToItsChildren) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator is used instead";
  if (!huge_pages_on_advice()) GTEST_SKIP() << "huge pages are not given on advice here";
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* users_tunables;  // null: none set
    const char* expected_tunables;
    bool huge;
  };
  const Case cases[] = {
      {nullptr, "", true},
      {"glibc.malloc.tcache_count=5", "glibc.malloc.tcache_count=5", true},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", false},
  };
  for (const Case& c : cases) {
    const std::string users = c.users_tunables ? fmt::format("GLIBC_TUNABLES='{}'", c.users_tunables) : "";
    const std::string command = fmt::format(
        "env -u GLIBC_TUNABLES {} QV_PROBE_EXPECTED_TUNABLES='{}' QV_PROBE_EXPECTED_HUGE={} '{}' "
        "--gtest_filter=HugePageHeapProbe.* 2>&1",
        users, c.expected_tunables, c.huge ? 1 : 0, program);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << command << "\n" << output;
  }
}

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
