#pragma once
// The line-index sidecar cache: the finished index of each log file in a file of its own inside a
// per-user folder, so that reopening an unchanged file reads the index instead of scanning. It is
// advisory: a missing, damaged, foreign or stale sidecar is a silent miss.
//
// Folder: $HGT_QV_CACHE_DIR/qvindex (trimmed, when set and not blank), else
// $HOME/.harrowgate/.quorvane/cache/qvindex. File name: 64 lowercase hex digits of the SHA-256 of
// the NFC form of the canonical source path (the path as given when it cannot be canonicalised),
// then ".qvindex".
//
// Sidecar layout, little-endian, no padding, no checksum (48 + 12 x N bytes):
//   0  8  magic "QVINDEX\0"
//   8  4  u32 format version, 1
//  12  8  u64 source size in bytes
//  20  8  u64 source modification time, whole seconds since 1970
//  28  8  u64 line count N
//  36  4  u32 maximum line length
//  40  8  u64 reserved, written 0, ignored
//  48     N entries of u64 line offset, u32 line length (LineIndexEntry)
// A sidecar is valid while the source's size and whole-second modification time are the stored
// ones; bytes after the entries are ignored.
#include "base/result.h"
#include "file_model/line_index.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qv::index_cache {

inline constexpr std::uint64_t kMaxSidecarBytes = 524'288'000;         // 500 MiB
inline constexpr std::uint64_t kDefaultMaxTotalBytes = 5'368'709'120;  // 5 GiB

qv::Result<std::filesystem::path> cache_root();
qv::Result<std::filesystem::path> sidecar_path(const std::filesystem::path& source);

// The cached index of `source`, or none for any failure.
std::optional<file_model::LineIndex> try_load(const std::filesystem::path& source);

// The source's size and whole-second modification time, as the sidecar header holds them.
struct SourceStamp {
  std::uint64_t size = 0;
  std::uint64_t seconds = 0;
  bool operator==(const SourceStamp&) const = default;
};

// Writes the sidecar through a temporary file renamed into place, then evicts the oldest
// sidecars down to max_cache_total_bytes() (an eviction failure is only printed). The header
// takes the source's size and time as they are at the write. `scanned` is the stamp the source
// had when the index was built: when the source differs from it now, nothing is written (the
// index would be served for content it does not describe).
qv::Result<std::filesystem::path> write(const std::filesystem::path& source, const file_model::LineIndex& index,
                                        std::optional<SourceStamp> scanned = std::nullopt);

// Queues write(source, *index) on the cache's own writer thread, so that an open does not wait
// for the sidecar to reach the disk; a failure prints "[index_cache] write skipped for {}: {}".
// Writes queued before the process exits are finished first.
void write_in_background(std::filesystem::path source, std::shared_ptr<const file_model::LineIndex> index,
                         std::optional<SourceStamp> scanned);
// Returns once every write queued so far has finished.
void wait_for_background_writes();

// Deletes the oldest sidecars (by modification time, listing order among equals) until the
// folder's sidecars take at most `cap` bytes; the count deleted.
qv::Result<std::uint64_t> evict_lru(std::uint64_t cap);

// HGT_QV_CACHE_MAX_BYTES as a decimal byte count (optional "+", trimmed), else 5 GiB.
std::uint64_t max_cache_total_bytes();

struct IndexCacheStats {
  std::string dir;
  std::uint64_t fileCount = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t maxTotalBytes = 0;
};

qv::Result<IndexCacheStats> index_cache_stats();
// Deletes every sidecar (not temporary or other files); the count deleted.
qv::Result<std::uint64_t> clear_index_cache();

}  // namespace qv::index_cache
