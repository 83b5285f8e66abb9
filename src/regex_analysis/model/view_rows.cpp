#include "regex_analysis/model/view_rows.h"

#include "regex_analysis/model/result_line_json.h"
#include "regex_analysis/model/spill_files.h"
#include "regex_analysis/model/table_view_order.h"

#include <algorithm>

namespace qv::regex_analysis::model {
namespace {

// Parses each row text read from a spill file and hands the row on.
disk_results::RowTextSink parsing_sink(const RowVisitor& visit) {
  return [&visit](uint64_t number, std::string_view text) -> Status {
    auto row = parse_result_line(text);
    if (!row) return errorf("JSON parse (row {}): {}", number, row.error());
    visit(*row);
    return success();
  };
}

}  // namespace

ViewRows::ViewRows(const RegexNode& node)
    : node_(node),
      memory_order_(node.disk_results ? nullptr : table_view_order(node)),
      spilled_order_(node.disk_results && node.disk_results->view_order ? &*node.disk_results->view_order : nullptr) {}

size_t ViewRows::size() const {
  if (memory_order_) return memory_order_->size();
  return spilled_order_ ? spilled_order_->size() : node_.disk_results->row_count;
}

size_t ViewRows::spilled_row_number(size_t position) const {
  return spilled_order_ ? (*spilled_order_)[position] : position;
}

Status ViewRows::visit_spilled(const std::vector<size_t>& row_numbers, const RowVisitor& visit) const {
  const disk_results::DiskResults& handle = *node_.disk_results;
  return disk_results::read_row_texts(handle.jsonl_path, handle.index_path, row_numbers, parsing_sink(visit));
}

Status ViewRows::for_each_at(const std::vector<size_t>& positions, const RowVisitor& visit) const {
  const size_t shown = size();
  if (memory_order_) {
    for (const size_t position : positions) {
      if (position < shown && (*memory_order_)[position] < node_.results.size()) {
        visit(node_.results[(*memory_order_)[position]]);
      }
    }
    return success();
  }
  std::vector<size_t> page;
  for (size_t start = 0; start < positions.size(); start += kPageRows) {
    page.clear();
    const size_t end = std::min(positions.size(), start + kPageRows);
    for (size_t k = start; k < end; ++k) {
      if (positions[k] < shown) page.push_back(spilled_row_number(positions[k]));
    }
    QV_TRY_STATUS(visit_spilled(page, visit));
  }
  return success();
}

Status ViewRows::for_each(const RowVisitor& visit) const {
  if (memory_order_) {
    for (const size_t index : *memory_order_) {
      if (index < node_.results.size()) visit(node_.results[index]);
    }
    return success();
  }
  if (!spilled_order_) return for_each_stored(visit);
  std::vector<size_t> page;
  for (size_t start = 0; start < spilled_order_->size(); start += kPageRows) {
    const auto first = spilled_order_->begin() + static_cast<std::ptrdiff_t>(start);
    page.assign(first, first + static_cast<std::ptrdiff_t>(std::min(kPageRows, spilled_order_->size() - start)));
    QV_TRY_STATUS(visit_spilled(page, visit));
  }
  return success();
}

Status ViewRows::for_each_stored(const RowVisitor& visit, const std::function<bool()>& more) const {
  if (memory_order_) {
    for (const ResultLine& row : node_.results) {
      if (more && !more()) break;
      visit(row);
    }
    return success();
  }
  // The rows file is read straight through; a read that is not wanted further ends at once.
  static constexpr std::string_view kEnough = "enough rows";
  const disk_results::RowTextSink sink = parsing_sink(visit);
  Status read = disk_results::read_all_row_texts(node_.disk_results->jsonl_path,
                                                 [&](uint64_t number, std::string_view text) -> Status {
                                                   if (more && !more()) return error(std::string(kEnough));
                                                   return sink(number, text);
                                                 });
  if (!read.ok() && read.error() == kEnough) return success();
  return read;
}

ExpandedColumns expand_table_columns(const std::vector<TableColumnSpec>& columns, const ViewRows& rows) {
  ColumnExpander expander(columns);
  if (expander.wants_rows()) {
    // A row that cannot be read narrows nothing further: the columns found so far are shown.
    (void)rows.for_each_stored([&](const ResultLine& row) { expander.add(row); },
                               [&] { return expander.wants_rows(); });
  }
  return expander.finish();
}

}  // namespace qv::regex_analysis::model
