#pragma once
// The rows a search walks, handed over a block at a time: a list held in memory, lines of the
// text source, or a spilled node's rows file. A large source is read block by block, so only one
// block of it is in memory at a time.
#include "base/result.h"
#include "file_model/text_buffer.h"
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/result_rows.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace qv::regex_analysis::executor {

// Receives the next block of rows; false stops the reading.
using RowBlockFn = std::function<bool(std::span<const model::ResultLine> block)>;

// Rows read, parsed or expanded at a time wherever a node's rows stream: the bound on the rows a
// step holds besides those it keeps.
constexpr std::size_t kRowBlock = 16384;

// Positions among a source's rows, both inclusive.
struct RowSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

class RowSource {
 public:
  // Rows the caller holds for as long as the source is used.
  RowSource(const std::vector<model::ResultLine>& rows) : from_(std::span<const model::ResultLine>(rows)) {}
  // A node's rows, which the caller holds for as long as the source is used; rows that show other
  // rows are made a block at a time as they are read.
  RowSource(const model::ResultRows& rows) : from_(&rows) {}

  // The source's lines [first, end) (0-based), each a row with its line number and text.
  static RowSource lines(file_model::TextBuffer& source, std::uint64_t first, std::uint64_t end);
  // Every row of a spilled result set, in file order, with only its line number and display text:
  // all that a search, a line range and a token window read of a parent's row.
  static RowSource spilled_texts(const disk_results::DiskResults& handle);

  // The rows of the whole source whose 0-based line number lies within the range (both bounds
  // inclusive), counted here by a pass over the source; an unreadable spilled set has none.
  Result<RowSource> within_lines(const model::NodeRange& range) const;
  // The rows at the span's positions among this source's rows; none without a span.
  RowSource slice(std::optional<RowSpan> span) const;

  std::size_t size() const;
  // Hands every row over in order, in blocks; a failed read ends it with the reading error.
  Status for_each_block(const RowBlockFn& take) const;
  // A spilled set that cannot be read counts as no rows, not as a failure.
  bool read_failure_means_no_rows() const { return std::holds_alternative<Spilled>(from_); }
  // The node's rows when the source is all of them, else null.
  const model::ResultRows* whole_node_rows() const;

 private:
  struct Lines {
    file_model::TextBuffer* source;
    std::uint64_t first;
    std::uint64_t end;
  };
  struct Spilled {
    std::filesystem::path rows_path;
    std::size_t row_count;
  };
  // Rows kept of the whole source: those within the range, then of those the positions
  // [first, first + count).
  struct Narrowing {
    std::optional<model::NodeRange> range;
    std::size_t first = 0;
    std::size_t count = 0;
  };
  explicit RowSource(Lines lines) : from_(lines) {}
  explicit RowSource(Spilled spilled) : from_(std::move(spilled)) {}

  std::size_t whole_size() const;
  Status for_each_whole_block(const RowBlockFn& take) const;

  std::variant<std::span<const model::ResultLine>, const model::ResultRows*, Lines, Spilled> from_;
  std::optional<Narrowing> narrowing_;
};

// 0-based lines [first, end).
struct LineSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The lines of a range counted from 1 with both bounds inclusive, among `line_count` lines: 0 or
// an absent start begin at the first line, an absent end or one beyond the last stop at the last.
LineSpan lines_of_range(std::uint64_t line_count, std::optional<std::uint64_t> start_line,
                        std::optional<std::uint64_t> end_line);

// The rows of the source, in order, in one list. A spilled set that cannot be read gives none;
// other reading errors are returned.
Result<std::vector<model::ResultLine>> collect_rows(const RowSource& source);

}  // namespace qv::regex_analysis::executor
