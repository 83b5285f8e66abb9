#pragma once
// One catalogue entry as the program writes it: the constant name and description, and the
// input schema as JSON text, read once when the catalogue is first built.
#include <string_view>
#include <vector>

namespace qv::mcp::catalogue {

struct Entry {
  std::string_view name;
  std::string_view description;
  std::string_view schema_json;
};

// The entries of each group, in catalogue order.
std::vector<Entry> context_and_inspection_entries();
std::vector<Entry> search_and_run_entries();
std::vector<Entry> transformation_entries();
std::vector<Entry> node_editing_entries();
std::vector<Entry> chart_file_and_report_entries();

}  // namespace qv::mcp::catalogue
