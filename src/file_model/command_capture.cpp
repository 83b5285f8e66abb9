/*
 * Runs a shell command and turns what it prints into one text, returned directly or written to a
 * temporary file. A run registers a cancel flag under its id, starts the shell in its own process
 * group and gives each output pipe a reader thread. The calling thread meanwhile polls for the
 * shell's exit, the time limit and the flag, then waits for the readers under the same two limits.
 * The registry is locked just to register and to clear the run, so a cancel from another thread
 * can get in while the command runs.
 */
#include "file_model/command_capture.h"

#include "base/system_error.h"
#include "base/uuid.h"
#include "file_model/file_write.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace qv::file_commands {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds how late an exit, a time-out or a cancel is noticed, both while the shell runs and while
// its pipes drain.
constexpr auto kPollInterval = std::chrono::milliseconds(40);
// The equals sign is part of the prefix, so a variable whose name merely begins this way is still
// passed on.
constexpr std::string_view kHiddenVariable = "QUORVANE_MCP_TOKEN=";

// The two descriptors are the read ends of the pipes; whoever holds this must close them or hand
// them to a PipeReader.
struct Child {
  pid_t pid;  // also the id of its own process group
  int stdout_fd;
  int stderr_fd;
};

void close_pipe(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

// The application's environment without the tool server's token.
std::vector<char*> child_environment() {
  // The pointers are borrowed from environ, so the list is good only while the environment stays
  // unchanged.
  std::vector<char*> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::string_view(*entry).starts_with(kHiddenVariable)) continue;
    entries.push_back(*entry);
  }
  // The null entry marks the end of the list for the spawn call.
  entries.push_back(nullptr);
  return entries;
}

// Starts "sh -c command" in a new process group with its output on two pipes.
qv::Result<Child> spawn_shell(const std::string& command) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile; a write end
  // held there would delay end of input. The copies that dup2 makes in the child lack the flag, so
  // the shell keeps its output.
  if (::pipe2(out, O_CLOEXEC) != 0) return qv::error("Failed to capture command stdout");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    close_pipe(out);
    return qv::error("Failed to capture command stderr");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A broken pipe ends the command as it would in a terminal, even when we ignore SIGPIPE.
  sigset_t no_signals, default_signals;
  // The empty mask keeps the shell from inheriting signals blocked in the calling thread.
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  // Group 0 means a new group whose id is the child's pid, which is why kill_group can be given
  // child.pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without these flags the group, mask and default signals set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string shell = "sh", flag = "-c", line = command;
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
  std::vector<char*> env = child_environment();
  pid_t pid = 0;
  // The call returns the error number itself, so failure, not errno, goes into the message.
  const int failure = ::posix_spawnp(&pid, "sh", &actions, &attributes, argv, env.data());
  // After the clean-up the parent keeps just the read ends. A write end left open here would stop
  // the readers from ever seeing end of input.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (failure != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return qv::errorf("Failed to execute command: {}", qv::system_error_text(failure));
  }
  return Child{pid, out[0], err[0]};
}

// Reads `fd` to its end or to the cap, then closes it; the cap adds a note.
std::string drain_pipe(int fd) {
  std::string bytes;
  // Address space only: pages are touched as output arrives, and growth never copies.
  bytes.reserve(kCommandStreamCap + 64);
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < kCommandStreamCap) {
    const size_t old_size = bytes.size();
    // The last step shrinks to what is left of the cap: with 1000 bytes to go, at most 1000 are
    // asked for.
    bytes.resize(old_size + std::min(kChunk, kCommandStreamCap - old_size));
    const ssize_t n = ::read(fd, bytes.data() + old_size, bytes.size() - old_size);
    if (n < 0 && errno == EINTR) {
      // Undoes the growth, or the retry would leave a block of zero bytes in the output.
      bytes.resize(old_size);
      continue;
    }
    // Cuts back to what was read; an error's -1 counts as 0.
    bytes.resize(old_size + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;  // end of input, or a read error: keep what we have
  }
  // The note is 46 bytes long, so it fits in the 64 spare bytes reserved above. Closing the read
  // end afterwards means that a command still writing gets a broken pipe.
  if (bytes.size() == kCommandStreamCap) {
    bytes += fmt::format("\n[command output truncated at {} bytes]\n", kCommandStreamCap);
  }
  ::close(fd);
  return bytes;
}

// One pipe drained by its own thread. A finished run takes the bytes; a killed run abandons the
// reader, which ends on its own once the pipe closes.
class PipeReader {
 public:
  // Takes ownership of `fd`; throws std::system_error when no thread can be started.
  explicit PipeReader(int fd) {
    // The future carries the bytes or an exception out of the thread. Unlike one from std::async,
    // its destructor does not wait for the thread, so a run can abandon its reader.
    std::packaged_task<std::string()> task([fd] { return drain_pipe(fd); });
    bytes_ = task.get_future();
    // If the thread does not start, drain_pipe never runs and never closes the descriptor, so it
    // is closed here.
    try {
      thread_ = std::thread(std::move(task));
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  // Destroying a joinable thread would end the program, and joining could block on a pipe still
  // held open. The detached thread uses nothing of this object.
  ~PipeReader() {
    if (thread_.joinable()) thread_.detach();
  }
  bool wait_for(Clock::duration interval) const { return bytes_.wait_for(interval) == std::future_status::ready; }
  // Call it once, after wait_for has returned true; earlier, the join would block without regard
  // to the limit or the cancel.
  std::string take() {
    thread_.join();
    try {
      return bytes_.get();
    } catch (...) {
      return {};  // a reader that failed counts as having read nothing
    }
  }

 private:
  std::future<std::string> bytes_;
  std::thread thread_;
};

// wait_status is the raw value from waitpid, to be read with the WIFEXITED family of macros.
struct CaptureEnd {
  int wait_status;
  std::string out;
  std::string err;
};

void kill_group(pid_t group) { ::killpg(group, SIGKILL); }

// Collects the killed shell so that no zombie stays behind. It blocks until the process ends, so
// the kill must come first.
void reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The clock starts at construction and is steady, so changes to the system time do not move the
// limit. A limit of 0 never passes.
class Deadline {
 public:
  explicit Deadline(uint64_t limit_ms) : limit_ms_(limit_ms), start_(Clock::now()) {}
  bool passed() const { return limit_ms_ != 0 && Clock::now() - start_ > std::chrono::milliseconds(limit_ms_); }
  qv::Error error() const { return qv::errorf("Command timed out after {} ms", limit_ms_); }

 private:
  uint64_t limit_ms_;
  Clock::time_point start_;
};

qv::Error cancelled() { return qv::error("Command execution cancelled"); }

// Runs the command to its end, its time limit or its cancel.
qv::Result<CaptureEnd> capture(const std::string& command, const Deadline& deadline, const std::atomic<bool>& cancel) {
  QV_TRY_ASSIGN(const Child child, spawn_shell(command));
  std::unique_ptr<PipeReader> out_reader, err_reader;
  try {
    // A failing PipeReader closes its own descriptor, which leaves just the stderr one to close
    // here.
    out_reader = std::make_unique<PipeReader>(child.stdout_fd);
  } catch (const std::system_error&) {
    ::close(child.stderr_fd);
    kill_group(child.pid);
    reap(child.pid);
    return qv::error("Failed to capture command stdout");
  }
  try {
    // On failure out_reader is destroyed by the return and its thread detached; killing the group
    // lets that thread reach end of input.
    err_reader = std::make_unique<PipeReader>(child.stderr_fd);
  } catch (const std::system_error&) {
    kill_group(child.pid);
    reap(child.pid);
    return qv::error("Failed to capture command stderr");
  }

  int wait_status = 0;
  for (;;) {
    // Read once per round, so a cancel wins over a time-out seen in the same round. Relaxed order
    // is enough because the flag guards no other data.
    const bool stop = cancel.load(std::memory_order_relaxed);
    if (stop || deadline.passed()) {
      kill_group(child.pid);
      reap(child.pid);
      return stop ? cancelled() : deadline.error();
    }
    // This also reaps the shell when it has ended, so its pid must not be waited for again.
    const pid_t done = ::waitpid(child.pid, &wait_status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) {
      return qv::errorf("Failed while waiting for command: {}", qv::last_system_error());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // A background job of the command may still hold the pipes: keep honouring the limit and the
  // cancel flag, and end the whole group when either fires.
  for (PipeReader* reader : {out_reader.get(), err_reader.get()}) {
    while (!reader->wait_for(kPollInterval)) {
      const bool stop = cancel.load(std::memory_order_relaxed);
      if (stop || deadline.passed()) {
        // The shell was already reaped by the loop above, so there is a group to kill but nothing
        // to reap.
        kill_group(child.pid);
        return stop ? cancelled() : deadline.error();
      }
    }
  }
  // Both readers have reported ready, so neither take waits for more output.
  return CaptureEnd{wait_status, out_reader->take(), err_reader->take()};
}

// Converted stream by stream, so a character cut off at the end of one cannot merge with the first
// bytes of the other.
std::string as_text(std::string bytes) {
  return qv::text::is_valid_utf8(bytes) ? std::move(bytes) : qv::text::lossy_utf8(bytes);
}

// Standard output comes first and standard error after it, not interleaved as printed. With "a"
// and "b" and exit status 2 the result is "a\nb\n[command exited with status 2]\n"; a silent
// success gives a single line feed.
std::string combine_output(CaptureEnd end) {
  std::string text = as_text(std::move(end.out));
  if (!end.err.empty()) {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text += as_text(std::move(end.err));
  }
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  const int status = end.wait_status;
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    // A shell ended by a signal has no exit status, hence "unknown".
    const std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "unknown";
    text += fmt::format("[command exited with status {}]\n", code);
  }
  return text;
}

qv::Result<std::string> run_command_capture_internal(const std::string& command, std::optional<uint64_t> timeout_ms,
                                                     const std::string& run_id,
                                                     qv::Guarded<CommandRunControl>& control) {
  const Deadline deadline(timeout_ms.value_or(kDefaultCommandTimeoutMs));
  CommandRunControl::Flag flag;
  {
    QV_TRY_ASSIGN(auto registry, control.lock());
    flag = registry->register_run(run_id);
  }
  // The outcome is held back rather than returned at once, so the id is cleared after a failed
  // capture too. The local share keeps the flag alive even if another run with the same id clears
  // the entry first.
  auto outcome = capture(command, deadline, *flag);
  {
    QV_TRY_ASSIGN(auto registry, control.lock());
    registry->clear(run_id);
  }
  QV_TRY_ASSIGN(CaptureEnd end, std::move(outcome));
  return combine_output(std::move(end));
}

}  // namespace

CommandRunControl::Flag CommandRunControl::register_run(const std::string& run_id) {
  // A new id gets a null share here, which the next line fills.
  Flag& flag = flags_[run_id];
  if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
  flag->store(false, std::memory_order_relaxed);
  return flag;
}

void CommandRunControl::clear(const std::string& run_id) { flags_.erase(run_id); }

bool CommandRunControl::cancel(const std::string& run_id) {
  const auto found = flags_.find(run_id);
  if (found == flags_.end()) return false;
  found->second->store(true, std::memory_order_relaxed);
  return true;
}

qv::Result<std::string> run_command_capture(const std::string& command, std::optional<uint64_t> timeout_ms,
                                            std::optional<std::string> run_id,
                                            qv::Guarded<CommandRunControl>& control) {
  const std::string trimmed(qv::text::trim_unicode(command));
  if (trimmed.empty()) return qv::error("Command cannot be empty");
  // A generated id is not returned to the caller, so a run that may need cancelling should be
  // given one.
  const std::string id = run_id ? std::move(*run_id) : qv::random_uuid_v4();
  return run_command_capture_internal(trimmed, timeout_ms, id, control);
}

qv::Result<std::string> run_command_to_temp_file(const std::string& command, std::optional<uint64_t> timeout_ms,
                                                 std::optional<std::string> run_id,
                                                 qv::Guarded<CommandRunControl>& control) {
  QV_TRY_ASSIGN(const std::string text, run_command_capture(command, timeout_ms, std::move(run_id), control));
  const auto path = temp_folder_path(fmt::format("quorvane_cmd_{}.log", qv::random_uuid_v4()));
  const auto written = write_new_private_file(path, text);
  if (!written) return qv::errorf("Failed to write command output file: {}", written.error());
  // The path's bytes need not be valid UTF-8, so the answer is made valid and may then differ from
  // the real name.
  return qv::text::lossy_utf8(path.native());
}

qv::Status cancel_command_run(const std::string& run_id, qv::Guarded<CommandRunControl>& control) {
  QV_TRY_ASSIGN(auto registry, control.lock());
  registry->cancel(run_id);
  return qv::success();
}

}  // namespace qv::file_commands
