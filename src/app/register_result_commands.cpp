#include "app/commands.h"
#include "regex_analysis/commands/result_commands.h"

namespace qv::app {

void register_result_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::commands;
  table.sync("ra_get_results", &ra_get_results, required<std::string>("sessionId"), required<std::string>("nodeId"),
             required<uint64_t>("offset"), required<uint64_t>("limit"), state<SessionRegistry>());
  table.sync("ra_get_result_count", &ra_get_result_count, required<std::string>("sessionId"),
             required<std::string>("nodeId"), state<SessionRegistry>());
  table.sync("ra_result_text_search", &ra_result_text_search, required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<std::string>("query"), optional<bool>("caseInsensitive"),
             state<SessionRegistry>());
}

}  // namespace qv::app
