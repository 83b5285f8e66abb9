#pragma once
// Writing the help pages the page rendered as a static site below a folder the user chose. A
// guarded writer: web-page file types only, only below that folder, each file of bounded size.
#include "base/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::json {
class Value;
}

namespace qv::reports {

// Longest `content` accepted per file, measured as sent (for Base64, the encoded length).
inline constexpr uint64_t kHelpExportFileCap = 104'857'600;

struct HelpHtmlExportFile {
  std::string relative_path;  // below the export folder, "/" between folders
  std::string content;        // the text itself, or its Base64 when `base64`
  bool base64 = false;
};
Result<HelpHtmlExportFile> read_help_export_file(const json::Value& value);

// Writes the files in order below the absolute `output_path`, creating folders as needed. The
// first failing file ends the export with its reason; files before it stay written, later ones
// are not tried, and each file is checked whole before any of its bytes are written.
Status write_help_html_export(const std::string& output_path, const std::vector<HelpHtmlExportFile>& files);

}  // namespace qv::reports
