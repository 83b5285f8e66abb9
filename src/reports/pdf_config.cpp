/*
 * Turns a JSON record, a report node's page settings, page size names and hexadecimal colours into
 * the values that PDF layout works with. Settings build up in layers: read_pdf_config overwrites
 * the struct's defaults with the record's values, and apply_report_page_settings can then replace
 * some of them with a node's own. The page size stays text until page_size_mm turns it into
 * millimetres, so a misspelt name is not a reading error but ends as A4. Colours take a separate
 * path that answers no colour instead of an error.
 */
#include "reports/pdf_config.h"

#include "json/read.h"
#include "regex_analysis/model/regex_node.h"
#include "text/unicode.h"

namespace qv::reports {

namespace {

Result<FontFamilyKind> read_font_family(const json::Value& value) {
  // The index follows the order of this list, so 1 is "mono"; reordering the list without changing
  // the comparison below would swap the families.
  QV_TRY_ASSIGN(const size_t index, json::read_variant(value, {"sans", "mono"}));
  return index == 1 ? FontFamilyKind::Mono : FontFamilyKind::Sans;
}

// An explicit null gives an empty optional instead of an error; any other value has to pass
// read_string.
Result<std::optional<std::string>> read_optional_text(const json::Value& value) {
  if (value.is_null()) return std::optional<std::string>();
  QV_TRY_ASSIGN(std::string text, json::read_string(value));
  return std::optional<std::string>(std::move(text));
}

// Answers -1 for anything but a hexadecimal digit, which from_hex tests for; 'f' gives 5 + 10 =
// 15.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first value that fails to read ends the function with its error, so a half-filled config is
// never returned. A new setting needs its key both in the list and in a read below.
Result<PdfConfig> read_pdf_config(const json::Value& value) {
  QV_TRY_ASSIGN(const json::RecordReader record,
                json::RecordReader::open(value, "PdfConfig",
                                         {"pageSize", "bodyFontSize", "tableFontSize", "logFontSize", "marginTopMm",
                                          "marginRightMm", "marginBottomMm", "marginLeftMm", "lineSpacing",
                                          "showPageNumbers", "headerText", "fontFamily", "customFontPath"}));
  PdfConfig config;
  QV_TRY_STATUS(record.optional("pageSize", config.page_size, json::read_string));
  QV_TRY_STATUS(record.optional("bodyFontSize", config.body_font_size, json::read_u8));
  QV_TRY_STATUS(record.optional("tableFontSize", config.table_font_size, json::read_u8));
  QV_TRY_STATUS(record.optional("logFontSize", config.log_font_size, json::read_u8));
  QV_TRY_STATUS(record.optional("marginTopMm", config.margin_top_mm, json::read_u8));
  QV_TRY_STATUS(record.optional("marginRightMm", config.margin_right_mm, json::read_u8));
  QV_TRY_STATUS(record.optional("marginBottomMm", config.margin_bottom_mm, json::read_u8));
  QV_TRY_STATUS(record.optional("marginLeftMm", config.margin_left_mm, json::read_u8));
  QV_TRY_STATUS(record.optional("lineSpacing", config.line_spacing, json::read_number));
  QV_TRY_STATUS(record.optional("showPageNumbers", config.show_page_numbers, json::read_bool));
  QV_TRY_STATUS(record.optional("headerText", config.header_text, json::read_string));
  QV_TRY_STATUS(record.optional("fontFamily", config.font_family, read_font_family));
  QV_TRY_STATUS(record.optional("customFontPath", config.custom_font_path, read_optional_text));
  return config;
}

// Only fields the node has set are copied, so this must run after the config is read. Font
// settings, header text and page numbers are left as they were.
void apply_report_page_settings(PdfConfig& config, const regex_analysis::model::NodeConfig& report) {
  if (report.pdf_page_size) config.page_size = *report.pdf_page_size;
  if (report.pdf_margin_top_mm) config.margin_top_mm = *report.pdf_margin_top_mm;
  if (report.pdf_margin_right_mm) config.margin_right_mm = *report.pdf_margin_right_mm;
  if (report.pdf_margin_bottom_mm) config.margin_bottom_mm = *report.pdf_margin_bottom_mm;
  if (report.pdf_margin_left_mm) config.margin_left_mm = *report.pdf_margin_left_mm;
  if (report.pdf_line_spacing) config.line_spacing = *report.pdf_line_spacing;
}

// The US sizes are exact inches (8.5 × 11 and 8.5 × 14), so their pages are 612 × 792 and
// 612 × 1008 points as printers expect, not the millimetres rounded.
PageSizeMm page_size_mm(std::string_view name) {
  if (name == "letter") return {215.9, 279.4};
  if (name == "legal") return {215.9, 355.6};
  if (name == "a4-landscape") return {297, 210};
  if (name == "letter-landscape") return {279.4, 215.9};
  if (name == "legal-landscape") return {355.6, 215.9};
  // "a4" has no line of its own and lands here together with the unknown names.
  return {210, 297};
}

std::optional<CellColor> CellColor::from_hex(std::string_view text) {
  std::string_view digits = text::trim_unicode(text);
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  int values[6];
  // This check also bounds the loop: at most six digits are stored in `values`.
  if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
  for (size_t i = 0; i < digits.size(); ++i) {
    values[i] = hex_digit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  // A short digit stands for itself doubled, and 17 is 16 + 1: "f80" gives 255, 136, 0, the same
  // as "ff8800".
  if (digits.size() == 3) {
    return CellColor{static_cast<uint8_t>(values[0] * 17), static_cast<uint8_t>(values[1] * 17),
                     static_cast<uint8_t>(values[2] * 17)};
  }
  return CellColor{static_cast<uint8_t>(values[0] * 16 + values[1]), static_cast<uint8_t>(values[2] * 16 + values[3]),
                   static_cast<uint8_t>(values[4] * 16 + values[5])};
}

}  // namespace qv::reports
