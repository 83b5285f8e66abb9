/*
 * Registers the commands that try a regular expression on text sent by the page. They declare no
 * states, so they depend on neither a session nor an open file, and they answer synchronously.
 */
#include "app/commands.h"
#include "regex_analysis/commands/regex_test_commands.h"

namespace qv::app {

void register_regex_test_commands(commands::CommandTable& table) {
  using namespace commands;
  namespace ra = regex_analysis::commands;
  table.sync("ra_get_capture_names", &ra::ra_get_capture_names, required<std::string>("pattern"));
  table.sync("ra_test_replacement", &ra::ra_test_replacement, required<std::string>("pattern"),
             required<std::string>("replacement"), required<std::string>("text"));
  // Takes the lines as an array of strings, where ra_test_regex takes one text.
  table.sync("ra_match_line_indices", &ra::ra_match_line_indices, required<std::string>("pattern"),
             required<std::vector<std::string>>("lines"));
  table.sync("ra_test_regex", &ra::ra_test_regex, required<std::string>("pattern"), required<std::string>("text"));
}

}  // namespace qv::app
