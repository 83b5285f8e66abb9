/*
 * Builds page scripts that name elements, asks the page where such an element lies, and sends real
 * pointer clicks there. A script travels as text: it is spliced into a larger one for the wait and
 * again for the measurement, so it must be an expression without a return.
 */
#include "support/viewer_menu.h"

#include "support/x11_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::testing {

using json = nlohmann::json;

WindowPoint element_centre(AppProcess& app, const std::string& element) {
  app.wait_for("const e = " + element + "; return !!e && e.getBoundingClientRect().width > 0;", 10000);
  // The page's coordinates start below the window's menu bar.
  const json at = app.eval("const r = (" + element +
                           ").getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2),"
                           " Math.round(r.top + r.height / 2 + window.outerHeight - window.innerHeight)];");
  return {at[0].get<int>(), at[1].get<int>()};
}

void click_element(AppProcess& app, const std::string& element, unsigned button) {
  const WindowPoint at = element_centre(app, element);
  ASSERT_TRUE(click_in_window("Quorvane", at.x, at.y, button));
}

void choose_menu_entry(AppProcess& app, const std::string& element, const std::string& label) {
  click_element(app, element, 3);
  // The entry exists only once the menu has opened; the wait inside click_element covers that gap.
  click_element(app, element_by_text(".p-contextmenu-item-content", label));
}

std::string element_by_text(const std::string& selector, const std::string& text) {
  // Dumping as JSON quotes and escapes both strings, so quotes in a label cannot break the script.
  return "[...document.querySelectorAll(" + json(selector).dump() +
         ")].find((e) => e.textContent.trim() === " + json(text).dump() + ")";
}

}  // namespace qv::testing
