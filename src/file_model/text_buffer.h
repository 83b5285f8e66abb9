#pragma once
// The text source: a numbered sequence of lines with its metadata, its stored file-search hits and
// its per-line decorations. Two kinds exist: BufferManager (a log file read in pages) and
// InMemoryBufferManager (a text held whole). A source is owned by one holder at a time (the
// registry, or a run that borrowed it) and may move between threads; it has no locks of its own.
#include "base/result.h"
#include "base/units.h"
#include "file_model/line_meta.h"
#include "file_model/search_result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::file_model {

// The description of an open source; JSON keys fileId, lineCount, maxLineLength, fileSize,
// filePath in this order (file_model::to_json).
struct FileMetadata {
  std::string fileId;
  std::uint64_t lineCount = 0;
  std::uint32_t maxLineLength = 0;  // bytes for a file, characters for a memory buffer
  std::uint64_t fileSize = 0;
  std::string filePath;  // display form of the path, or a memory buffer's label
  bool operator==(const FileMetadata&) const = default;
};

struct LineDescriptor {
  std::string text;  // without its terminator
  LineNumber line_number;
  bool operator==(const LineDescriptor&) const = default;
};

// A change on disk since the open: the size then and now.
struct FileChange {
  std::uint64_t size_when_opened = 0;
  std::uint64_t size_now = 0;
  // Only bytes after the indexed ones are new (a log being written to): every indexed line still
  // reads as it was indexed.
  bool only_grew = false;
  bool operator==(const FileChange&) const = default;
};

// "The file on disk has changed since it was opened (was {} bytes, now {} bytes). Re-open it to see
// the current contents."
std::string file_changed_message(const FileChange& change);

// Line ranges are half-open [start, end) and cut at the last line; an empty or inverted range
// gives an empty list.
class TextBuffer {
 public:
  virtual ~TextBuffer() = default;

  virtual FileMetadata metadata() const = 0;
  // The lengths of lines [start, end), saturated at 65535, as little-endian u16: 2 bytes a line
  // into `out`. Precondition: start <= end <= the line count.
  virtual void write_line_lengths(LineNumber start, LineNumber end, char* out) const = 0;
  // The same lengths as numbers.
  std::vector<std::uint16_t> line_lengths() const;
  // A file answers at most one 20,000-line page per call (see BufferManager::get_lines).
  virtual qv::Result<std::vector<LineDescriptor>> get_lines(LineNumber start, LineNumber end) = 0;
  // The whole range, read past the page cache.
  virtual qv::Result<std::vector<LineDescriptor>> read_lines_direct(LineNumber start, LineNumber end) = 0;
  virtual void set_search_results(std::vector<search::SearchMatch> results) = 0;
  virtual const std::vector<search::SearchMatch>& get_search_results() const = 0;
  // Replaces that line's whole action list.
  virtual void set_line_meta(LineNumber line, std::vector<line_meta::MetaAction> actions) = 0;
  virtual void clear_line_meta() = 0;
  virtual qv::Result<std::vector<line_meta::LineWithMeta>> get_lines_with_meta(LineNumber start, LineNumber end) = 0;
  // Closes the descriptor kept open between reads; the next read reopens the file.
  virtual void release_pinned_resources() = 0;
  virtual bool holds_file_descriptor() const = 0;
  // None when unchanged since the open. A file is the one opened while it has the same identity
  // (device and inode), at least its size then, and the same first and last bytes of what was
  // indexed; a new modification time alone is no change.
  virtual qv::Result<std::optional<FileChange>> check_file_changed_on_disk() = 0;
};

using TextBufferPtr = std::unique_ptr<TextBuffer>;

// Fails with file_changed_message, of kind FileChangedOnDisk, unless the source's indexed lines are still on disk as
// they were indexed (a file that only grew passes), so that work over its lines never mixes lines held in memory with
// another file's.
qv::Status require_indexed_lines_on_disk(TextBuffer& source);
// After a read that gave `got` of the `asked` lines: a file that ends before its indexed lines do
// has changed, and fails as require_indexed_lines_on_disk does.
qv::Status require_whole_read(TextBuffer& source, std::uint64_t asked, std::uint64_t got);

// The stored hits and decorations, kept alike by both kinds of source.
class AnnotatedTextBuffer : public TextBuffer {
 public:
  void set_search_results(std::vector<search::SearchMatch> results) override { search_results_ = std::move(results); }
  const std::vector<search::SearchMatch>& get_search_results() const override { return search_results_; }
  void set_line_meta(LineNumber line, std::vector<line_meta::MetaAction> actions) override {
    line_meta_.insert_or_assign(line, std::move(actions));
  }
  void clear_line_meta() override { line_meta_.clear(); }

 protected:
  // Each line with its decorations applied (lines without actions unchanged).
  std::vector<line_meta::LineWithMeta> decorate(std::vector<LineDescriptor> lines) const;

 private:
  std::vector<search::SearchMatch> search_results_;
  line_meta::LineMetaMap line_meta_;
};

}  // namespace qv::file_model
