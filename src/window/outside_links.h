#pragma once
// Links that leave the application: addresses on the web and mail addresses, which the desktop's
// own browser or mail program opens. The web view itself only ever shows the application's pages.
#include "window/window_host.h"

#include <string>
#include <string_view>

namespace qv::window {

// An http, https or mailto address (scheme in any letter case).
bool is_outside_link(std::string_view uri);

// Hands `uri` to the desktop's default program for it; when there is none, says so in a message
// box that does not block the window.
void open_outside(WindowHost::Impl& host, const std::string& uri);

}  // namespace qv::window
