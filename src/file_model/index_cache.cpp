#include "file_model/index_cache.h"

#include "base/system_error.h"
#include "file_model/edge_digest.h"
#include "fs/atomic_fs.h"
#include "fs/path_display.h"
#include "fs/posix_file.h"
#include "runtime/thread_budget.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace qv::index_cache {
namespace {

namespace stdfs = std::filesystem;

constexpr char kMagic[8] = {'Q', 'V', 'I', 'N', 'D', 'E', 'X', '\0'};
constexpr std::uint32_t kVersion = 2;
constexpr std::uint64_t kHeaderBytes = 112;
constexpr std::size_t kDigestBytes = SHA256_DIGEST_LENGTH;
using Digest = file_model::EdgeDigest;
constexpr std::uint64_t kEntryBytes = sizeof(file_model::LineIndexEntry);

std::string display(const stdfs::path& path) { return path_display::display(path); }

std::string canonical_or_given(const stdfs::path& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string out(resolved);
    std::free(resolved);
    return out;
  }
  return path.string();
}

std::string nfc(const std::string& text) {
  utf8proc_uint8_t* normalised = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
  if (!normalised) return text;
  std::string out(reinterpret_cast<char*>(normalised));
  std::free(normalised);
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

template <typename T>
T load_le(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
void store_le(char* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// The digest of the source's first and last blocks: a file of the same size and times but other
// content (copied with its times kept) does not pass for the one indexed.
std::optional<Digest> edge_digest(const stdfs::path& source, std::uint64_t size) {
  const auto file = qv::fs::PosixFile::open_regular_for_reading(source);
  if (!file.ok()) return std::nullopt;
  return file_model::edge_digest(file->fd(), size);
}

// Stored entries are written this many at a time.
constexpr std::size_t kChunkEntries = std::size_t{1} << 16;

// The sidecar's bytes mapped read-only: its entries are converted where they lie, not copied first.
class MappedSidecar {
 public:
  MappedSidecar(int fd, std::uint64_t length) : length_(length) {
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return;
    bytes_ = static_cast<const char*>(at);
    (void)::madvise(at, length, MADV_WILLNEED);  // advisory
  }
  MappedSidecar(const MappedSidecar&) = delete;
  MappedSidecar& operator=(const MappedSidecar&) = delete;
  ~MappedSidecar() {
    if (bytes_) ::munmap(const_cast<char*>(bytes_), length_);
  }
  const char* bytes() const { return bytes_; }

 private:
  const char* bytes_ = nullptr;
  std::uint64_t length_;
};

// A stored table read into an index, checked to describe a source of `size` bytes: line 0
// starts the file, each line lies inside it and ends one line break before the next starts, no
// line is longer than the stored maximum, and nothing but a line break follows the last one. A
// garbage table fails here instead of sending reads to offsets the file does not have.
class StoredTable {
 public:
  StoredTable(std::uint64_t size, std::uint32_t max_length) : size_(size), max_length_(max_length) {}

  bool add(const file_model::LineIndexEntry& entry) {
    if (count_ == 0 && entry.offset_bytes != 0) return false;
    if (entry.length_bytes > max_length_ || entry.offset_bytes > size_ ||
        entry.length_bytes > size_ - entry.offset_bytes)
      return false;
    last_ = entry;
    ++count_;
    return lines_.add(entry);
  }

  std::optional<file_model::LineIndex> finish() && {
    if (count_ == 0) {
      if (size_ != 0) return std::nullopt;
      return file_model::LineIndex();
    }
    const std::uint64_t last_end = last_.offset_bytes + last_.length_bytes;
    if (last_.length_bytes != std::numeric_limits<std::uint32_t>::max() && size_ - last_end > 2) return std::nullopt;
    return std::move(lines_).finish(max_length_);
  }

 private:
  std::uint64_t size_;
  std::uint32_t max_length_;
  std::uint64_t count_ = 0;
  file_model::LineIndexEntry last_{};
  file_model::LineIndexFromEntries lines_;
};

// Whether the table's last line ends the source of `size` bytes: it lies inside it, followed by at
// most its line break.
bool ends_the_source(const file_model::LineIndexEntry& last, std::uint64_t size) {
  return last.offset_bytes <= size && last.length_bytes <= size - last.offset_bytes &&
         size - last.offset_bytes - last.length_bytes <= 2;
}

std::optional<file_model::LineIndex> whole_table(const file_model::LineIndexEntry* entries, std::uint64_t count,
                                                 std::uint64_t size, std::uint32_t max_length) {
  StoredTable table(size, max_length);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!table.add(entries[i])) return std::nullopt;
  }
  return std::move(table).finish();
}

bool has_sidecar_extension(const stdfs::path& path) { return path.extension() == ".qvindex"; }

struct CacheFile {
  stdfs::path path;
  std::uint64_t size = 0;
  timespec modified{};
};

// The sidecars of the folder whose stat succeeds, in listing order.
qv::Result<std::vector<CacheFile>> list_sidecars(const stdfs::path& root) {
  std::error_code ec;
  stdfs::directory_iterator it(root, ec);
  if (ec) return qv::errorf("read_dir({}): {}", display(root), qv::system_error_text(ec.value()));
  std::vector<CacheFile> files;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path& path = it->path();
    if (!has_sidecar_extension(path)) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    files.push_back({path, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
  }
  return files;
}

bool folder_exists(const stdfs::path& root) {
  struct stat st {};
  return ::stat(root.c_str(), &st) == 0;
}

// How a write makes its temporary and whether it is to stop between its pieces: the background
// writer's are abandoned when the process quits.
struct WriteControl {
  std::function<qv::Result<qv::atomic_fs::AtomicFile>(const stdfs::path& sidecar)> create;
  std::function<bool()> abandoned;
};

qv::Result<stdfs::path> write_sidecar(const stdfs::path& source, const file_model::LineIndex& index,
                                      std::optional<SourceStamp> scanned, const WriteControl& control);

class BackgroundWriter;
BackgroundWriter& background_writer();

constexpr const char* kAbandoned = "the application quit before the sidecar was written";

// One thread that writes queued sidecars in order. Quitting does not wait for its queue: it runs
// only when nothing else wants the processor, so a wait could last as long as the machine is busy.
// At exit the writes still queued are dropped and the one under way is abandoned at the end of the
// piece in hand, its temporary removed. It counts the writes held back by their callers too, so
// that a wait covers them.
class BackgroundWriter {
 public:
  // A write that will be enqueued.
  void expect() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++outstanding_;
  }

  void enqueue(stdfs::path source, std::shared_ptr<const file_model::LineIndex> index,
               std::optional<SourceStamp> scanned) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quitting_) return;
      queue_.push_back({std::move(source), std::move(index), scanned});
      if (!thread_.joinable()) {
        // The library behind the digests would tear itself down in an exit handler of its own,
        // which can come before ours and pull it from under the write we wait for: the process's
        // end frees it instead.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        thread_ = std::thread([this] { run(); });
        std::atexit([] { background_writer().quit(); });
      }
    }
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return outstanding_ == 0; });
  }

  // At exit: drops the queue and the temporary of the write under way, and waits for that write
  // only to the end of the piece in hand. A thread left running would go on past the destruction
  // of what it uses; lifted from the idle priority first, so that a busy machine does not hold the
  // exit (failing to lift it only makes that wait longer).
  void quit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quitting_ = true;
      queue_.clear();
      if (!temporary_.empty()) ::unlink(temporary_.c_str());
      outstanding_ = 0;
    }
    done_.notify_all();
    wake_.notify_all();
    if (!thread_.joinable()) return;
    const sched_param normal{};
    (void)::pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &normal);
    thread_.join();
  }

 private:
  struct Job {
    stdfs::path source;
    std::shared_ptr<const file_model::LineIndex> index;
    std::optional<SourceStamp> scanned;
  };

  // The temporary is made under the lock, so that quit() either comes first (and there is none)
  // or knows it.
  qv::Result<qv::atomic_fs::AtomicFile> create(const stdfs::path& sidecar) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitting_) return qv::error(kAbandoned);
    auto file = qv::atomic_fs::AtomicFile::create(sidecar);
    if (file.ok()) temporary_ = file->temporary();
    return file;
  }

  void run() {
    // Only when nothing else wants the processor: a sidecar only speeds up a later open, and even
    // a low priority takes a share of a single core from the window and the opens. A later open
    // of the same log that waits for it leaves the processor idle, so it still runs. Failing to
    // lower it changes nothing else.
    const sched_param idle{};
    (void)::sched_setscheduler(0, SCHED_IDLE, &idle);
    const WriteControl control{[this](const stdfs::path& sidecar) { return create(sidecar); },
                               [this] { return quitting_.load(std::memory_order_relaxed); }};
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quitting_ || !queue_.empty(); });
      if (quitting_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A write abandoned at exit is not a failure to tell.
      if (auto written = write_sidecar(job.source, *job.index, job.scanned, control); !written.ok() && !quitting_) {
        std::fprintf(
            stderr, "%s\n",
            fmt::format("[index_cache] write skipped for {}: {}", display(job.source), written.error()).c_str());
      }
      job.index.reset();
      lock.lock();
      temporary_.clear();
      if (quitting_) return;
      --outstanding_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  std::uint64_t outstanding_ = 0;  // held back, queued or being written
  std::atomic<bool> quitting_ = false;
  stdfs::path temporary_;  // of the write under way
  std::thread thread_;
};

// Never destroyed: exit's handlers may still find it after the static objects are gone.
BackgroundWriter& background_writer() {
  static BackgroundWriter* writer = new BackgroundWriter();
  return *writer;
}

}  // namespace

qv::Result<stdfs::path> cache_root() {
  if (const char* configured = std::getenv("HGT_QV_CACHE_DIR")) {
    const std::string_view value(configured);
    if (qv::text::is_valid_utf8(value)) {
      const std::string_view trimmed = qv::text::trim_unicode(value);
      if (!trimmed.empty()) return stdfs::path(std::string(trimmed)) / "qvindex";
    }
  }
  if (const char* home = std::getenv("HOME")) {
    return stdfs::path(home) / ".harrowgate" / ".quorvane" / "cache" / "qvindex";
  }
  return qv::error("could not determine user home directory");
}

qv::Result<stdfs::path> sidecar_path(const stdfs::path& source) {
  const std::string key = nfc(qv::text::lossy_utf8(canonical_or_given(source)));
  const std::string name = sha256_hex(key) + ".qvindex";
  QV_TRY_ASSIGN(stdfs::path root, cache_root());
  return root / name;
}

std::optional<SourceStamp> stamp_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0 || st.st_ctim.tv_sec < 0) return std::nullopt;
  return SourceStamp{static_cast<std::uint64_t>(st.st_size),        static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                     static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
}

std::optional<file_model::LineIndex> try_load(const stdfs::path& source) {
  auto sidecar = sidecar_path(source);
  if (!sidecar.ok()) return std::nullopt;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  const std::optional<SourceStamp> stamp = stamp_of(st);
  if (!stamp) return std::nullopt;

  // Anything but a regular file (a FIFO planted there) is refused without waiting on it.
  const auto file = qv::fs::PosixFile::open_regular_for_reading(*sidecar);
  if (!file.ok()) return std::nullopt;
  const int fd = file->fd();
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
  // Deleting a sidecar whose own content is wrong lets the write after the scan replace it.
  const auto damaged = [&] {
    ::unlink(sidecar->c_str());
    return std::nullopt;
  };
  if (length < kHeaderBytes) return damaged();

  char header[kHeaderBytes];
  if (!qv::fs::read_exact_at(fd, 0, header, kHeaderBytes)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0 || load_le<std::uint32_t>(header + 8) != kVersion)
    return damaged();
  const SourceStamp stored{load_le<std::uint64_t>(header + 12), load_le<std::uint64_t>(header + 20),
                           load_le<std::uint64_t>(header + 48), load_le<std::uint64_t>(header + 56),
                           load_le<std::uint64_t>(header + 64), load_le<std::uint32_t>(header + 72)};
  const auto count = load_le<std::uint64_t>(header + 28);
  const auto max_length = load_le<std::uint32_t>(header + 36);
  if (stored != *stamp) return std::nullopt;  // stale: the next write replaces it
  if (count > std::numeric_limits<std::uint64_t>::max() / kEntryBytes) return damaged();
  if (count * kEntryBytes > length - kHeaderBytes) return damaged();
  const std::optional<Digest> digest = edge_digest(source, stamp->size);
  if (!digest || std::memcmp(digest->data(), header + 80, kDigestBytes) != 0) return std::nullopt;

  const MappedSidecar mapped(fd, length);
  if (!mapped.bytes()) return std::nullopt;
  const auto* entries = reinterpret_cast<const file_model::LineIndexEntry*>(mapped.bytes() + kHeaderBytes);
  std::optional<file_model::LineIndex> index;
  if (count > 0 && entries[0].offset_bytes == 0 && ends_the_source(entries[count - 1], stamp->size)) {
    index = file_model::LineIndex::from_entries(entries, count, max_length, stamp->size,
                                                qv::runtime::thread_budget::count());
  }
  // What the fast road refuses (an empty table, a line too long to count, damage) is decided entry
  // by entry.
  if (!index) index = whole_table(entries, count, stamp->size, max_length);
  if (!index) return damaged();
  return index;
}

namespace {

qv::Result<stdfs::path> write_sidecar(const stdfs::path& source, const file_model::LineIndex& index,
                                      std::optional<SourceStamp> scanned, const WriteControl& control) {
  const std::uint64_t count = index.line_count();
  if (count > (std::numeric_limits<std::uint64_t>::max() - kHeaderBytes) / kEntryBytes) {
    return qv::error("sidecar size overflow");
  }
  const std::uint64_t total = kHeaderBytes + kEntryBytes * count;
  if (total > kMaxSidecarBytes) return qv::errorf("sidecar would be {} bytes; cap is {}", total, kMaxSidecarBytes);

  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return qv::errorf("stat({}): {}", display(source), qv::last_system_error());
  const std::optional<SourceStamp> stamp = stamp_of(st);
  if (!stamp) return qv::error("mtime: modification time lies before 1970");
  const SourceStamp& now = *stamp;
  if (scanned && *scanned != now) {
    return qv::error("the file changed while it was indexed; it is indexed again at its next open");
  }
  const std::optional<Digest> digest = edge_digest(source, now.size);
  if (!digest) return qv::errorf("read({}): {}", display(source), qv::last_system_error());
  QV_TRY_ASSIGN(stdfs::path sidecar, sidecar_path(source));

  // A temporary of this write's own: another window indexing the same log at the same time
  // writes into its own, so neither replaces the sidecar with the other's half-written file.
  QV_TRY_ASSIGN(qv::atomic_fs::AtomicFile file, control.create(sidecar));
  char header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof(kMagic));
  store_le<std::uint32_t>(header + 8, kVersion);
  store_le<std::uint64_t>(header + 12, now.size);
  store_le<std::uint64_t>(header + 20, now.seconds);
  store_le<std::uint64_t>(header + 28, count);
  store_le<std::uint32_t>(header + 36, index.max_line_length());
  store_le<std::uint64_t>(header + 40, 0);
  store_le<std::uint64_t>(header + 48, now.device);
  store_le<std::uint64_t>(header + 56, now.inode);
  store_le<std::uint64_t>(header + 64, now.change_seconds);
  store_le<std::uint32_t>(header + 72, now.change_nanoseconds);
  store_le<std::uint32_t>(header + 76, 0);
  std::memcpy(header + 80, digest->data(), kDigestBytes);
  QV_TRY_STATUS(file.write(std::string_view(header, kHeaderBytes)));
  std::vector<file_model::LineIndexEntry> chunk;
  chunk.reserve(std::min<std::uint64_t>(count, kChunkEntries));
  qv::Status written = qv::success();
  const auto write_chunk = [&] {
    if (written.ok() && control.abandoned()) written = qv::error(kAbandoned);
    if (written.ok()) {
      written = file.write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size() * kEntryBytes));
    }
    chunk.clear();
  };
  index.for_each_entry([&](const file_model::LineIndexEntry& entry) {
    chunk.push_back(entry);
    if (chunk.size() == kChunkEntries) write_chunk();
  });
  if (!chunk.empty()) write_chunk();
  QV_TRY_STATUS(std::move(written));
  QV_TRY_STATUS(file.commit());
  if (auto evicted = evict_lru(max_cache_total_bytes()); !evicted.ok()) {
    std::fprintf(stderr, "[index_cache] LRU eviction skipped: %s\n", evicted.error().c_str());
  }
  return sidecar;
}

}  // namespace

qv::Result<stdfs::path> write(const stdfs::path& source, const file_model::LineIndex& index,
                              std::optional<SourceStamp> scanned) {
  const WriteControl control{[](const stdfs::path& sidecar) { return qv::atomic_fs::AtomicFile::create(sidecar); },
                             [] { return false; }};
  return write_sidecar(source, index, scanned, control);
}

void write_in_background(stdfs::path source, std::shared_ptr<const file_model::LineIndex> index,
                         std::optional<SourceStamp> scanned) {
  HeldWrite(std::move(source), std::move(index), scanned).queue();
}

void wait_for_background_writes() { background_writer().wait(); }

HeldWrite::HeldWrite(stdfs::path source, std::shared_ptr<const file_model::LineIndex> index,
                     std::optional<SourceStamp> scanned)
    : source_(std::move(source)), index_(std::move(index)), scanned_(scanned) {
  if (index_) background_writer().expect();
}

HeldWrite& HeldWrite::operator=(HeldWrite&& other) noexcept {
  if (this != &other) {
    queue();
    source_ = std::move(other.source_);
    index_ = std::move(other.index_);
    scanned_ = other.scanned_;
  }
  return *this;
}

void HeldWrite::queue() {
  if (!index_) return;
  background_writer().enqueue(std::move(source_), std::move(index_), scanned_);
  index_.reset();
}

qv::Result<std::uint64_t> evict_lru(std::uint64_t cap) {
  QV_TRY_ASSIGN(stdfs::path root, cache_root());
  if (!folder_exists(root)) return std::uint64_t{0};
  QV_TRY_ASSIGN(std::vector<CacheFile> files, list_sidecars(root));
  std::uint64_t total = 0;
  for (const CacheFile& file : files) total += file.size;
  if (total <= cap) return std::uint64_t{0};
  std::stable_sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
    return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                  : a.modified.tv_nsec < b.modified.tv_nsec;
  });
  std::uint64_t excess = total - cap;
  std::uint64_t deleted = 0;
  for (const CacheFile& file : files) {
    if (excess == 0) break;
    if (::unlink(file.path.c_str()) != 0) continue;
    excess -= std::min(excess, file.size);
    ++deleted;
  }
  return deleted;
}

std::uint64_t max_cache_total_bytes() {
  const char* configured = std::getenv("HGT_QV_CACHE_MAX_BYTES");
  if (!configured || !qv::text::is_valid_utf8(configured)) return kDefaultMaxTotalBytes;
  std::string_view digits = qv::text::trim_unicode(configured);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultMaxTotalBytes;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultMaxTotalBytes;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultMaxTotalBytes;
    value = value * 10 + digit;
  }
  return value;
}

qv::Result<IndexCacheStats> index_cache_stats() {
  QV_TRY_ASSIGN(stdfs::path root, cache_root());
  IndexCacheStats stats{qv::text::lossy_utf8(root.string()), 0, 0, max_cache_total_bytes()};
  if (!folder_exists(root)) return stats;
  QV_TRY_ASSIGN(std::vector<CacheFile> files, list_sidecars(root));
  for (const CacheFile& file : files) {
    ++stats.fileCount;
    stats.totalBytes += file.size;
  }
  return stats;
}

qv::Result<std::uint64_t> clear_index_cache() {
  QV_TRY_ASSIGN(stdfs::path root, cache_root());
  if (!folder_exists(root)) return std::uint64_t{0};
  std::error_code ec;
  stdfs::directory_iterator it(root, ec);
  if (ec) return qv::errorf("read_dir({}): {}", display(root), qv::system_error_text(ec.value()));
  std::uint64_t deleted = 0;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (has_sidecar_extension(it->path()) && ::unlink(it->path().c_str()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace qv::index_cache
