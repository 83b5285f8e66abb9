#pragma once
// A batch launch needs a display for its hidden window; where none is set (a cron job, a service),
// it runs on an X server of its own.
#include "base/result.h"

#include <sys/types.h>

namespace qv::app::virtual_display {

// Whether the environment names a display to open (X11 or Wayland).
bool display_is_set();

// A started Xvfb. The server ends by itself when its last client goes, the process's own exit
// included; the destructor stops it for a launch that ends before the window opened.
class Server {
 public:
  explicit Server(pid_t pid) : pid_(pid) {}
  Server(Server&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  Server& operator=(Server&&) = delete;
  ~Server();

 private:
  pid_t pid_;
};

// Starts Xvfb on a free display number, with a fresh access cookie in this process's temporary
// folder, and points DISPLAY and XAUTHORITY at it. The error names what to install.
Result<Server> start();

}  // namespace qv::app::virtual_display
