#pragma once
// Steps the analysis-tab end-to-end tests share: a log opened in its own tab, a search node in
// table view, and screenshots of an element (kept in $QV_SCREENSHOT_DIR when it is set).
#include "support/screenshot_image.h"
#include "support/window_harness.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qv::testing {

// Opens the log at `path` as a workspace row, shows its tab and waits for the first painted line;
// the tab's analysis session id.
std::string open_log_tab(AppProcess& app, const std::string& path);

// Adds a search under the root with `pattern` (as the page writes it, unescaped) in table view
// with `table` as its table configuration; the node's id.
std::string add_table_search(AppProcess& app, const std::string& session, const std::string& pattern,
                             const nlohmann::json& table);

// Runs the tab's test control `id` with `value`.
void invoke_control(AppProcess& app, const std::string& id, const nlohmann::json& value = nullptr);

// Selects `node`, runs it and waits until its table is painted and the run dialog has gone.
void run_table_node(AppProcess& app, const std::string& node);

// The element `selector` as an image; saved as <name>-<n>.png in $QV_SCREENSHOT_DIR when set.
Image screenshot_of(AppProcess& app, const std::string& selector, const std::string& name);

}  // namespace qv::testing
