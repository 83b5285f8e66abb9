/*
 * Starts a private Xvfb and points this process's environment at it. start() writes an access
 * file, spawns the server with the write end of a pipe, and waits on the read end for the display
 * number. DISPLAY and XAUTHORITY are set last, so a failed start leaves both as they were. The
 * returned Server owns the child process, and its destructor stops and reaps it. setenv changes
 * state shared by the whole process, so no other thread may use the environment meanwhile.
 */
#include "app/virtual_display.h"

#include "base/system_error.h"
#include "fs/owned_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace qv::app::virtual_display {
namespace {

constexpr std::string_view kFolderName = "quorvane-display";
constexpr int kStartTimeoutMs = 15000;
constexpr std::string_view kInstallHint = "install the xvfb package (apt-get install xvfb) or set DISPLAY";

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  return value != nullptr && *value != '\0';
}

// One X authority entry for any display on any host ("FamilyWild", empty address and number),
// which both the server's -auth and the clients' XAUTHORITY accept.
std::string authority_entry(const std::array<unsigned char, 16>& cookie) {
  const auto counted = [](std::string_view bytes) {
    // Each field is a two-byte length, high byte first, then its bytes: the 18-character protocol
    // name starts with 00 12, an empty field is just 00 00.
    std::string out{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)};
    return out.append(bytes);
  };
  constexpr std::string_view kFamilyWild = "\xff\xff";
  return std::string(kFamilyWild) + counted("") + counted("") + counted("MIT-MAGIC-COOKIE-1") +
         counted(std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
}

// An owner-only authority file with a fresh cookie, in this process's temporary folder.
Result<std::string> write_authority_file() {
  fs::remove_ended_process_folders(kFolderName, [](const auto&, const auto&) {});
  QV_TRY_STATUS(fs::create_process_temp_folder(kFolderName));
  std::array<unsigned char, 16> cookie{};
  if (RAND_bytes(cookie.data(), static_cast<int>(cookie.size())) != 1)
    return error("the secure random generator gave no access cookie");
  const std::string path = (fs::process_temp_folder(kFolderName) / "Xauthority").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errorf("could not write {}: {}", path, last_system_error());
  const std::string entry = authority_entry(cookie);
  // A short write counts as failure too; it sets no errno, so the message names only the path.
  const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  ::close(fd);
  if (!written) return errorf("could not write {}", path);
  return path;
}

// Reads the display number Xvfb writes to `fd` once it accepts clients.
Result<std::string> read_display_number(int fd) {
  std::string number;
  while (true) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kStartTimeoutMs) <= 0) return error("Xvfb gave no display within 15 s");
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means that no write end is open any more, which can happen only because start()
    // closes its own copy.
    if (got <= 0) return error("Xvfb ended without starting a display");
    // The newline completes the number: after "99" and a newline this returns 99, which start()
    // turns into :99.
    if (c == '\n') return number;
    number += c;
  }
}

Result<pid_t> spawn_xvfb(const std::string& authority, int display_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its chatter would fill the batch's error output; the failure it causes is reported here.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  const std::string fd_text = std::to_string(display_fd);
  // The array borrows the text of fd_text and authority, so both must outlive the spawn call; the
  // null ends the list.
  std::array<const char*, 12> argv{"Xvfb", "-displayfd",   fd_text.c_str(), "-auth", authority.c_str(), "-screen",
                                   "0",    "1920x1080x24", "-nolisten",     "tcp",   "-terminate",      nullptr};
  pid_t pid = -1;
  // The call returns the error number itself instead of setting errno.
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == ENOENT) return error("Xvfb is not installed");
  if (failed != 0) return errorf("Xvfb could not start: {}", system_error_text(failed));
  return pid;
}

}  // namespace

bool display_is_set() { return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"); }

Server::~Server() {
  // A moved-from Server holds -1, which kill would take as every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

Result<Server> start() {
  const auto failure = [](const std::string& reason) {
    return errorf("no display is set and no virtual display could be started ({}): {}", reason, kInstallHint);
  };
  Result<std::string> authority = write_authority_file();
  if (!authority) return failure(authority.error());
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return failure(last_system_error());
  // Only the write end goes to Xvfb.
  ::fcntl(pipe_fds[1], F_SETFD, 0);
  Result<pid_t> pid = spawn_xvfb(*authority, pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (!pid) {
    ::close(pipe_fds[0]);
    return failure(pid.error());
  }
  // Owned from here on, so that the error return below also stops and reaps the child.
  Server server(*pid);
  Result<std::string> number = read_display_number(pipe_fds[0]);
  ::close(pipe_fds[0]);
  if (!number) return failure(number.error());
  ::setenv("DISPLAY", (":" + *number).c_str(), 1);
  ::setenv("XAUTHORITY", authority->c_str(), 1);
  // Moving out sets the local pid to -1, so only the returned Server stops the process.
  return server;
}

}  // namespace qv::app::virtual_display
