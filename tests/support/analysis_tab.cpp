/*
 * Drives the page through scripts evaluated in the running app, using the test hook it exposes on
 * window. A test opens a log first, adds a search to the session it gets back, then runs that node
 * and takes screenshots. Values are put into scripts with json dump(), which yields quoted and
 * escaped JavaScript literals.
 */
#include "support/analysis_tab.h"

#include <cstdlib>
#include <fstream>

namespace qv::testing {

using json = nlohmann::json;

std::string open_log_tab(AppProcess& app, const std::string& path) {
  // The script below uses the hook at once, so it has to exist first.
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  const std::string session = app.eval(
                                     "const store = window.__quorvaneTest__.fileSession;"
                                     "await store.addWorkspaceRow(" +
                                     json(path).dump() +
                                     ");"
                                     "const entry = store.workspaceFiles.value.at(-1);"
                                     "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', "
                                     "entry.workspaceId);"
                                     "return entry.sessionId;")
                                  .get<std::string>();
  // Selecting the tab does not mean it is drawn; this holds until the first row has text.
  app.wait_for("return !!document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text;", 20000);
  return session;
}

std::string add_table_search(AppProcess& app, const std::string& session, const std::string& pattern,
                             const json& table) {
  // Shared by both calls, so the update repeats the pattern the node was added with.
  const std::string common = "sessionId: " + json(session).dump() + ", pattern: " + json(pattern).dump();
  // Adding takes no view settings, so a second call switches the new node to table view. Its id is
  // returned only after that call has finished.
  return app
      .eval(
          "const t = window.__quorvaneTest__;"
          "const id = await t.invoke('ra_add_node', { " +
          common +
          ", parentId: 'root', replacement: '', searchType: 'pcre2' });"
          "await t.invoke('ra_update_node', { " +
          common +
          ", nodeId: id, extraPatterns: null, extraReplacements: null, replacement: '', searchType: 'pcre2',"
          "  resultView: 'table', tableConfig: " +
          table.dump() +
          ", summary: 'table' });"
          "return id;")
      .get<std::string>();
}

void invoke_control(AppProcess& app, const std::string& id, const json& value) {
  app.eval("await window.__quorvaneTest__.controls.invoke(" + json(id).dump() + ", " + value.dump() +
           "); return true;");
}

void run_table_node(AppProcess& app, const std::string& node) {
  // runSelected acts on the current selection, so the node must be selected first.
  invoke_control(app, "analysis.selectNode", node);
  invoke_control(app, "analysis.runSelected");
  app.wait_for("return document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.length > 0;", 30000);
  // The run dialog lingers a moment; its modal mask would dim what is shown.
  app.wait_for("return !document.querySelector('.p-dialog-mask');", 10000);
}

Image screenshot_of(AppProcess& app, const std::string& selector, const std::string& name) {
  const json shot = app.tool_json("screenshot", {{"selector", selector}});
  if (const char* dir = std::getenv("QV_SCREENSHOT_DIR")) {
    // One counter serves all calls in the process, so repeated names don't overwrite each other
    // within a run.
    static int n = 0;
    const std::vector<unsigned char> bytes = decode_base64(shot["png"].get<std::string>());
    std::ofstream(std::string(dir) + "/" + name + "-" + std::to_string(++n) + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return decode_png(shot["png"].get<std::string>());
}

}  // namespace qv::testing
