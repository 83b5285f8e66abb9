#include "runtime/thread_budget.h"

#include <oneapi/tbb/global_control.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::runtime::thread_budget {
namespace {

std::atomic<unsigned> budget{0};
std::mutex control_mutex;
std::unique_ptr<oneapi::tbb::global_control> tbb_limit;  // guarded by control_mutex

// The CPUs this process may run on: under `taskset` or a container's CPU set that is fewer than
// the machine has, and more threads than that only take turns.
unsigned allowed_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned count() {
  const unsigned set_count = budget.load(std::memory_order_relaxed);
  return set_count > 0 ? set_count : allowed_processors();
}

void set(unsigned new_count) {
  const std::lock_guard lock(control_mutex);
  budget.store(new_count, std::memory_order_relaxed);
  // oneTBB obeys the smallest limit alive, so the old one goes before the new one is made.
  tbb_limit.reset();
  if (new_count > 0) {
    tbb_limit =
        std::make_unique<oneapi::tbb::global_control>(oneapi::tbb::global_control::max_allowed_parallelism, new_count);
  }
}

}  // namespace qv::runtime::thread_budget
