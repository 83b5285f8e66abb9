#pragma once
// The page and font settings of one report PDF, and colours read from hexadecimal text.
#include "base/result.h"
#include "reports/report_fonts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::json {
class Value;
}

namespace qv::regex_analysis::model {
struct NodeConfig;
}

namespace qv::reports {

struct PdfConfig {
  std::string page_size = "a4";
  uint8_t body_font_size = 11;
  uint8_t table_font_size = 9;
  uint8_t log_font_size = 8;  // result lines
  uint8_t margin_top_mm = 15;
  uint8_t margin_right_mm = 15;
  uint8_t margin_bottom_mm = 15;
  uint8_t margin_left_mm = 15;
  double line_spacing = 1.3;
  bool show_page_numbers = false;
  std::string header_text;
  FontFamilyKind font_family = FontFamilyKind::Sans;
  std::optional<std::string> custom_font_path;
};

// Every key optional; unknown keys ignored; a repeated key refused.
Result<PdfConfig> read_pdf_config(const json::Value& value);

// The page settings a report node holds replace those of `config`.
void apply_report_page_settings(PdfConfig& config, const regex_analysis::model::NodeConfig& report);

struct PageSizeMm {
  double width;
  double height;
};
// Compared exactly; any unknown name is A4.
PageSizeMm page_size_mm(std::string_view name);

struct CellColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const CellColor&) const = default;
  // "#f80", " #ff8800 " or "##ff8800"; anything else gives no colour.
  static std::optional<CellColor> from_hex(std::string_view text);
};

}  // namespace qv::reports
