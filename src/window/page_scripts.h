#pragma once
// The host's own scripts, injected into the top frame before the page's scripts. They give the
// page's bundle the internals it builds `invoke`, `listen` and the dialogs on:
//
//   window.__QV_INTERNALS__.invoke(name, args) -> Promise
//     `name` is a program command ("get_launch_config") or a host facility operation
//     ("dialog.open", "fs.read_text_file", "window.inner_size", "app.version", ...). Resolves with
//     the JSON result; rejects with the error text (a string).
//   window.__QV_INTERNALS__.listen(event, handler) -> Promise<unlisten function>
//     `handler` receives {event, id, payload}.
//   window.__QV_INTERNALS__.emit(event, payload) -> Promise
//   window.__QV_INTERNALS__.windowLabel == "main"
//
// `alert` becomes a native message box that does not block and `confirm` a native confirmation
// answering a Promise<boolean>. In test mode page errors and console errors are collected in
// window.__QV_INTERNALS__.pageErrors.
#include <string>
#include <vector>

namespace qv::window {

struct PageScript {
  std::string name;
  std::string source;
};

std::vector<PageScript> page_scripts(bool test_mode);

// "'sha256-<base64>'" of each script, for the policy's script-src of served HTML pages.
std::vector<std::string> page_script_digests(const std::vector<PageScript>& scripts);

// The name of the script message handler the page posts to.
inline constexpr const char* kMessageHandler = "qv";

}  // namespace qv::window
