// The page's file access: the granted operations only, each path checked against the scope.
// Removing, renaming, copying and writing bytes are not granted.
#include "base/system_error.h"
#include "fs/posix_file.h"
#include "window/fs_scope.h"
#include "window/page_args.h"
#include "window/window_host_impl.h"

#include <algorithm>
#include <fstream>
#include <limits>

namespace qv::window {
namespace {

using json = nlohmann::json;
namespace stdfs = std::filesystem;

// The path operations in run_fs get their path from here, so a missing `path` or one that
// path_in_scope refuses ends the call with an error before the disk is touched.
Result<stdfs::path> scoped_path(WindowHost::Impl& host, const json& args, const std::string& op) {
  QV_TRY_ASSIGN(std::string path, required_string(args, "path", op));
  return path_in_scope(host.options.config.fs_scope, path);
}

std::string io_error(const std::string& op, const stdfs::path& path, const std::error_code& code) {
  return op + ": " + path.string() + ": " + qv::system_error_text(code.value());
}

// A FIFO or device in scope must not hold the main thread: only regular files are read.
Result<fs::PosixFile> open_for_reading(const std::string& op, const stdfs::path& path) {
  auto file = fs::PosixFile::open_regular_for_reading(path);
  if (!file) return errorf("{}: {}: {}", op, path.string(), file.error());
  return file;
}

Result<std::string> read_whole(const std::string& op, const stdfs::path& path) {
  QV_TRY_ASSIGN(const fs::PosixFile file, open_for_reading(op, path));
  auto bytes = file.read_to_end(std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return errorf("{}: {}: {}", op, path.string(), bytes.error());
  return bytes;
}

// The two operations that take a `rid` come first because they name an open reader, not a path;
// everything after the scoped_path call works on a checked path.
Result<std::string> run_fs(WindowHost::Impl& host, const std::string& op, const json& args) {
  if (op == "resources.close") {
    if (!args.contains("rid") || !args["rid"].is_number_integer())
      return error("resources.close: `rid` must be a number");
    // Erasing by key makes closing an unknown or already finished id harmless; it answers null as
    // well.
    host.line_readers.erase(args["rid"].get<int>());
    return std::string("null");
  }
  if (op == "fs.read_text_file_lines_next") {
    if (!args.contains("rid") || !args["rid"].is_number_integer()) return errorf("{}: `rid` must be a number", op);
    auto it = host.line_readers.find(args["rid"].get<int>());
    if (it == host.line_readers.end()) return errorf("{}: no open line reader with that id", op);
    std::string line;
    // At the end the reader is dropped, so a later close does nothing and a further read gets the
    // error above. A last line without a newline is still delivered before that.
    if (!std::getline(it->second->stream, line)) {
      host.line_readers.erase(it);
      return json_text(json{{"line", nullptr}, {"done", true}});
    }
    // getline removes only the `\n`, so a line from a CRLF file still ends in `\r`: "a\r\n" must
    // come out as "a".
    if (line.ends_with('\r')) line.pop_back();
    return json_text(json{{"line", line}, {"done", false}});
  }
  QV_TRY_ASSIGN(stdfs::path path, scoped_path(host, args, op));
  std::error_code code;
  if (op == "fs.exists") return std::string(stdfs::exists(path, code) ? "true" : "false");
  if (op == "fs.mkdir") {
    const bool recursive = flag_or(args, "recursive", false);
    const bool made = recursive ? stdfs::create_directories(path, code) : stdfs::create_directory(path, code);
    if (code) return error(io_error(op, path, code));
    // create_directory returns false without setting `code` when the folder already exists. A
    // plain mkdir reports that as an error, while a recursive one accepts it.
    if (!made && !recursive) return errorf("{}: {}: already exists", op, path.string());
    return std::string("null");
  }
  if (op == "fs.read_dir") {
    json entries = json::array();
    // Opening or advancing may set `code`, which ends the loop; the check after it then answers
    // with the error and drops the entries gathered so far.
    for (stdfs::directory_iterator it(path, code), end; !code && it != end; it.increment(code)) {
      entries.push_back({{"name", it->path().filename().string()},
                         {"isDirectory", it->is_directory()},
                         {"isFile", it->is_regular_file()},
                         {"isSymlink", it->is_symlink()}});
    }
    if (code) return error(io_error(op, path, code));
    return json_text(entries);
  }
  if (op == "fs.read_file") {
    QV_TRY_ASSIGN(std::string bytes, read_whole(op, path));
    json list = json::array();
    // Going through unsigned char keeps each number between 0 and 255: the byte 0xFF is listed as
    // 255, where a signed char would give -1.
    for (unsigned char byte : bytes) list.push_back(byte);
    return json_text(list);
  }
  if (op == "fs.read_text_file") {
    QV_TRY_ASSIGN(std::string bytes, read_whole(op, path));
    return json_text(bytes);
  }
  if (op == "fs.read_text_file_lines") {
    QV_TRY_ASSIGN(fs::PosixFile file, open_for_reading(op, path));
    // The page passes this id back as `rid` for the next line or to close. The reader stays in
    // host.line_readers until it is closed or read to its end.
    const int id = host.next_resource_id++;
    host.line_readers[id] = std::make_unique<WindowHost::Impl::LineReader>(file.release());
    return std::to_string(id);
  }
  if (op == "fs.write_text_file") {
    QV_TRY_ASSIGN(std::string contents, required_string(args, "contents", op));
    // Without `append` an existing file is emptied on opening.
    std::ofstream out(path, flag_or(args, "append", false) ? std::ios::binary | std::ios::app : std::ios::binary);
    // The flush brings out a failed write while it can still be reported; left to the destructor,
    // the failure would go unnoticed.
    if (!out || !(out << contents) || !out.flush()) {
      return errorf("{}: {}: {}", op, path.string(), qv::system_error_text(errno));
    }
    return std::string("null");
  }
  return errorf("{} not allowed", op);
}

}  // namespace

bool handle_fs_facility(WindowHost::Impl& host, const std::string& name, const json& args, FacilityReply& reply) {
  static const char* const kGranted[] = {"fs.exists",
                                         "fs.mkdir",
                                         "fs.read_dir",
                                         "fs.read_file",
                                         "fs.read_text_file",
                                         "fs.read_text_file_lines",
                                         "fs.read_text_file_lines_next",
                                         "fs.write_text_file",
                                         "resources.close"};
  // An operation needs both an entry in this list and a branch in run_fs: without the entry it is
  // not handled here at all, without the branch it ends in `not allowed`.
  if (std::find(std::begin(kGranted), std::end(kGranted), name) == std::end(kGranted)) return false;
  reply(run_fs(host, name, args));
  return true;
}

}  // namespace qv::window
