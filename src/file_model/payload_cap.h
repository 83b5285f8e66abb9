#pragma once
#include <cstdint>

namespace qv::file_commands {

// The most bytes any payload held whole in memory may have (clipboard texts, files read or
// written whole): 100 MiB. Exactly this many pass; one more is refused.
inline constexpr uint64_t kPayloadCap = 104'857'600;

}  // namespace qv::file_commands
