#pragma once
// Real pointer input on page elements (XTest on the Xvfb display): a click at the middle of an
// element, and an entry of the context menu a right click there opens.
#include "support/window_harness.h"

#include <string>

namespace qv::testing {

// The window point at the middle of the element the script `element` names, once it is on screen,
// for click_in_window.
struct WindowPoint {
  int x = 0;
  int y = 0;
};
WindowPoint element_centre(AppProcess& app, const std::string& element);

// Clicks `button` (1 left, 3 right) at the middle of the element the script `element` names, once
// it is on screen; fails the test when the window cannot be found.
void click_element(AppProcess& app, const std::string& element, unsigned button = 1);

// Opens the context menu with a right click on `element` and clicks its entry `label`.
void choose_menu_entry(AppProcess& app, const std::string& element, const std::string& label);

// The script naming the first element of `selector` whose trimmed text is `text`.
std::string element_by_text(const std::string& selector, const std::string& text);

}  // namespace qv::testing
