/*
 * Replaces files by filling a temporary next to the target, syncing it and renaming it over the
 * target, so a reader finds the old content or the complete new one. The order is create, any
 * number of writes, then commit; an object destroyed without a successful commit removes its
 * temporary. The temporary's name carries its writer's process tag, by which a later create in the
 * same folder finds and deletes leftovers of processes that have ended.
 */
#include "fs/atomic_fs.h"

#include "base/system_error.h"
#include "fs/path_display.h"
#include "fs/process_tag.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

namespace qv::atomic_fs {
namespace {

namespace stdfs = std::filesystem;
using path_display::display;

constexpr std::string_view kTemporarySuffix = ".qv-tmp";
constexpr size_t kCopyChunkBytes = 1 << 20;

// "<target>.<process tag>-<sequence>.qv-tmp": the sequence keeps two writes of one process apart.
stdfs::path temporary_for(const stdfs::path& target) {
  static std::atomic<std::uint64_t> sequence{0};
  // Built on the full target path, so the temporary shares the target's folder; rename cannot
  // cross file systems.
  return stdfs::path(
      fmt::format("{}.{}-{}{}", target.native(), qv::fs::current_process_tag().text(), sequence++, kTemporarySuffix));
}

// The writer's tag of a temporary's file name: the text between the last "." before the suffix and
// the sequence.
std::optional<qv::fs::ProcessTag> writer_of(std::string_view name) {
  // With T for the tag text, "a.json.T-7.qv-tmp" loses the suffix, then "T-7" follows the last
  // dot, and the last dash splits it into tag "T" and sequence "7". Splitting at the last dash
  // lets the tag contain dashes.
  if (!name.ends_with(kTemporarySuffix)) return std::nullopt;
  name.remove_suffix(kTemporarySuffix.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view stamp = name.substr(dot + 1);
  const size_t last_dash = stamp.rfind('-');
  if (last_dash == std::string_view::npos) return std::nullopt;
  const std::string_view sequence = stamp.substr(last_dash + 1);
  if (sequence.empty() || sequence.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return qv::fs::parse_process_tag(stamp.substr(0, last_dash));
}

Status sync(int fd) {
  int synced;
  do {
    // A signal can interrupt fsync, which is then simply repeated.
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced == 0 ? success() : error(last_system_error());
}

// The permissions the new file takes: owner-only, or those of the regular file it replaces.
Status set_permissions(int fd, const stdfs::path& target, const WriteOptions& options) {
  struct stat info {};
  if (options.owner_only) return ::fchmod(fd, 0600) == 0 ? success() : error(last_system_error());
  // With no regular file to copy from, the mode given at open stays: 0666 less the umask, for
  // example 0644 under 022.
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return success();
  // The mask keeps the nine permission bits and drops the file type, setuid, setgid and sticky
  // bits. fchmod is used because the umask does not trim it.
  return ::fchmod(fd, info.st_mode & 0777) == 0 ? success() : error(last_system_error());
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const stdfs::path& target, const WriteOptions& options) {
  const stdfs::path parent = target.parent_path();
  if (options.create_parents && !parent.empty()) {
    std::error_code ec;
    stdfs::create_directories(parent, ec);
    if (ec) return errorf("create_dir_all({}): {}", display(parent), system_error_text(ec.value()));
  }
  remove_stale_temporaries(parent.empty() ? stdfs::path(".") : parent);
  stdfs::path temporary = temporary_for(target);
  const mode_t mode = options.owner_only ? 0600 : 0666;
  // O_EXCL makes the open fail if the name already exists, so no existing file is overwritten.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errorf("create({}): {}", display(temporary), last_system_error());
  // The object takes over the descriptor before the permissions are set, so a failure there still
  // closes and unlinks the temporary.
  AtomicFile file(target, std::move(temporary), qv::fs::PosixFile(fd));
  if (auto permitted = set_permissions(fd, target, options); !permitted) {
    return errorf("create({}): {}", display(file.temporary_), permitted.error());
  }
  return file;
}

AtomicFile::~AtomicFile() {
  // After a commit the temporary has become the target, and nothing is left to remove.
  if (committed_ || temporary_.empty()) return;
  file_.close();
  ::unlink(temporary_.c_str());
}

Status AtomicFile::write(std::string_view bytes) {
  if (auto written = qv::fs::write_all(file_.fd(), bytes); !written) {
    return errorf("write({}): {}", display(temporary_), written.error());
  }
  return success();
}

Status AtomicFile::commit() {
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete content.
  if (auto synced = sync(file_.fd()); !synced) return errorf("fsync({}): {}", display(temporary_), synced.error());
  // release() gives up ownership so the descriptor is not closed twice. The result is checked
  // because close can report a late write error.
  if (::close(file_.release()) != 0) return errorf("write({}): {}", display(temporary_), last_system_error());
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return errorf("rename({} -> {}): {}", display(temporary_), display(target_), last_system_error());
  }
  committed_ = true;
  return success();
}

qv::Status write_atomic(const stdfs::path& target, std::string_view bytes, const WriteOptions& options) {
  QV_TRY_ASSIGN(AtomicFile file, AtomicFile::create(target, options));
  QV_TRY_STATUS(file.write(bytes));
  return file.commit();
}

qv::Status write_atomic_private(const stdfs::path& target, std::string_view bytes) {
  return write_atomic(target, bytes, WriteOptions{.owner_only = true});
}

qv::Status copy_atomic(const stdfs::path& source, const stdfs::path& target, const WriteOptions& options) {
  // Opened before the temporary is created, so an unreadable source leaves the target's folder
  // untouched.
  auto input = qv::fs::PosixFile::open_regular_for_reading(source);
  if (!input) return errorf("open({}): {}", display(source), input.error());
  QV_TRY_ASSIGN(AtomicFile file, AtomicFile::create(target, options));
  std::vector<char> chunk(kCopyChunkBytes);
  for (std::uint64_t offset = 0;;) {
    auto count = qv::fs::read_at(input->fd(), offset, chunk.data(), chunk.size());
    if (!count) return errorf("read({}): {}", display(source), count.error());
    if (*count == 0) break;
    QV_TRY_STATUS(file.write(std::string_view(chunk.data(), *count)));
    // Advances by what was really read, so short reads lose nothing. With full reads, 2,500,000
    // bytes take two chunks of 1,048,576 and one of 402,848.
    offset += *count;
  }
  return file.commit();
}

bool is_temporary_name(std::string_view name) { return writer_of(name).has_value(); }

void remove_stale_temporaries(const stdfs::path& folder) {
  std::error_code code;
  stdfs::directory_iterator entries(folder, code);
  // Errors end the sweep silently, as it is no condition for the write that follows.
  for (; !code && entries != stdfs::directory_iterator(); entries.increment(code)) {
    const stdfs::path& path = entries->path();
    const auto writer = writer_of(path.filename().native());
    // A running writer may still be filling its temporary, so that one stays.
    if (!writer || qv::fs::process_is_running(*writer)) continue;
    struct stat info {};
    // Deletes regular files of the effective user alone; lstat keeps a link from being judged by
    // its destination.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    ::unlink(path.c_str());
  }
}

}  // namespace qv::atomic_fs
