/*
 * Times shell commands, reads memory and CPU figures from the kernel and prints results as single
 * lines for the benchmark programs. Both command runners go through one pipe reader, so the
 * command's output is consumed whether it is kept or dropped. The timing runner ends the program
 * on a failed command, and warming the page cache is one such run of cat. Memory and process
 * lookups answer 0 when the process or the line they want is not there, so a 0 means "not found"
 * rather than a measurement.
 */
#include "common/bench_util.h"

#include "base/fresh_memory.h"
#include "common/log_generator.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qv::bench {

namespace {

// Runs the command with its standard output read through a pipe and handed to `sink`; its exit
// status. A pipe, not /dev/null: GNU grep notices /dev/null and stops at the first hit.
template <typename Sink>
int run_reading_output(const std::string& command, Sink&& sink) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  // Kept off the stack and one per thread; the next read overwrites it, so a sink has to use or
  // copy its bytes before it returns.
  static thread_local char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) sink(buffer, n);
  // This is a wait status, not the bare exit code: a command that exits with 1 gives 256 here.
  // Comparing with 0 is the test that holds, and -1 from a failed popen fails it too.
  return ::pclose(pipe);
}

}  // namespace

bool quick_mode() {
  // The environment is read once, at the first call, and later changes to it have no effect.
  // Unset, empty and exactly "0" mean a measuring run; any other text, even "false", means quick
  // mode.
  static const bool quick = [] {
    const char* value = std::getenv("QV_BENCH_QUICK");
    return value && *value && std::string_view(value) != "0";
  }();
  return quick;
}

void allocate_as_the_application(unsigned threads) { configure_allocator(threads); }

double command_seconds(const std::string& command, int runs) {
  return best_seconds(runs, [&] {
    // Any nonzero status counts as failure, so a reference grep that finds no line, and therefore
    // exits with 1, ends the benchmark as well.
    if (run_reading_output(command, [](const char*, size_t) {}) != 0) {
      std::fprintf(stderr, "reference command failed: %s\n", command.c_str());
      std::exit(1);
    }
  });
}

// The status is dropped: a command that fails or cannot be started gives whatever it wrote until
// then, possibly an empty string.
std::string command_output(const std::string& command) {
  std::string out;
  run_reading_output(command, [&](const char* data, size_t n) { out.append(data, n); });
  return out;
}

void warm_page_cache(const std::filesystem::path& path) { command_seconds(fmt::format("cat '{}'", path.string()), 1); }

std::filesystem::path prepare_shared_log() {
  std::filesystem::path log = ensure_generated_log();
  // The file's real size, which can lie a little above the size asked for because the generator
  // writes whole blocks.
  print_figure("log_gib", static_cast<double>(std::filesystem::file_size(log)) / static_cast<double>(kOneGiB));
  warm_page_cache(log);
  return log;
}

double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 2097152 becomes 2048 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

namespace {

// A "<key>:   <n> kB" line of /proc/self/status, in bytes.
double status_kilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a key from matching a longer name that begins with it. strtod skips the
    // padding and stops at " kB", so a value of 2048 kB comes back as 2097152 bytes.
    if (line.starts_with(key + ":")) return std::strtod(line.c_str() + key.size() + 1, nullptr) * 1024.0;
  }
  return 0;
}

}  // namespace

double rss_bytes() { return status_kilobytes("VmRSS"); }
double peak_rss_bytes() { return status_kilobytes("VmHWM"); }

// Trimming comes first because the new peak starts at the current resident size, and freed heap
// pages still held would be counted in it. The temporary stream writes its "5" when it is
// destroyed, at the end of the statement.
void reset_peak_rss() {
  ::malloc_trim(0);
  // "5" resets the peak to the current resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
}

uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which asks the kernel to choose one; getsockname then reads the choice
  // back. A failed socket call shows up here too, as bind refuses the descriptor -1.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("no free port on 127.0.0.1");
    std::exit(1);
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Picks the nearest sample without interpolating. With ten values p = 99 gives 8.91, so index 9,
  // the largest; p = 50 gives 4.5, which lround takes up to index 5.
  const auto index = static_cast<size_t>(std::lround(p / 100.0 * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

void print_figure(const std::string& figure, double value) { std::printf("%s: %.4g\n", figure.c_str(), value); }

void print_figure(const std::string& figure, double value, double target) {
  std::printf("%s: %.4g (target <= %g)\n", figure.c_str(), value, target);
}

void print_ratio(const std::string& figure, double ours, double reference, double target) {
  std::printf("ratio %s: %.3f (target <= %g)\n", figure.c_str(), reference > 0 ? ours / reference : 0.0, target);
  // Standard output into a pipe or file is block-buffered; flushing here also pushes out the
  // figures printed before this ratio.
  std::fflush(stdout);
}

double process_rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double process_cpu_seconds(pid_t pid) {
  // The process's CPU-time clock counts nanoseconds, ended threads included; /proc's figures come
  // in scheduler ticks, too coarse for the few milliseconds a page spends beside a short command.
  clockid_t clock = 0;
  timespec spent{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return 0;
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

double page_process_rss_mb(pid_t app) {
  std::vector<pid_t> pending{app};
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel cuts comm to 15 characters, so the last "s" of the process name is missing;
    // comparing with the full name would never match.
    if (name.rfind("WebKitWebProces", 0) == 0) return process_rss_mb(pid);
    std::error_code error;
    // Children are listed under the thread that started them, so each thread's list is read. With
    // the error code, a process that has ended in the meantime gives an empty listing instead of
    // an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;) pending.push_back(child);
    }
  }
  return 0;
}

}  // namespace qv::bench
