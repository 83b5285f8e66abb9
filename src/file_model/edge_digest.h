#pragma once
// A cheap fingerprint of a file's first bytes: the SHA-256 of its first and last 64 KiB (which
// overlap in a short file). Another file of the same size and times, or the same file rewritten,
// does not pass for the one fingerprinted, without the cost of reading it whole.
#include <array>
#include <cstdint>
#include <optional>

namespace qv::file_model {

using EdgeDigest = std::array<unsigned char, 32>;  // SHA-256

// The digest of the first `size` bytes of the open file; none when they cannot all be read.
std::optional<EdgeDigest> edge_digest(int fd, std::uint64_t size);

}  // namespace qv::file_model
