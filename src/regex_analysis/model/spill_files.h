#pragma once
// The files of spilled result rows, below the level of rows themselves (the row format is the
// caller's): naming, the two-file atomic write, random and sequential reads, the write probe of a
// spill folder and the sweep of files that earlier launches left behind.
//
// On disk, per node, directly in the spill folder:
//   qv_<launch>_<session>_<node>.jsonl      one row per line (UTF-8, each line ends in "\n")
//   qv_<launch>_<session>_<node>.jsonl.idx  u64 little-endian byte offset of every row's first
//                                           byte, 8 bytes per row, no header
// <launch> is "<seconds since 1970>_<pid>_<user>", fixed at first use in the process; the pid
// keeps two launches within one second apart. Session and node ids have every character outside
// [A-Za-z0-9_-] replaced by "_", so no id can lead outside the folder. Writes go through
// "<final>.qv-tmp" files that are renamed into place.
#include "base/result.h"
#include "fs/posix_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::disk_results {

namespace fs = std::filesystem;

// The launch prefix of this process, computed once.
const std::string& launch_prefix();
// The launch prefix for the given time, process id and the current USER / USERNAME.
std::string make_launch_prefix(uint64_t seconds_since_epoch, uint64_t pid);

fs::path jsonl_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id);
fs::path index_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id);
// The pair a run writes a node's rows to, "qv_{}_{}_{}.run.jsonl" and its ".idx": beside the node's
// own pair, which readers of the node's rows keep reading until the run is handed back and its
// pair takes the node's names (settle_run_files), or is removed.
fs::path run_jsonl_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id);
fs::path run_index_path(const fs::path& spill_dir, std::string_view session_id, std::string_view node_id);
// Whether a rows file is one of a run's pairs.
bool is_run_file(const fs::path& rows_path);
// Moves a run's pair to the node's own names (replacing the pair there); the paths are updated.
Status settle_run_files(fs::path& rows_path, fs::path& index_path);

// Writes one rows file and its index through temporary files, which are removed when the writer
// is dropped without a commit. Rows are handed over as whole lines with where each ends, so that
// every row's offset is exact.
class RowFileWriter {
 public:
  static Result<RowFileWriter> create(const fs::path& rows_path, const fs::path& index_path);
  RowFileWriter(RowFileWriter&&) noexcept;
  RowFileWriter& operator=(RowFileWriter&&) noexcept;
  ~RowFileWriter();

  // `lines`: rows one after the other, each ended by its line feed; `line_ends`: the offset in
  // `lines` just past each row's line feed, ascending.
  Status append_lines(std::string_view lines, std::span<const size_t> line_ends);
  uint64_t rows_written() const { return rows_written_; }
  // Flushes, forces both files to storage and renames them into place.
  Status commit();

 private:
  struct Buffered;
  RowFileWriter(fs::path rows_path, fs::path index_path, std::unique_ptr<Buffered> rows,
                std::unique_ptr<Buffered> index);

  fs::path rows_path_;
  fs::path index_path_;
  std::unique_ptr<Buffered> rows_;
  std::unique_ptr<Buffered> index_;
  uint64_t offset_ = 0;
  uint64_t rows_written_ = 0;
};

// Receives the text of one row (line feeds and carriage returns at its end removed) with the
// number it was asked for or read at; an error stops the read and is returned unchanged.
using RowTextSink = std::function<Status(uint64_t number, std::string_view text)>;

// The rows with the given numbers, in the order given, through the index. A row whose offset lies
// at or past the end of the rows file is passed over. An empty list opens nothing.
Status read_row_texts(const fs::path& rows_path, const fs::path& index_path, const std::vector<size_t>& row_numbers,
                      const RowTextSink& sink);

// Every non-blank line of a rows file in file order, trimmed, with its 0-based line number. With
// `whole_lines_only`, text after the last line feed (a line still being appended) is left out.
Status read_all_row_texts(const fs::path& rows_path, const RowTextSink& sink, bool whole_lines_only = false);

// Receives a run of whole lines of a rows file (each ended by its line feed, the file's last line
// possibly not) and the 0-based number of its first line; an error stops the read and is returned.
using LineRunSink = std::function<Status(uint64_t first_line, std::string_view lines)>;

// The whole rows file in runs of `lines_per_run` lines (fewer at its end), in file order, for
// readers that split and parse a run's lines on several threads.
Status read_line_runs(const fs::path& rows_path, size_t lines_per_run, const LineRunSink& sink);

// A rows file front to back in blocks of whole lines (the file's last line possibly without its
// line feed), for readers that split and parse the blocks on several threads.
class LineBlockReader {
 public:
  static constexpr size_t kBlockBytes = size_t{512} << 10;

  // "Cannot open {}: {}".
  static Result<LineBlockReader> open(const fs::path& rows_path);
  // The next block into `block` (its old text replaced): about kBlockBytes, or one longer line,
  // and empty at the end of the file; `first_line` is the 0-based number of its first line.
  // Errors: "Read error (line {}): {}".
  Status next(std::string& block, uint64_t& first_line);

 private:
  explicit LineBlockReader(::qv::fs::PosixFile file) : file_(std::move(file)) {}
  ::qv::fs::PosixFile file_;
  uint64_t position_ = 0;
  uint64_t lines_ = 0;
  bool at_end_ = false;
};

// The lines of a run, without their line feeds.
void split_lines(std::string_view run, std::vector<std::string_view>& lines);

// One line of a rows file as its row's text: its carriage return dropped, checked to be UTF-8
// ("Read error (line {}): ..." when not) and trimmed; empty for a blank line.
Result<std::string_view> row_text_of_line(std::string_view line, uint64_t line_number);

// Removes both files, ignoring errors.
void delete_row_files(const fs::path& rows_path, const fs::path& index_path);

// Creates the folder if needed and proves that a file can be written in it.
Status verify_write_access(const fs::path& dir);

// Deletes the row and index files of launches older than `max_age_seconds` (judged by the launch
// time in their names) except those of this launch and of launches whose process still runs;
// returns how many were deleted.
size_t sweep_orphan_spill_files(const fs::path& dir, uint64_t max_age_seconds);

}  // namespace qv::regex_analysis::disk_results
