/*
 * Fingerprints an open file by hashing one block from its start and one from its end.
 */
#include "file_model/edge_digest.h"

#include "fs/posix_file.h"

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

namespace qv::file_model {
namespace {

constexpr std::uint64_t kEdgeBytes = 64 * 1024;

// SHA256 writes its full length into the digest, so the sizes must agree.
static_assert(sizeof(EdgeDigest) == SHA256_DIGEST_LENGTH);

}  // namespace

std::optional<EdgeDigest> edge_digest(int fd, std::uint64_t size) {
  // For 100 KiB the second block starts at 36 KiB; a 10-byte file is hashed twice over.
  const auto block = static_cast<std::size_t>(std::min(size, kEdgeBytes));
  std::vector<unsigned char> bytes(2 * block);
  if (!qv::fs::read_exact_at(fd, 0, bytes.data(), block) ||
      !qv::fs::read_exact_at(fd, size - block, bytes.data() + block, block))
    return std::nullopt;
  EdgeDigest digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

}  // namespace qv::file_model
