#pragma once
// The window host behind start-up's AppHost seam: the GTK window with the embedded web user
// interface, the command bridge to the dispatcher and the setup step.
#include "window/app_host.h"
#include "window/asset_table.h"
#include "window/setup_step.h"

#include <memory>

namespace qv::window {

// `hooks` carry the setup step's parts owned by later subsystems (spill sweep, report fonts,
// tool server); unset ones are skipped.
std::unique_ptr<AppHost> make_window_app_host(AssetTable assets, SetupHooks hooks);

}  // namespace qv::window
