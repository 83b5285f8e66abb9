#include "regex_analysis/model/spill_files.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "fs/posix_file.h"
#include "text/numbers.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace qv::regex_analysis::disk_results {
namespace {

using path_display::display;

constexpr size_t kRowsWriteBuffer = 262'144;
constexpr size_t kIndexWriteBuffer = 65'536;
constexpr size_t kRowsReadBuffer = 65'536;
constexpr size_t kLoadReadBuffer = 262'144;
constexpr const char* kTempSuffix = ".qv-tmp";
constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kShortRead = "failed to fill whole buffer";

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Every character not kept by `keep` becomes one "_" (a multi-byte character too).
template <typename Keep>
std::string replace_characters(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80 && keep(c))
      out.push_back(static_cast<char>(c));
    else if ((c & 0xC0) != 0x80)
      out.push_back('_');  // continuation bytes belong to the last "_"
  }
  return out;
}

std::string file_name_part(std::string_view id) {
  return replace_characters(id, [](unsigned char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; });
}

std::string user_name_for_prefix() {
  for (const char* variable : {"USER", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && text::is_valid_utf8(value)) return value;
  }
  return "unknown";
}

uint64_t seconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

fs::path temp_path(const fs::path& final_path) {
  fs::path temp = final_path;
  temp += kTempSuffix;
  return temp;
}

fs::path row_file_path(const fs::path& dir, std::string_view session_id, std::string_view node_id,
                       std::string_view extension) {
  return dir /
         fmt::format("qv_{}_{}_{}{}", launch_prefix(), file_name_part(session_id), file_name_part(node_id), extension);
}

int open_for_writing(const fs::path& path) {
  // Owner-only: the rows are log content and the spill folder may be shared, so a link planted
  // under the name is never followed.
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr uint64_t kMaxFileOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads lines of the rows file at given offsets, keeping the last block read so that the rows of
// one page, which usually lie close together, cost one read of the file.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) { block_.resize(kRowsReadBuffer); }

  // The line at `offset` up to and including its line feed (or the end of the file).
  Result<std::string_view> line_at(uint64_t offset) {
    if (offset >= block_start_ && offset < block_start_ + block_length_) {
      const size_t begin = static_cast<size_t>(offset - block_start_);
      const void* lf = std::memchr(block_.data() + begin, '\n', block_length_ - begin);
      if (lf != nullptr) {
        const size_t end = static_cast<const char*>(lf) - block_.data() + 1;
        return std::string_view(block_.data() + begin, end - begin);
      }
    }
    return read_line_fresh(offset);
  }

 private:
  Result<std::string_view> read_line_fresh(uint64_t offset) {
    long_line_.clear();
    block_start_ = offset;
    block_length_ = 0;
    uint64_t position = offset;
    for (;;) {
      QV_TRY_ASSIGN(size_t n, ::qv::fs::read_at(fd_, position, block_.data(), block_.size()));
      block_start_ = position;
      block_length_ = n;
      if (n == 0) break;
      const void* lf = std::memchr(block_.data(), '\n', n);
      if (lf != nullptr) {
        const size_t end = static_cast<const char*>(lf) - block_.data() + 1;
        if (long_line_.empty()) return std::string_view(block_.data(), end);
        long_line_.append(block_.data(), end);
        break;
      }
      long_line_.append(block_.data(), n);
      position += n;
    }
    // A line longer than the block, or the file's last line without a line feed.
    block_length_ = 0;
    return std::string_view(long_line_);
  }

  int fd_;
  std::vector<char> block_;
  uint64_t block_start_ = 0;
  size_t block_length_ = 0;
  std::string long_line_;
};

}  // namespace

std::string make_launch_prefix(uint64_t seconds, uint64_t pid) {
  const std::string user = replace_characters(user_name_for_prefix(), is_ascii_alnum);
  return fmt::format("{}_{}_{}", seconds, pid, user);
}

const std::string& launch_prefix() {
  static const std::string prefix = make_launch_prefix(seconds_since_epoch(), static_cast<uint64_t>(::getpid()));
  return prefix;
}

fs::path jsonl_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id) {
  return row_file_path(spill_dir, session_id, node_id, ".jsonl");
}

fs::path index_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id) {
  return row_file_path(spill_dir, session_id, node_id, ".jsonl.idx");
}

namespace {

constexpr std::string_view kRunRowsExtension = ".run.jsonl";
constexpr std::string_view kRunIndexExtension = ".run.jsonl.idx";

// A file whose name a rename or an unlink is about to drop, held open over it. Dropping the last
// link of a rows file made the call free its gigabyte of blocks and cached pages (with discards on
// a disk mounted so), which kept it, and so a run's hand-back or a session's close under the
// registry's lock, waiting for up to a second; once the name is gone, a thread of its own closes
// the file and frees it off that path.
class DroppedFile {
 public:
  // Non-blocking: a FIFO planted under the name must not hold the caller up.
  explicit DroppedFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  DroppedFile(const DroppedFile&) = delete;
  DroppedFile& operator=(const DroppedFile&) = delete;
  ~DroppedFile() {
    if (fd_ < 0) return;
    try {
      std::thread([fd = fd_] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd_);  // no thread to be had: freed here
    }
  }

 private:
  int fd_;
};

// rename(2) of `from` over `to`, the file it replaces freed off the caller's thread.
Status rename_over(const fs::path& from, const fs::path& to) {
  const DroppedFile replaced(to);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return errorf("rename({} -> {}): {}", display(from), display(to), last_system_error());
  }
  return success();
}

// unlink(2), the file freed off the caller's thread; errors are ignored.
void remove_file(const fs::path& path) {
  const DroppedFile removed(path);
  ::unlink(path.c_str());
}

// The node's own name of a file of a run's pair: the run's extension replaced by `own`.
fs::path own_name(const fs::path& run_file, std::string_view run_extension, std::string_view own) {
  std::string name = run_file.filename().string();
  name.replace(name.size() - run_extension.size(), run_extension.size(), own);
  return run_file.parent_path() / name;
}

}  // namespace

fs::path run_jsonl_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id) {
  return row_file_path(spill_dir, session_id, node_id, kRunRowsExtension);
}

fs::path run_index_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id) {
  return row_file_path(spill_dir, session_id, node_id, kRunIndexExtension);
}

bool is_run_file(const fs::path& rows_path) { return rows_path.filename().string().ends_with(kRunRowsExtension); }

Status settle_run_files(fs::path& rows_path, fs::path& index_path) {
  const fs::path rows = own_name(rows_path, kRunRowsExtension, ".jsonl");
  const fs::path index = own_name(index_path, kRunIndexExtension, ".jsonl.idx");
  // In the order a writer's commit puts a pair in place; a failure leaves the handle naming the
  // files that hold the run's rows.
  QV_TRY_STATUS(rename_over(rows_path, rows));
  rows_path = rows;
  QV_TRY_STATUS(rename_over(index_path, index));
  index_path = index;
  return success();
}

// ---------------------------------------------------------------------------------------------
// Writing

struct RowFileWriter::Buffered {
  Buffered(int descriptor, size_t capacity) : file(descriptor) { buffer.reserve(capacity); }

  Result<void> write(const char* data, size_t length) {
    if (buffer.size() + length > buffer.capacity()) {
      QV_TRY_STATUS(flush());
      if (length >= buffer.capacity()) return write_through(std::string_view(data, length));
    }
    buffer.insert(buffer.end(), data, data + length);
    return success();
  }
  Result<void> flush() {
    Result<void> written = write_through(std::string_view(buffer.data(), buffer.size()));
    buffer.clear();
    return written;
  }
  Result<void> sync() {
    if (::fsync(file.fd()) != 0) return error(last_system_error());
    return success();
  }

  ::qv::fs::PosixFile file;
  std::vector<char> buffer;

 private:
  // Writes `bytes` and, every kWritebackBytes, starts the disk writing the bytes written since:
  // gigabytes left dirty until the final fsync would be written out only then, in one long wait,
  // and meanwhile crowd the log out of the page cache.
  Result<void> write_through(std::string_view bytes) {
    QV_TRY_STATUS(::qv::fs::write_all(file.fd(), bytes));
    written_ += bytes.size();
    if (written_ - written_back_ >= kWritebackBytes) {
      // Only a head start for the fsync that commit waits for, which reports any failure.
      (void)::sync_file_range(file.fd(), static_cast<off_t>(written_back_),
                              static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
      written_back_ = written_;
    }
    return success();
  }

  static constexpr uint64_t kWritebackBytes = uint64_t{16} << 20;
  uint64_t written_ = 0;
  uint64_t written_back_ = 0;
};

RowFileWriter::RowFileWriter(fs::path rows_path, fs::path index_path, std::unique_ptr<Buffered> rows,
                             std::unique_ptr<Buffered> index)
    : rows_path_(std::move(rows_path)),
      index_path_(std::move(index_path)),
      rows_(std::move(rows)),
      index_(std::move(index)) {}
RowFileWriter::RowFileWriter(RowFileWriter&&) noexcept = default;
RowFileWriter& RowFileWriter::operator=(RowFileWriter&&) noexcept = default;
RowFileWriter::~RowFileWriter() {
  // Abandoned before its commit (a failed search or write): its temporary files go with it.
  if (rows_) ::unlink(temp_path(rows_path_).c_str());
  if (index_) ::unlink(temp_path(index_path_).c_str());
}

Result<RowFileWriter> RowFileWriter::create(const fs::path& rows_path, const fs::path& index_path) {
  if (rows_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(rows_path.parent_path(), ec);
    if (ec) return errorf("Cannot create spill directory: {}", system_error_text(ec.value()));
  }
  const fs::path rows_temp = temp_path(rows_path);
  const fs::path index_temp = temp_path(index_path);
  const int rows_fd = open_for_writing(rows_temp);
  if (rows_fd < 0) return errorf("Cannot create {}: {}", display(rows_temp), last_system_error());
  auto rows = std::make_unique<Buffered>(rows_fd, kRowsWriteBuffer);
  const int index_fd = open_for_writing(index_temp);
  if (index_fd < 0) {
    const std::string reason = last_system_error();
    ::unlink(rows_temp.c_str());
    return errorf("Cannot create {}: {}", display(index_temp), reason);
  }
  auto index = std::make_unique<Buffered>(index_fd, kIndexWriteBuffer);
  return RowFileWriter(rows_path, index_path, std::move(rows), std::move(index));
}

Status RowFileWriter::append_lines(std::string_view lines, std::span<const size_t> line_ends) {
  // The index entries of a run of rows go to the index buffer together.
  constexpr size_t kEntriesAtOnce = 512;
  unsigned char entries[8 * kEntriesAtOnce];
  size_t line_start = 0;
  for (size_t first = 0; first < line_ends.size(); first += kEntriesAtOnce) {
    const size_t count = std::min(kEntriesAtOnce, line_ends.size() - first);
    for (size_t k = 0; k < count; ++k) {
      const uint64_t offset = offset_ + line_start;
      for (int i = 0; i < 8; ++i) entries[8 * k + i] = static_cast<unsigned char>(offset >> (8 * i));
      line_start = line_ends[first + k];
    }
    if (auto written = index_->write(reinterpret_cast<const char*>(entries), 8 * count); !written) {
      return errorf("Index write: {}", written.error());
    }
  }
  if (auto written = rows_->write(lines.data(), lines.size()); !written) {
    return errorf("JSONL write: {}", written.error());
  }
  offset_ += lines.size();
  rows_written_ += line_ends.size();
  return success();
}

Status RowFileWriter::commit() {
  if (auto flushed = rows_->flush(); !flushed) return errorf("JSONL flush: {}", flushed.error());
  if (auto flushed = index_->flush(); !flushed) return errorf("Index flush: {}", flushed.error());
  if (auto synced = rows_->sync(); !synced) return errorf("JSONL fsync: {}", synced.error());
  if (auto synced = index_->sync(); !synced) return errorf("Index fsync: {}", synced.error());
  const fs::path rows_temp = temp_path(rows_path_);
  const fs::path index_temp = temp_path(index_path_);
  if (Status renamed = rename_over(rows_temp, rows_path_); !renamed.ok()) {
    ::unlink(index_temp.c_str());
    return renamed;
  }
  QV_TRY_STATUS(rename_over(index_temp, index_path_));
  rows_.reset();
  index_.reset();
  return success();
}

// ---------------------------------------------------------------------------------------------
// Reading

Status read_row_texts(const fs::path& rows_path, const fs::path& index_path, const std::vector<size_t>& row_numbers,
                      const RowTextSink& sink) {
  if (row_numbers.empty()) return success();
  const auto index = ::qv::fs::PosixFile::open_for_reading(index_path);
  if (!index) return errorf("Cannot open index {}: {}", display(index_path), index.error());
  const auto rows = ::qv::fs::PosixFile::open_for_reading(rows_path);
  if (!rows) return errorf("Cannot open {}: {}", display(rows_path), rows.error());
  LineReader lines(rows->fd());
  for (const size_t n : row_numbers) {
    if (n > kMaxFileOffset / 8) return errorf("Index seek (row {}): {}", n, system_error_text(EINVAL));
    unsigned char entry[8];
    const auto read = ::qv::fs::read_at(index->fd(), uint64_t{n} * 8, entry, 8);
    if (!read) return errorf("Index read (row {}): {}", n, read.error());
    if (*read < 8) return errorf("Index read (row {}): {}", n, kShortRead);
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) offset = (offset << 8) | entry[i];
    if (offset > kMaxFileOffset) return errorf("JSONL seek (row {}): {}", n, system_error_text(EINVAL));
    auto line = lines.line_at(offset);
    if (!line) return errorf("JSONL read (row {}): {}", n, line.error());
    if (!text::is_valid_utf8(*line)) return errorf("JSONL read (row {}): {}", n, kInvalidUtf8);
    const std::string_view row_text = strip_line_end(*line);
    if (row_text.empty()) continue;
    QV_TRY_STATUS(sink(n, row_text));
  }
  return success();
}

namespace {

// Lines a full read of every row text hands over at a time.
constexpr size_t kLoadRunLines = 4096;

// Runs of `lines_per_run` whole lines (fewer at the end), each handed to `sink` with the number of
// its first line; with `whole_lines_only` the text after the last line feed is left out.
Status read_runs(const fs::path& rows_path, size_t lines_per_run, bool whole_lines_only, const LineRunSink& sink) {
  const auto rows = ::qv::fs::PosixFile::open_for_reading(rows_path);
  if (!rows) return errorf("Cannot open {}: {}", display(rows_path), rows.error());
  std::vector<char> buffer(kLoadReadBuffer);
  size_t filled = 0;
  size_t scanned = 0;  // the bytes of the lines counted so far
  size_t counted = 0;
  uint64_t line_number = 0;
  uint64_t position = 0;
  bool at_end = false;
  for (;;) {
    while (counted < lines_per_run) {
      const void* feed = std::memchr(buffer.data() + scanned, '\n', filled - scanned);
      if (!feed) break;
      scanned = static_cast<size_t>(static_cast<const char*>(feed) - buffer.data()) + 1;
      ++counted;
    }
    if (counted == lines_per_run || (at_end && counted > 0)) {
      QV_TRY_STATUS(sink(line_number, std::string_view(buffer.data(), scanned)));
      line_number += counted;
      std::memmove(buffer.data(), buffer.data() + scanned, filled - scanned);
      filled -= scanned;
      scanned = counted = 0;
      continue;
    }
    if (at_end) break;
    if (buffer.size() - filled < kLoadReadBuffer) buffer.resize(filled + kLoadReadBuffer);
    auto read = ::qv::fs::read_at(rows->fd(), position, buffer.data() + filled, buffer.size() - filled);
    if (!read) return errorf("Read error (line {}): {}", line_number, read.error());
    at_end = *read == 0;
    position += *read;
    filled += *read;
  }
  if (filled > 0 && !whole_lines_only) QV_TRY_STATUS(sink(line_number, std::string_view(buffer.data(), filled)));
  return success();
}

}  // namespace

Result<LineBlockReader> LineBlockReader::open(const fs::path& rows_path) {
  auto file = ::qv::fs::PosixFile::open_for_reading(rows_path);
  if (!file) return errorf("Cannot open {}: {}", display(rows_path), file.error());
  return LineBlockReader(std::move(file).value());
}

Status LineBlockReader::next(std::string& block, uint64_t& first_line) {
  first_line = lines_;
  // The old text is read over rather than cleared first: growing a text zeroes the bytes it adds,
  // a pass over every block for nothing.
  size_t filled = 0;
  while (!at_end_) {
    if (block.size() < filled + kBlockBytes) block.resize(filled + kBlockBytes);
    const auto read = ::qv::fs::read_at(file_.fd(), position_ + filled, block.data() + filled, kBlockBytes);
    if (!read) {
      block.clear();
      return errorf("Read error (line {}): {}", lines_, read.error());
    }
    at_end_ = *read == 0;
    // The bytes after the last line feed are read again with the next block.
    const void* last_feed = ::memrchr(block.data() + filled, '\n', *read);
    filled += *read;
    if (last_feed != nullptr) {
      filled = static_cast<size_t>(static_cast<const char*>(last_feed) - block.data()) + 1;
      break;
    }
  }
  block.resize(filled);
  position_ += block.size();
  for (const char* at = block.data(); const void* feed = std::memchr(at, '\n', block.data() + block.size() - at);) {
    at = static_cast<const char*>(feed) + 1;
    ++lines_;
  }
  if (at_end_ && !block.empty() && block.back() != '\n') ++lines_;
  return success();
}

void split_lines(std::string_view run, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!run.empty()) {
    const size_t feed = run.find('\n');
    lines.push_back(run.substr(0, feed));
    run.remove_prefix(feed == std::string_view::npos ? run.size() : feed + 1);
  }
}

Result<std::string_view> row_text_of_line(std::string_view line, uint64_t line_number) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!text::is_valid_utf8(line)) return errorf("Read error (line {}): {}", line_number, kInvalidUtf8);
  return text::trim_unicode(line);
}

Status read_line_runs(const fs::path& rows_path, size_t lines_per_run, const LineRunSink& sink) {
  return read_runs(rows_path, lines_per_run, false, sink);
}

Status read_all_row_texts(const fs::path& rows_path, const RowTextSink& sink, bool whole_lines_only) {
  std::vector<std::string_view> lines;
  return read_runs(rows_path, kLoadRunLines, whole_lines_only,
                   [&](uint64_t first_line, std::string_view run) -> Status {
                     split_lines(run, lines);
                     for (size_t i = 0; i < lines.size(); ++i) {
                       QV_TRY_ASSIGN(const std::string_view text, row_text_of_line(lines[i], first_line + i));
                       if (!text.empty()) QV_TRY_STATUS(sink(first_line + i, text));
                     }
                     return success();
                   });
}

void delete_row_files(const fs::path& rows_path, const fs::path& index_path) {
  remove_file(rows_path);
  remove_file(index_path);
}

// ---------------------------------------------------------------------------------------------
// Spill folder upkeep

Status verify_write_access(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return errorf("Cannot create directory {}: {}", display(dir), system_error_text(ec.value()));
  const fs::path probe = dir / ".qv_write_test";
  Result<void> written = success();
  const int fd = open_for_writing(probe);
  if (fd < 0) {
    written = error(last_system_error());
  } else {
    written = ::qv::fs::write_all(fd, "ok");
    ::close(fd);
  }
  ::unlink(probe.c_str());
  if (!written) return errorf("Directory {} exists but is not writable: {}", display(dir), written.error());
  return success();
}

namespace {

// Whether the launch whose files carry `pid` may still run: another window of the user can be
// open for longer than the sweep's age, and its rows must stay. A process that has taken over the
// id of an ended launch keeps that launch's files until it ends too.
bool launch_may_run(std::string_view pid_text) {
  const auto pid = text::parse_u64_decimal(pid_text);
  if (!pid || *pid == 0 || *pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno == EPERM;
}

}  // namespace

size_t sweep_orphan_spill_files(const fs::path& dir, uint64_t max_age_seconds) {
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now.count() < 0) return 0;
  const uint64_t seconds = seconds_since_epoch();
  const uint64_t cutoff = max_age_seconds > seconds ? 0 : seconds - max_age_seconds;
  const std::string own_prefix = fmt::format("qv_{}_", launch_prefix());
  size_t deleted = 0;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !name.starts_with("qv_")) continue;
    if (!name.ends_with(".jsonl") && !name.ends_with(".jsonl.idx")) continue;
    const std::string_view rest = std::string_view(name).substr(3);
    const size_t time_end = rest.find('_');
    const auto launch_time = text::parse_u64_decimal(rest.substr(0, time_end));
    if (!launch_time || name.starts_with(own_prefix)) continue;
    const std::string_view after_time = time_end == std::string_view::npos ? "" : rest.substr(time_end + 1);
    if (launch_may_run(after_time.substr(0, after_time.find('_')))) continue;
    if (*launch_time < cutoff && ::unlink(it->path().c_str()) == 0) ++deleted;
  }
  if (deleted > 0) {
    std::fprintf(stderr, "[spill] swept %zu orphan file(s) older than %llus from %s\n", deleted,
                 static_cast<unsigned long long>(max_age_seconds), display(dir).c_str());
  }
  return deleted;
}

}  // namespace qv::regex_analysis::disk_results
