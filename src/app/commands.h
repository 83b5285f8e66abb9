#pragma once
// Every command of the page, gathered from each subsystem's registration file.
#include "app/command_table.h"

namespace qv::app {

// Application shell: launch configuration, test mode, process exit, preferences, workspace trust.
void register_app_shell_commands(commands::CommandTable& table);

// Log file access: files, memory buffers, shell command capture, clipboard, file utilities.
void register_file_model_commands(commands::CommandTable& table);

// Pattern discovery and suggestion: discovered, merged and suggested search patterns.
void register_discovery_commands(commands::CommandTable& table);

// Analysis: trying patterns and replacement templates on sample text.
void register_regex_test_commands(commands::CommandTable& table);

// Analysis sessions: creating, copying, removing, saving and loading sessions, editing their trees,
// markers, user variables and regular-expression macros.
void register_session_commands(commands::CommandTable& table);

// Analysis runs: running a session's tree, its progress text and cancelling it.
void register_run_commands(commands::CommandTable& table);

// Analysis results: paging, counts, text search and table views of a node's rows.
void register_result_commands(commands::CommandTable& table);

// Analysis charts: chart nodes, their settings and their data.
void register_chart_commands(commands::CommandTable& table);

// Reports: report nodes and their settings, generation and finalisation of report files.
void register_report_commands(commands::CommandTable& table);

// Analysis transformations: a node's transformation list and the session's macros.
void register_transformation_commands(commands::CommandTable& table);
// register_mcp_commands.cpp: the tool server's start, stop, status, selection and history.
void register_mcp_commands(commands::CommandTable& table);

// The whole table, subsystem by subsystem.
commands::CommandTable all_commands();

}  // namespace qv::app
