/*
 * Registers pattern merging, pattern discovery and search suggestions as synchronous commands. The
 * two merging commands work from their arguments alone, while the other two name a node in a
 * registered session.
 */
#include "app/commands.h"
#include "regex_analysis/discovery/pattern_commands.h"
#include "regex_analysis/discovery/suggest_command.h"

namespace qv::app {

void register_discovery_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace regex_analysis::discovery;
  using regex_analysis::SessionRegistry;
  // The elements stay plain nlohmann::json, so their shape is left for the command to interpret.
  table.sync("ra_auto_merge_patterns", &ra_auto_merge_patterns, required<std::vector<nlohmann::json>>("patterns"));
  table.sync("ra_merge_patterns", &ra_merge_patterns, required<std::vector<nlohmann::json>>("patterns"));
  table.sync("ra_discover_patterns", &ra_discover_patterns, state<SessionRegistry>(), state<file_model::Session>(),
             required<std::string>("sessionId"), required<std::string>("nodeId"), optional<uint64_t>("maxLines"),
             optional<uint64_t>("minClusterSize"), optional<uint64_t>("maxClusters"));
  // `offset`, `limit` and `randomCount` must all be sent, unlike the optional limits of
  // ra_discover_patterns.
  table.sync("ra_suggest_searches", &ra_suggest_searches, state<SessionRegistry>(), required<std::string>("sessionId"),
             required<std::string>("nodeId"), required<uint64_t>("offset"), required<uint64_t>("limit"),
             required<uint64_t>("randomCount"), optional<uint32_t>("randomSeed"));
}

}  // namespace qv::app
