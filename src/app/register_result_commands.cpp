#include "app/commands.h"
#include "regex_analysis/commands/result_commands.h"
#include "regex_analysis/commands/table_view_commands.h"
#include "regex_analysis/model/record_json.h"

namespace qv::app {

void register_result_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  using regex_analysis::SessionRegistry;
  // Paging, counting and searching a node's rows can sort or scan a million of them (the first
  // read after a view state changes sorts them; a sort stored for spilled rows rewrites their
  // files): they run on the async runtime so that the window keeps painting meanwhile.
  table.async("ra_get_results", &ra_get_results, required<std::string>("sessionId"), required<std::string>("nodeId"),
              required<uint64_t>("offset"), required<uint64_t>("limit"), state<SessionRegistry>());
  table.async("ra_get_result_count", &ra_get_result_count, required<std::string>("sessionId"),
              required<std::string>("nodeId"), state<SessionRegistry>());
  table.async("ra_result_text_search", &ra_result_text_search, required<std::string>("sessionId"),
              required<std::string>("nodeId"), required<std::string>("query"), optional<bool>("caseInsensitive"),
              state<SessionRegistry>());
  table.async("ra_table_view_text_search", &ra_table_view_text_search, required<std::string>("sessionId"),
              required<std::string>("nodeId"), required<std::string>("query"), optional<bool>("caseInsensitive"),
              state<SessionRegistry>());
  table.async("ra_get_table_column_distinct_values", &ra_get_table_column_distinct_values,
              required<std::string>("sessionId"), required<std::string>("nodeId"),
              required<std::string>("columnHeader"), state<SessionRegistry>());
  table.async("ra_find_range_column_max_n", &ra_find_range_column_max_n, required<std::string>("sessionId"),
              required<std::string>("nodeId"), required<std::string>("prefix"),
              required<std::vector<std::string>>("suffixes"), required<uint64_t>("maxStated"),
              state<SessionRegistry>());
  table.sync("ra_set_table_column_widths", &ra_set_table_column_widths, required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<std::vector<double>>("widths"), state<SessionRegistry>());
  table.async("ra_update_table_view_state", &ra_update_table_view_state, required<std::string>("sessionId"),
              required<std::string>("nodeId"),
              required("viewState", &regex_analysis::model::read_as<regex_analysis::model::TableViewState>),
              state<SessionRegistry>());
}

}  // namespace qv::app
