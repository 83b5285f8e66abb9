#include "text/thread_programs.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv::text {
namespace detail {
namespace {

// Enough for the patterns of one node, its copies and its filters; a run of thousands of
// distinct patterns keeps only the latest.
constexpr std::size_t kKeptPerThread = 32;

struct Entry {
  std::string translated;
  bool case_insensitive = false;
  std::int64_t memory_bytes = 0;
  Program program;

  bool is(const ProgramKey& key) const {
    return translated == key.translated && case_insensitive == key.case_insensitive && memory_bytes == key.memory_bytes;
  }
};

class ThreadPrograms;

// Every thread's kept programs, and how many sharing scopes are open. Locked before a thread's
// own lock, never after it.
struct Registry {
  std::mutex mutex;
  std::size_t open_scopes = 0;
  std::vector<ThreadPrograms*> threads;
};

// Never destroyed: pool threads may end after the static objects are gone.
Registry& registry() {
  static Registry& instance = *new Registry;
  return instance;
}

// Read under a thread's own lock when it keeps a program, written under the registry's lock and
// before the threads' programs are let go: a program kept after sharing ended is never left behind.
std::atomic<bool> sharing_on{false};

// Most recently used first. Its own thread uses it; the end of sharing empties it.
class ThreadPrograms {
 public:
  ThreadPrograms() {
    const std::lock_guard lock(registry().mutex);
    registry().threads.push_back(this);
  }
  ~ThreadPrograms() {
    const std::lock_guard lock(registry().mutex);
    std::erase(registry().threads, this);
  }
  ThreadPrograms(const ThreadPrograms&) = delete;
  ThreadPrograms& operator=(const ThreadPrograms&) = delete;

  std::optional<Program> find(const ProgramKey& key) {
    const std::lock_guard lock(mutex_);
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.is(key); });
    if (entry == entries_.end()) return std::nullopt;
    std::rotate(entries_.begin(), entry, entry + 1);
    return entries_.front().program;
  }

  void keep(const ProgramKey& key, const Program& program) {
    std::vector<Entry> dropped;
    const std::lock_guard lock(mutex_);
    if (!sharing_on.load()) return;
    if (entries_.size() == kKeptPerThread) {
      dropped.push_back(std::move(entries_.back()));
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(),
                    Entry{std::string(key.translated), key.case_insensitive, key.memory_bytes, program});
  }

  std::vector<Entry> take_all() {
    const std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

ThreadPrograms& this_threads_programs() {
  thread_local ThreadPrograms programs;
  return programs;
}

}  // namespace

bool program_sharing_on() { return sharing_on.load(std::memory_order_relaxed); }

std::optional<Program> find_thread_program(const ProgramKey& key) { return this_threads_programs().find(key); }

void keep_thread_program(const ProgramKey& key, const Program& program) { this_threads_programs().keep(key, program); }

std::size_t kept_program_count() {
  const std::lock_guard lock(registry().mutex);
  std::size_t count = 0;
  for (ThreadPrograms* thread : registry().threads) count += thread->size();
  return count;
}

}  // namespace detail

RegexProgramSharing::RegexProgramSharing() {
  detail::Registry& registry = detail::registry();
  const std::lock_guard lock(registry.mutex);
  if (registry.open_scopes++ == 0) detail::sharing_on.store(true);
}

RegexProgramSharing::~RegexProgramSharing() {
  detail::Registry& registry = detail::registry();
  // Freed once no lock is held: a program's automata may be large.
  std::vector<std::vector<detail::Entry>> released;
  const std::lock_guard lock(registry.mutex);
  if (--registry.open_scopes != 0) return;
  detail::sharing_on.store(false);
  for (detail::ThreadPrograms* thread : registry.threads) released.push_back(thread->take_all());
}

}  // namespace qv::text
