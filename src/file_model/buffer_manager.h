#pragma once
// The text source of a log file on disk. Opening indexes every line once (or takes the index from
// the sidecar cache); afterwards lines are served from a 20,000-line page, with at most one
// neighbouring page read ahead when a request comes within 500 lines of the page's edge. A request
// far from the cached lines (a jump) reads only its own lines and 500 on each side of them; reading
// on from there loads whole pages again. The file stays open between reads until a failure, a
// detected change or release_pinned_resources(). No byte past the indexed ones is read: a log that
// grows after its open keeps the lines it had.
#include "file_model/edge_digest.h"
#include "file_model/file_reader.h"
#include "file_model/index_cache.h"
#include "file_model/line_index.h"
#include "file_model/line_scan.h"
#include "file_model/page_buffer.h"
#include "file_model/text_buffer.h"

#include <compare>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace qv::file_model {

// A modification time to the nanosecond, since 1970.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// The file as it was indexed: what tells a log that only grew from a file that changed.
struct IndexedFile {
  std::uint64_t size = 0;  // the bytes the index covers
  std::optional<FileTime> modified;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<EdgeDigest> digest;  // of the indexed bytes; none when they could not be read
};

struct OpenOptions {
  ProgressReporter report;  // none: no progress reports
  ScanOptions scan;
  std::uint32_t page_size = 20'000;
  std::uint32_t preload_margin = 500;  // also the lines a jump reads on each side of its request
  // The sidecar write of a scan waits in the manager until take_held_sidecar_write(), so that a
  // caller can answer first; otherwise it is queued at once.
  bool hold_sidecar_write = false;
};

class BufferManager final : public AnnotatedTextBuffer {
 public:
  // Stats the file ("Failed to read file metadata: {}"), refuses anything but a regular file,
  // takes the index from the sidecar or scans the file ("Failed to open file: {}", "Read error at
  // line {}: {}") and queues the sidecar write (a failure is only printed) or holds it back, then
  // loads the first page.
  // With a reporter, a sidecar hit reports once with all bytes processed.
  static qv::Result<std::unique_ptr<BufferManager>> open(std::string file_id, std::filesystem::path path,
                                                         const OpenOptions& options = {});
  // Another reader of the same lines, for another thread: it shares the index (the file is not
  // indexed again, and a file that grew since keeps its indexed lines) and has its own descriptor
  // and pages, the first read opening the file.
  std::unique_ptr<BufferManager> reader_sharing_index() const;

  FileMetadata metadata() const override;
  void write_line_lengths(LineNumber start, LineNumber end, char* out) const override;
  qv::Result<std::vector<LineDescriptor>> get_lines(LineNumber start, LineNumber end) override;
  qv::Result<std::vector<LineDescriptor>> read_lines_direct(LineNumber start, LineNumber end) override;
  qv::Result<std::vector<line_meta::LineWithMeta>> get_lines_with_meta(LineNumber start, LineNumber end) override;
  void release_pinned_resources() override { reader_ = file_reader::FileHandle(); }
  bool holds_file_descriptor() const override { return reader_.is_open(); }
  qv::Result<std::optional<FileChange>> check_file_changed_on_disk() override;

  // The current page and read-ahead page, for callers that tell cached reads from disk reads.
  const PageBuffer& page() const { return page_; }
  const std::optional<PageBuffer>& preloaded() const { return preloaded_; }
  const LineIndex& index() const { return *index_; }
  // Bytes read from the file to serve lines since the open (the index scan not counted).
  std::uint64_t bytes_read() const { return bytes_read_; }
  // The sidecar write that OpenOptions::hold_sidecar_write kept back; none after a sidecar hit.
  std::optional<index_cache::HeldWrite> take_held_sidecar_write() { return std::exchange(held_sidecar_, {}); }

 private:
  BufferManager() = default;

  // Reads into `out`, cutting lines at `line_cap`; closes the reader on failure.
  qv::Status read_range_into(LineNumber start, LineNumber end, file_reader::LineArena& out,
                             std::size_t line_cap = file_reader::kPageLineCap);
  // Makes [start, min(end, line count)) the page; a jump's window when `reads_ahead` is false.
  qv::Status load_page(LineNumber start, LineNumber end, bool reads_ahead = true);
  // Loads the page for a request that neither page covers.
  qv::Status load_page_for(LineNumber start, LineNumber end);
  void maybe_preload(LineNumber start, LineNumber end);

  std::string file_id_;
  std::filesystem::path path_;
  IndexedFile indexed_;
  std::shared_ptr<const LineIndex> index_;  // shared with a sidecar write still in progress
  file_reader::FileHandle reader_;
  PageBuffer page_;
  std::optional<PageBuffer> preloaded_;
  // False while the page is a jump's window: one step out of it loads a whole page instead.
  bool page_reads_ahead_ = true;
  // Storage reused across page loads and reads: fresh memory costs page faults on every load.
  file_reader::LineArena spare_lines_;
  std::uint32_t page_size_ = 20'000;
  std::uint32_t preload_margin_ = 500;
  std::uint64_t bytes_read_ = 0;
  std::optional<index_cache::HeldWrite> held_sidecar_;
};

}  // namespace qv::file_model
