#pragma once
// The auto-saved copy of a generated report: a path pattern with tags, expanded and kept inside
// the report folder, the extension forced to the output format. Problems become warnings, never
// failures of the generation.
#include "regex_analysis/model/regex_tree.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::reports {

struct AutosaveOutcome {
  std::optional<std::string> saved_path;  // display form of the copy
  std::optional<std::string> warning;
};

AutosaveOutcome try_report_autosave(const regex_analysis::model::RegexTree& tree, const std::string& generated_node_id,
                                    const std::optional<std::string>& log_path,
                                    const std::optional<std::string>& base_dir,
                                    const std::filesystem::path& output_path);

// The text made safe as one file-name component.
std::string sanitize_path_component(std::string_view text);

}  // namespace qv::reports
