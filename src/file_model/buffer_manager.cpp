/*
 * Serves the lines of a log file from a fixed line index, reading the text itself on demand.
 * Opening gets the index from the sidecar or a scan, records the file's size, identity and digest,
 * and loads the first page. Requests are answered from the current page, then the read-ahead page,
 * then the disk; one spare arena circulates between these as storage. The recorded facts bound
 * later reads and are what a change check compares the file with.
 */
#include "file_model/buffer_manager.h"

#include "base/system_error.h"
#include "file_model/index_cache.h"
#include "file_model/payload_cap.h"
#include "fs/path_display.h"

#include <sys/stat.h>

#include <algorithm>

namespace qv::file_model {
namespace {

// Everything here comes from a single stat call, so size, identity, mode and stamp describe the
// same moment.
struct FileFacts {
  IndexedFile file;  // without its digest
  mode_t mode = 0;
  std::optional<index_cache::SourceStamp> stamp;
};

FileFacts facts_of(const struct stat& st) {
  FileFacts facts{{static_cast<std::uint64_t>(st.st_size), std::nullopt, static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino), std::nullopt},
                  st.st_mode,
                  index_cache::stamp_of(st)};
  if (st.st_mtim.tv_sec >= 0) facts.file.modified = FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return facts;
}

// Follows symbolic links.
qv::Result<FileFacts> stat_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return qv::error(qv::last_system_error());
  return facts_of(st);
}

// Indexes the file as the scan opened it, up to its size then: `indexed` becomes that file's.
qv::Result<std::shared_ptr<const LineIndex>> scan_file(const std::filesystem::path& path, const FileFacts& facts,
                                                       const OpenOptions& options, IndexedFile& indexed) {
  // The path may name another file by now, so the facts are taken again from the open descriptor;
  // the earlier ones serve only if fstat fails. Bytes appended during the scan lie past
  // `indexed.size` and stay out of the index.
  QV_TRY_ASSIGN(file_reader::FileHandle file, file_reader::open_read_only(path));
  indexed = facts.file;
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0) {
    // A file swapped for a FIFO or device after the first stat is refused here too.
    QV_TRY_STATUS(file_reader::require_regular_file(path, st.st_mode));
    indexed = facts_of(st).file;
  }
  QV_TRY_ASSIGN(LineIndex index, scan_line_index(file.fd(), indexed.size, options.report, options.scan));
  indexed.digest = edge_digest(file.fd(), indexed.size);
  file = file_reader::FileHandle();
  return std::make_shared<const LineIndex>(std::move(index));
}

// An unreadable file gives none, which check_file_changed_on_disk treats as not intact.
std::optional<EdgeDigest> digest_of(const std::filesystem::path& path, std::uint64_t size) {
  auto file = file_reader::open_read_only(path);
  if (!file.ok()) return std::nullopt;
  return edge_digest(file->fd(), size);
}

bool same_identity(const IndexedFile& a, const IndexedFile& b) { return a.device == b.device && a.inode == b.inode; }

// Whether [start, end) lies within `distance` lines of the page's lines.
bool within(const PageBuffer& page, LineNumber start, LineNumber end, std::uint64_t distance) {
  return page.lines.line_count() > 0 && end + distance > page.start_line && start < page.end_line + distance;
}

}  // namespace

qv::Result<std::unique_ptr<BufferManager>> BufferManager::open(std::string file_id, std::filesystem::path path,
                                                               const OpenOptions& options) {
  auto facts = stat_file(path);
  if (!facts.ok()) return qv::errorf("Failed to read file metadata: {}", facts.error());
  QV_TRY_STATUS(file_reader::require_regular_file(path, facts->mode));

  std::unique_ptr<BufferManager> manager(new BufferManager());
  if (std::optional<LineIndex> cached = index_cache::try_load(path)) {
    manager->index_ = std::make_shared<const LineIndex>(std::move(*cached));
    manager->indexed_ = facts->file;
    // The sidecar supplies only the line index, so the digest that later change checks need is
    // computed here.
    manager->indexed_.digest = digest_of(path, facts->file.size);
    if (options.report) {
      const std::uint64_t size = facts->file.size;
      options.report({size, size, manager->index_->line_count(), manager->index_->max_line_length()});
    }
  } else {
    QV_TRY_ASSIGN(manager->index_, scan_file(path, *facts, options, manager->indexed_));
    // The stamp of the stat taken before the scan, so that a file that changes while it is
    // scanned gets no sidecar.
    index_cache::HeldWrite sidecar(path, manager->index_, facts->stamp);
    if (options.hold_sidecar_write) {
      manager->held_sidecar_ = std::move(sidecar);
    } else {
      sidecar.queue();
    }
  }
  manager->file_id_ = std::move(file_id);
  manager->path_ = std::move(path);
  manager->page_size_ = options.page_size;
  manager->preload_margin_ = options.preload_margin;
  // This comes last because it opens `path_`, clips to the index and uses the page size. An
  // unreadable first page makes the whole open fail.
  QV_TRY_STATUS(manager->load_page(LineNumber(0), LineNumber(manager->page_size_)));
  return manager;
}

std::unique_ptr<BufferManager> BufferManager::reader_sharing_index() const {
  std::unique_ptr<BufferManager> reader(new BufferManager());
  // Pages, descriptor, byte count and held sidecar write are not carried over. With no page yet,
  // the new reader's first request for lines counts as a jump.
  reader->file_id_ = file_id_;
  reader->path_ = path_;
  reader->indexed_ = indexed_;
  reader->index_ = index_;
  reader->page_size_ = page_size_;
  reader->preload_margin_ = preload_margin_;
  return reader;
}

FileMetadata BufferManager::metadata() const {
  return {file_id_, index_->line_count(), index_->max_line_length(), indexed_.size, path_display::display(path_)};
}

void BufferManager::write_line_lengths(LineNumber start, LineNumber end, char* out) const {
  index_->write_saturated_lengths(start, end, out);
}

qv::Status BufferManager::read_range_into(LineNumber start, LineNumber end, file_reader::LineArena& out,
                                          std::size_t line_cap) {
  if (!reader_.is_open()) {
    QV_TRY_ASSIGN(reader_, file_reader::open_read_only(path_));
  }
  auto read = file_reader::read_lines(reader_, *index_, indexed_.size, start, end, out, line_cap);
  if (!read.ok()) {
    // Dropping the descriptor makes the next read open the path afresh.
    reader_ = file_reader::FileHandle();
    return std::move(read).take_error();
  }
  bytes_read_ += *read;
  return qv::success();
}

qv::Status BufferManager::load_page(LineNumber start, LineNumber end, bool reads_ahead) {
  end = std::min(end, LineNumber(index_->line_count()));
  // Reading into the spare arena keeps the current page usable when the read fails. After the swap
  // the spare holds the old page's storage. A read-ahead page belonged beside the old page, so it
  // is discarded and its storage becomes the spare.
  QV_TRY_STATUS(read_range_into(start, end, spare_lines_));
  std::swap(page_.lines, spare_lines_);
  page_.start_line = start;
  page_.end_line = end;
  page_reads_ahead_ = reads_ahead;
  if (preloaded_) spare_lines_ = std::move(preloaded_->lines);
  preloaded_.reset();
  return qv::success();
}

qv::Status BufferManager::load_page_for(LineNumber start, LineNumber end) {
  // Within a page's length of the cached lines, reading goes on from them (scrolling, paging, a
  // run's chunks) and a whole page centred on the request pays off. Farther off it is a jump,
  // which reads only about what it asks for; both answer at most a page's lines.
  const bool goes_on =
      within(page_, start, end, page_size_) || (preloaded_ && within(*preloaded_, start, end, page_size_));
  const std::uint64_t lines =
      goes_on ? page_size_ : std::min<std::uint64_t>(page_size_, end.since(start) + 2ull * preload_margin_);
  const LineNumber mid = end <= start ? start : start + (end.value - start.value) / 2;
  const LineNumber from = mid.minus_saturating(lines / 2);
  return load_page(from, from + lines, goes_on);
}

void BufferManager::maybe_preload(LineNumber start, LineNumber end) {
  // At most one neighbour is held, and a jump's window gets none. With a page of 0 to 20000, a
  // request ending at 19600 is 400 lines from the edge and reads 20000 to 40000; one ending at
  // 19500 does not. The following page wins when both edges are near.
  if (preloaded_ || !page_reads_ahead_) return;
  const std::uint64_t count = index_->line_count();
  LineNumber from, to;
  if (page_.end_line.since(end) < preload_margin_ && page_.end_line.value < count) {
    from = page_.end_line;
    to = LineNumber(std::min<std::uint64_t>(count, page_.end_line.value + page_size_));
  } else if (page_.start_line.value > 0 && start.since(page_.start_line) < preload_margin_) {
    from = page_.start_line.minus_saturating(page_size_);
    to = page_.start_line;
  } else {
    return;
  }
  // A failed read-ahead is ignored, since the request at hand is answered from the current page.
  if (read_range_into(from, to, spare_lines_).ok()) {
    preloaded_ = PageBuffer{std::move(spare_lines_), from, to};
    spare_lines_ = {};
  }
}

qv::Result<std::vector<LineDescriptor>> BufferManager::get_lines(LineNumber start, LineNumber end) {
  if (page_.covers(start, end)) {
    maybe_preload(start, end);
  } else if (preloaded_ && preloaded_->covers(start, end)) {
    // The read-ahead page becomes the current one without a disk read. It must be reset before
    // maybe_preload, which returns at once while one is held. A request across both pages, such as
    // 19900 to 20100, is covered by neither and loads 10000 to 30000 instead.
    spare_lines_ = std::move(page_.lines);
    page_ = std::move(*preloaded_);
    preloaded_.reset();
    maybe_preload(start, end);
  } else {
    QV_TRY_STATUS(load_page_for(start, end));
  }
  return page_.get_lines(start, end);
}

qv::Result<std::vector<LineDescriptor>> BufferManager::read_lines_direct(LineNumber start, LineNumber end) {
  // Copies, range texts and reports need whole lines: a line over the payload cap is refused, by
  // its indexed length before any reading, or when it is met (the file grew since it was indexed).
  const auto too_large = [](LineNumber line) {
    return qv::errorf("Line {} too large to read into memory (over the cap of {} bytes / 100 MiB).", line.value,
                      file_commands::kPayloadCap);
  };
  const std::uint64_t last = std::min(end.value, index_->line_count());
  for (std::uint64_t k = start.value; k < last; ++k) {
    if (index_->entry(LineNumber(k)).length() > file_commands::kPayloadCap) return too_large(LineNumber(k));
  }
  // A local arena leaves the cached pages as they are, so a large copy does not displace what is
  // being scrolled.
  file_reader::LineArena lines;
  QV_TRY_STATUS(read_range_into(start, end, lines, file_commands::kPayloadCap));
  if (lines.first_cut) return too_large(*lines.first_cut);
  return lines.copy_lines(0, lines.line_count());
}

qv::Result<std::vector<line_meta::LineWithMeta>> BufferManager::get_lines_with_meta(LineNumber start, LineNumber end) {
  QV_TRY_ASSIGN(std::vector<LineDescriptor> lines, get_lines(start, end));
  return decorate(std::move(lines));
}

qv::Result<std::optional<FileChange>> BufferManager::check_file_changed_on_disk() {
  auto now = stat_file(path_);
  if (!now.ok()) return qv::errorf("Failed to stat file: {}", now.error());
  const IndexedFile& is = now->file;
  const bool same_file = same_identity(is, indexed_);
  if (same_file && is.size == indexed_.size && is.modified == indexed_.modified) return std::optional<FileChange>();
  // Size and time alone cannot tell growth from a rewrite, so the digest is taken again over the
  // first `indexed_.size` bytes. From 1000 bytes to 1500 with an equal digest is reported as
  // intact growth; to 800, or with no stored digest, as not intact.
  const bool intact =
      same_file && is.size >= indexed_.size && indexed_.digest && digest_of(path_, indexed_.size) == indexed_.digest;
  if (intact && is.size == indexed_.size) return std::optional<FileChange>();  // only touched
  // The open descriptor may still refer to a replaced file, so the next read has to open the path
  // again. `indexed_` is not updated, so a later check compares with the same state.
  if (!intact) reader_ = file_reader::FileHandle();
  return std::optional<FileChange>(FileChange{indexed_.size, is.size, intact});
}

}  // namespace qv::file_model
