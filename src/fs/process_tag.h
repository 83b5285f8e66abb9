#pragma once
// Which process a file or folder belongs to, written into its name: "<pid>-<start>", the start
// being the process's start time in clock ticks since boot. A later process that is given the same
// id (after the first one ended, or after a reboot) has another start, so a name never passes for a
// live process's once its own has gone.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::fs {

struct ProcessTag {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;

  std::string text() const;
  bool operator==(const ProcessTag&) const = default;
};

// This process's tag.
ProcessTag current_process_tag();

// The tag written as "<pid>-<start>"; nothing for any other text.
std::optional<ProcessTag> parse_process_tag(std::string_view text);

// Whether the tagged process still runs. Where the process table cannot be read for the id, a
// process that answers signals under that id counts as running: a live process's files are never
// taken for stale.
bool process_is_running(const ProcessTag& tag);

}  // namespace qv::fs
