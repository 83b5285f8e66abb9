#include "reports/results_export.h"

#include "base/mapped.h"
#include "file_model/write_path.h"
#include "json/read.h"
#include "json/write.h"
#include "regex_analysis/model/result_line_direct.h"
#include "regex_analysis/model/table_cells.h"
#include "regex_analysis/model/view_rows.h"
#include "reports/decorated_line.h"
#include "reports/report_generation.h"
#include "reports/report_page.h"
#include "reports/table_html.h"
#include "reports/table_plain.h"
#include "reports/text_sink.h"
#include "reports/viewer_line_html.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <functional>

namespace qv::reports {

using regex_analysis::model::CellReference;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ResultLine;
using regex_analysis::model::RowVisitor;
using regex_analysis::model::StoredRowView;
using regex_analysis::model::TableColumnSpec;
using regex_analysis::model::ViewRows;

namespace {

// Visits the rows of the selection in selection order, wherever the node keeps them, one page of a
// spilled node at a time: nothing is copied before it is formatted.
class Selection {
 public:
  // Once the first rows show how much text a row makes, room for the whole selection is reserved
  // in each of `growing`: room never written costs no memory, while growing by doubling would
  // hold the text twice while it is copied. A selection written to a file grows nothing.
  Selection(const RegexNode& node, std::vector<uint64_t> row_indexes, std::initializer_list<GrowingSink*> growing = {})
      : rows_(node), positions_(std::move(row_indexes)), growing_(growing) {}

  // Every row formatted by `format` into `out`: in parallel runs over the whole view, one row at a
  // time over chosen positions.
  Status format_each(const regex_analysis::model::RowFormatter& format,
                     const regex_analysis::model::StoredRowFormatter& stored, TextSink& out) const {
    if (!positions_.empty()) {
      std::string text;
      return for_each([&](const ResultLine& row) {
        text.clear();
        format(row, text);
        out << text;
      });
    }
    size_t seen = 0;
    const Status read = rows_.format_each(
        format,
        [&](std::string_view text, size_t rows) {
          out << text;
          const bool sampled = seen < kSampleRows && seen + rows >= kSampleRows;
          seen += rows;
          if (sampled) {
            for (GrowingSink* grown : growing_) reserve_for_rows(*grown, seen, rows_.size());
          }
        },
        stored);
    return rows_.named_failure(read);
  }

  Status for_each(const RowVisitor& visit) const {
    const size_t total = positions_.empty() ? rows_.size() : positions_.size();
    size_t seen = 0;
    const RowVisitor counted = [&](const ResultLine& row) {
      visit(row);
      if (++seen != kSampleRows) return;
      for (GrowingSink* out : growing_) reserve_for_rows(*out, seen, total);
    };
    return rows_.named_failure(positions_.empty() ? rows_.for_each(counted) : rows_.for_each_at(positions_, counted));
  }

 private:
  static constexpr size_t kSampleRows = 1024;

  static void reserve_for_rows(GrowingSink& out, size_t seen, size_t total) {
    const double per_row = static_cast<double>(out.size()) / static_cast<double>(seen);
    try {
      out.reserve(static_cast<size_t>(per_row * static_cast<double>(total) * 1.25) + out.size());
    } catch (const std::exception&) {
      // Room the system will not give: the text grows as it needs.
    }
  }

  ViewRows rows_;
  std::vector<uint64_t> positions_;
  std::vector<GrowingSink*> growing_;
};

std::string_view line_text(const ResultLine& row) {
  return row.display_text().empty() ? row.original_text() : row.display_text();
}

void write_line_html(const ResultLine& row, TextSink& out) {
  for (const LineSegment& segment : decorated_segments(line_text(row), row.decorations())) {
    std::vector<std::string> style;
    if (segment.decoration) {
      if (const auto fg = allowed_colour(segment.decoration->fg_color)) style.push_back(fmt::format("color:{}", *fg));
      if (const auto bg = allowed_colour(segment.decoration->bg_color)) {
        style.push_back(fmt::format("background-color:{}", *bg));
      }
      if (segment.decoration->underline) style.emplace_back("text-decoration:underline");
    }
    const std::string attribute = style.empty() ? std::string() : fmt::format(R"( style="{}")", fmt::join(style, ";"));
    out << fmt::format("<span{}>{}</span>", attribute, escape_html(segment.text));
  }
}

TableColumnSpec table_column(const ExportColumnSpec& spec) {
  TableColumnSpec column;
  column.capture_ref = spec.capture_ref;
  return column;
}

// The columns' references, read once for all rows.
std::vector<CellReference> cell_references(const std::vector<ExportColumnSpec>& columns) {
  return mapped(columns, [](const ExportColumnSpec& column) { return CellReference(column.capture_ref); });
}

// Writes the separator before every piece but the first.
class Separated {
 public:
  explicit Separated(TextSink& out, std::string_view separator) : out_(out), separator_(separator) {}
  TextSink& next() {
    if (!first_) out_ << separator_;
    first_ = false;
    return out_;
  }

 private:
  TextSink& out_;
  std::string_view separator_;
  bool first_ = true;
};

Status write_joined_lines(const Selection& selection, TextSink& plain) {
  Separated lines(plain, "\n");
  return selection.for_each([&](const ResultLine& row) { lines.next() << line_text(row); });
}

// The `<table>` element of "table_html" and, when `plain` is given, its plain form.
Status write_html_table(const Selection& selection, const std::vector<ExportColumnSpec>& columns, TextSink& html,
                        TextSink* plain) {
  html << R"(<table border="1" style="border-collapse:collapse"><thead><tr>)";
  for (const auto& column : columns) {
    html << fmt::format(R"(<th style="text-align:left;border:1px solid #ccc;padding:4px;">{}</th>)",
                        escape_html(column.header));
  }
  html << "</tr></thead><tbody>";
  StringSink ignored;
  Separated lines(plain ? *plain : ignored, "\n");
  const std::vector<TableColumnSpec> styled = mapped(columns, table_column);
  const std::vector<CellReference> cells = cell_references(columns);
  std::vector<std::string_view> values;
  QV_TRY_STATUS(selection.for_each([&](const ResultLine& row) {
    values.clear();
    html << "<tr>";
    for (size_t c = 0; c < columns.size(); ++c) {
      std::vector<std::string> style{"border:1px solid #ccc;padding:4px;"};
      if (const auto* capture = cell_capture_style(row, styled[c])) {
        if (const auto fg = allowed_colour(capture->fg_color)) style.push_back(fmt::format("color:{}", *fg));
        if (const auto bg = allowed_colour(capture->bg_color)) style.push_back(fmt::format("background-color:{}", *bg));
      }
      values.push_back(cells[c].value_of(row));
      html << fmt::format(R"(<td style="{}">{}</td>)", fmt::join(style, ";"), escape_html(values.back()));
    }
    html << "</tr>";
    if (plain) lines.next() << fmt::format("{}", fmt::join(values, " | "));
  }));
  html << "</tbody></table>";
  return success();
}

// The pages are written in reading order into one text each, so no page is copied to be wrapped.
Status table_html(const RegexNode& node, const std::vector<ExportColumnSpec>& columns,
                  const std::vector<uint64_t>& row_indexes, GrowingSink& plain, GrowingSink& html) {
  html << html_doc_start("Table");
  QV_TRY_STATUS(write_html_table(Selection(node, row_indexes, {&html, &plain}), columns, html, &plain));
  html << kHtmlDocEnd;
  return success();
}

Status lines_html(const RegexNode& node, const std::vector<uint64_t>& row_indexes, GrowingSink& plain,
                  GrowingSink& html) {
  html << html_doc_start("Results") << R"(<pre style="font-family:monospace;white-space:pre-wrap;">)";
  Separated lines(plain, "\n");
  Separated html_lines(html, "\n");
  QV_TRY_STATUS(Selection(node, row_indexes, {&plain, &html}).for_each([&](const ResultLine& row) {
    lines.next() << line_text(row);
    write_line_html(row, html_lines.next());
  }));
  html << "</pre>" << kHtmlDocEnd;
  return success();
}

// A row's CSV line, after the line feed that ends the line before.
template <typename Row>
void append_csv_line(const Row& row, const std::vector<CellReference>& cells, std::string& line) {
  line += '\n';
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line += ',';
    append_csv_field(line, cells[c].value_of(row));
  }
}

// A line of text per row, formatted in parallel runs of rows straight into each run's text, the
// columns read once for every row, spilled rows read in place.
Status write_csv(const Selection& selection, const std::vector<ExportColumnSpec>& columns, TextSink& out) {
  const std::vector<CellReference> cells = cell_references(columns);
  std::string header;
  for (const ExportColumnSpec& column : columns) {
    if (&column != &columns.front()) header += ',';
    append_csv_field(header, column.header);
  }
  out << header;
  return selection.format_each(
      [&cells](const ResultLine& row, std::string& line) { append_csv_line(row, cells, line); },
      [&cells](std::string_view stored, std::string& line) {
        thread_local StoredRowView row;
        if (!row.read(stored)) return false;
        append_csv_line(row, cells, line);
        return true;
      },
      out);
}

// Measured in a first pass over the rows, written in a second.
Status table_plain(const RegexNode& node, const std::vector<ExportColumnSpec>& columns,
                   const std::vector<uint64_t>& row_indexes, GrowingSink& plain) {
  const std::vector<CellReference> cells = cell_references(columns);
  const auto cells_of = [&](const ResultLine& row) {
    return mapped(cells, [&](const CellReference& cell) { return std::string(cell.value_of(row)); });
  };
  FixedWidthTable table(mapped(columns, &ExportColumnSpec::header));
  QV_TRY_STATUS(Selection(node, row_indexes).for_each([&](const ResultLine& row) { table.measure(cells_of(row)); }));
  plain << table.head();
  if (!columns.empty()) {
    std::string line;
    QV_TRY_STATUS(Selection(node, row_indexes, {&plain}).for_each([&](const ResultLine& row) {
      line.clear();
      table.append_row(line, cells_of(row));
      plain << line;
    }));
  }
  return success();
}

bool in_sub_row_mode(const RegexNode& node) { return node.table_config && node.table_config->sub_row_mode; }

// The saved page of "Save as HTML" of a table: the table alone, in a page of its own title.
Status write_saved_table_html(const RegexNode& node, const std::vector<ExportColumnSpec>& columns, TextSink& out) {
  out << html_doc_start("Table Results");
  if (in_sub_row_mode(node)) {
    QV_TRY_STATUS(
        write_table_sub_rows_html_styled(node, node.table_config->columns, std::nullopt, out, TableBlock::bare));
  } else {
    QV_TRY_STATUS(write_html_table(Selection(node, {}), columns, out, nullptr));
  }
  out << kHtmlDocEnd;
  return success();
}

// The saved page of "Save as HTML" of text results: every row as the text viewer writes it.
Status write_saved_text_html(const RegexNode& node, TextSink& out) {
  out << html_doc_start("Text Results") << R"(<pre style="font-family: monospace; white-space: pre-wrap;">)";
  Separated lines(out, "\n");
  QV_TRY_STATUS(
      Selection(node, {}).for_each([&](const ResultLine& row) { write_viewer_line_spans(row, lines.next()); }));
  out << "</pre>" << kHtmlDocEnd;
  return success();
}

// Text as the page would have written it: the page is sent every text as JSON, where bytes that
// are not UTF-8 become U+FFFD. Every piece written is whole characters.
class PageTextSink final : public TextSink {
 public:
  explicit PageTextSink(TextSink& out) : out_(out) {}
  void append(std::string_view text) override {
    if (text::is_valid_utf8(text)) {
      out_ << text;
    } else {
      out_ << text::lossy_utf8(text);
    }
  }

 private:
  TextSink& out_;
};

// The export of `format`: its text into `plain` and, for the HTML formats, its page into `html`.
Status write_export(const RegexNode& node, const std::string& format, const std::vector<ExportColumnSpec>& columns,
                    const std::vector<uint64_t>& row_indexes, GrowingSink& plain, GrowingSink& html) {
  if (format == "plain") return write_joined_lines(Selection(node, row_indexes, {&plain}), plain);
  if (format == "html") return lines_html(node, row_indexes, plain, html);
  if (format == "table_csv") return write_csv(Selection(node, row_indexes, {&plain}), columns, plain);
  if (format == "table_html") {
    if (!in_sub_row_mode(node)) return table_html(node, columns, row_indexes, plain, html);
    html << html_doc_start("Table");
    QV_TRY_STATUS(write_table_sub_rows_html_styled(node, node.table_config->columns, std::nullopt, html));
    html << kHtmlDocEnd;
    QV_TRY_ASSIGN(const std::string sub_rows, render_table_sub_rows_plain(node, *node.table_config));
    plain << sub_rows;
    return success();
  }
  if (format == "table_plain") return table_plain(node, columns, row_indexes, plain);
  return errorf("Unknown export format: {}", format);
}

// A JSON string literal written as its text arrives, after the answer's text before it: the text
// is never held both raw and quoted. The pieces of an export are whole characters, and each ends
// or starts beside an ASCII byte, so checking each as UTF-8 alone replaces the bytes the check of
// the whole text would.
class JsonLiteralSink final : public GrowingSink {
 public:
  explicit JsonLiteralSink(std::string_view before) : text_(before) { text_ += '"'; }
  void append(std::string_view text) override { json::append_escaped(text_, text); }
  size_t size() const override { return text_.size(); }
  void reserve(size_t bytes) override { text_.reserve(bytes); }
  // The literal closed, then `after`.
  std::string take(std::string_view after) && {
    text_.reserve(text_.size() + 1 + after.size());
    text_ += '"';
    text_ += after;
    return std::move(text_);
  }

 private:
  std::string text_;
};

// A copy of the node taken under the registry's lock: the export reads it with the lock released,
// its rows shared with the session.
Result<RegexNode> copy_session_node(regex_analysis::SessionRegistry& sessions, const std::string& session_id,
                                    const std::string& node_id) {
  return regex_analysis::with_session(sessions, session_id, [&](auto& entry) -> Result<RegexNode> {
    QV_TRY_ASSIGN(const RegexNode* node, regex_analysis::require_node(entry.tree, node_id));
    return *node;
  });
}

}  // namespace

Result<ExportColumnSpec> read_export_column(const json::Value& value) {
  QV_TRY_ASSIGN(const json::RecordReader record,
                json::RecordReader::open(value, "ExportColumnSpec", {"captureRef", "header"}));
  ExportColumnSpec spec;
  QV_TRY_STATUS(record.required("captureRef", spec.capture_ref, json::read_string));
  QV_TRY_STATUS(record.required("header", spec.header, json::read_string));
  return spec;
}

Result<ExportResult> export_results(const RegexNode& node, const std::string& format,
                                    const std::vector<ExportColumnSpec>& columns,
                                    const std::vector<uint64_t>& row_indexes) {
  StringSink plain;
  StringSink html;
  QV_TRY_STATUS(write_export(node, format, columns, row_indexes, plain, html));
  return ExportResult{std::move(plain).take(), std::move(html).take()};
}

Status save_results(const RegexNode& node, const std::string& format, const std::vector<ExportColumnSpec>& columns,
                    const std::filesystem::path& path) {
  std::function<Status(TextSink&)> write;
  if (format == "table_csv") {
    write = [&](TextSink& out) { return write_csv(Selection(node, {}), columns, out); };
  } else if (format == "table_html") {
    write = [&](TextSink& out) { return write_saved_table_html(node, columns, out); };
  } else if (format == "text_html") {
    write = [&](TextSink& out) { return write_saved_text_html(node, out); };
  } else {
    return errorf("Unknown save format: {}", format);
  }
  const Status written = write_report_file_streamed(path, [&](TextSink& file) {
    PageTextSink page_text(file);
    return write(page_text);
  });
  if (!written.ok()) return errorf("Failed to save results: {}", written.error());
  return success();
}

Result<json::Serialized> ra_export_results(regex_analysis::SessionRegistry& sessions, const std::string& session_id,
                                           const std::string& node_id, const std::string& format,
                                           const std::vector<ExportColumnSpec>& columns,
                                           const std::vector<uint64_t>& row_indexes) {
  QV_TRY_ASSIGN(const RegexNode node, copy_session_node(sessions, session_id, node_id));
  // The answer is written as the text is made, the page after it: a text of tens of megabytes is
  // held once, already as the answer's JSON.
  JsonLiteralSink plain(R"({"plain":)");
  JsonLiteralSink html("");
  QV_TRY_STATUS(write_export(node, format, columns, row_indexes, plain, html));
  const std::string page = std::move(html).take("");
  std::string answer = std::move(plain).take(R"(,"html":)");
  answer.reserve(answer.size() + page.size() + 1);
  answer += page;
  answer += '}';
  return json::Serialized{std::move(answer)};
}

Status ra_save_results(regex_analysis::SessionRegistry& sessions, const prefs::PrefsProvider& preferences,
                       const std::string& session_id, const std::string& node_id, const std::string& format,
                       const std::vector<ExportColumnSpec>& columns, const std::string& path) {
  QV_TRY_ASSIGN(const RegexNode node, copy_session_node(sessions, session_id, node_id));
  QV_TRY_ASSIGN(const std::filesystem::path target, file_commands::validate_writable_path(path, preferences));
  return save_results(node, format, columns, target);
}

}  // namespace qv::reports
