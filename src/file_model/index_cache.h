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
// Sidecar layout, little-endian, no padding (112 + 12 x N bytes):
//   0  8  magic "QVINDEX\0"
//   8  4  u32 format version, 2
//  12  8  u64 source size in bytes
//  20  8  u64 source modification time, whole seconds since 1970
//  28  8  u64 line count N
//  36  4  u32 maximum line length
//  40  8  u64 reserved, written 0, ignored
//  48  8  u64 source device
//  56  8  u64 source inode
//  64  8  u64 source change time, seconds since 1970
//  72  4  u32 source change time, nanoseconds
//  76  4  u32 reserved, written 0, ignored
//  80 32  SHA-256 of the source's first and last 64 KiB (overlapping in a short file)
// 112     N entries of u64 line offset, u32 line length (LineIndexEntry)
// A sidecar is trusted only while the source is the same file (device, inode, change time) with
// the stored size and whole-second modification time, its first and last blocks digest as
// stored, and every entry lies inside the source in line order; bytes after the entries are
// ignored. One that fails the checks of its own content is deleted, so the next write replaces it.
#include "base/result.h"
#include "file_model/line_index.h"

#include <sys/stat.h>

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

// What identifies the source's state, as the sidecar header holds it.
struct SourceStamp {
  std::uint64_t size = 0;
  std::uint64_t seconds = 0;  // modification time
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t change_seconds = 0;
  std::uint32_t change_nanoseconds = 0;
  bool operator==(const SourceStamp&) const = default;
};

// The stamp of a stat of the source; none when a time lies before 1970.
std::optional<SourceStamp> stamp_of(const struct stat& st);

// Writes the sidecar through a temporary file renamed into place, then evicts the oldest
// sidecars down to max_cache_total_bytes() (an eviction failure is only printed). The header
// takes the source's size and time as they are at the write. `scanned` is the stamp the source
// had when the index was built: when the source differs from it now, nothing is written (the
// index would be served for content it does not describe).
qv::Result<std::filesystem::path> write(const std::filesystem::path& source, const file_model::LineIndex& index,
                                        std::optional<SourceStamp> scanned = std::nullopt);

// Queues write(source, *index) on the cache's own writer thread, so that an open does not wait
// for the sidecar to reach the disk; a failure prints "[index_cache] write skipped for {}: {}".
// The thread runs below normal priority: it gives way to the window and to the next open. Quitting
// does not wait for it: writes still queued at exit are dropped, and the one under way is
// abandoned with its temporary removed (the next open scans). An open while the write is under
// way finds no sidecar (or the older one, stale) and scans: a sidecar appears only whole, by a
// rename.
void write_in_background(std::filesystem::path source, std::shared_ptr<const file_model::LineIndex> index,
                         std::optional<SourceStamp> scanned);

// A sidecar write that its caller holds back until it has answered: queued (write_in_background)
// by queue(), or at the latest when it is destroyed, so a failing caller loses no sidecar.
class HeldWrite {
 public:
  HeldWrite(std::filesystem::path source, std::shared_ptr<const file_model::LineIndex> index,
            std::optional<SourceStamp> scanned);
  HeldWrite(HeldWrite&& other) noexcept = default;
  HeldWrite& operator=(HeldWrite&& other) noexcept;
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;
  ~HeldWrite() { queue(); }

  void queue();

 private:
  std::filesystem::path source_;
  std::shared_ptr<const file_model::LineIndex> index_;  // none once queued
  std::optional<SourceStamp> scanned_;
};
// Returns once no write is held back, queued or under way.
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
