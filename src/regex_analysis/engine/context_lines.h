#pragma once
// The context lines around a node's result rows: each result's neighbours among candidate rows
// ordered by line number (equal numbers in their given order), as separate rows or joined into
// the result's text. Results are expanded a block at a time and only the neighbours of that block
// are read, whether the candidates are the text source's lines, rows held in memory or a spilled
// parent's files.
#include "file_model/text_buffer.h"
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv::regex_analysis::executor {

class ContextLines {
 public:
  // Candidates in line-number order, read by position.
  class Candidates {
   public:
    virtual ~Candidates() = default;
    virtual std::size_t size() const = 0;
    // The last position whose line number is at most `line`, when its line number is `line`.
    virtual std::optional<std::size_t> position_of(std::uint64_t line) const = 0;
    // Makes the rows at these positions (ascending, distinct) readable through at(); false when
    // they cannot be read.
    virtual bool load(const std::vector<std::size_t>& positions) = 0;
    virtual const model::ResultLine& at(std::size_t position) const = 0;
  };

  // Every line of the source, each at the position of its 0-based number.
  static ContextLines among_source_lines(file_model::TextBuffer& source, const model::NodeContext& context);
  // Rows the caller holds for as long as this is used.
  static ContextLines among_rows(const std::vector<model::ResultLine>& rows, const model::NodeContext& context);
  // A spilled result set's rows: their line numbers are read now, their texts as they are needed.
  // A set that cannot be read gives no candidates.
  static ContextLines among_spilled_rows(const disk_results::DiskResults& handle, const model::NodeContext& context);

  ContextLines(ContextLines&&) noexcept;
  ContextLines& operator=(ContextLines&&) noexcept;
  ~ContextLines();

  // How many results one call may take for its output to stay within a block of rows.
  std::size_t results_per_call() const;
  // The results in order (moved from), each with its neighbours. Without candidates, or when the
  // neighbours cannot be read, the results come back as they are.
  std::vector<model::ResultLine> expand(std::span<model::ResultLine> results);

 private:
  ContextLines(std::unique_ptr<Candidates> candidates, const model::NodeContext& context);

  std::unique_ptr<Candidates> candidates_;
  model::NodeContext context_;
};

}  // namespace qv::regex_analysis::executor
