#include "fs/process_tag.h"

#include "text/numbers.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qv::fs {
namespace {

// The start time (field 22) of /proc/<pid>/stat; the name in field 2 may hold blanks and
// parentheses, so the fields are counted from its last ")".
std::optional<std::uint64_t> start_ticks_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  if (!in) return std::nullopt;
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  constexpr int kFieldsAfterName = 20;  // state (3) … starttime (22)
  for (int i = 0; i < kFieldsAfterName; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return text::parse_u64_decimal(field);
}

// ASCII digits only (no sign), as names carry them.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return text::parse_u64_decimal(text);
}

}  // namespace

std::string ProcessTag::text() const { return fmt::format("{}-{}", pid, start_ticks); }

ProcessTag current_process_tag() {
  // Read again in a forked child, which is another process with files of its own.
  static std::atomic<pid_t> cached_pid{0};
  static std::atomic<std::uint64_t> cached_start{0};
  const pid_t pid = ::getpid();
  if (cached_pid.load(std::memory_order_acquire) != pid) {
    cached_start.store(start_ticks_of(pid).value_or(0), std::memory_order_relaxed);
    cached_pid.store(pid, std::memory_order_release);
  }
  return ProcessTag{pid, cached_start.load(std::memory_order_relaxed)};
}

std::optional<ProcessTag> parse_process_tag(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = digits_value(text.substr(0, dash));
  const auto start = digits_value(text.substr(dash + 1));
  if (!pid || !start || *pid == 0 || *pid > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return ProcessTag{static_cast<pid_t>(*pid), *start};
}

bool process_is_running(const ProcessTag& tag) {
  if (const auto start = start_ticks_of(tag.pid)) return *start == tag.start_ticks;
  return ::kill(tag.pid, 0) == 0 || errno == EPERM;
}

}  // namespace qv::fs
