#pragma once
// The application menu as data: submenus of items that are either the program's own (an id whose
// choice is reported to the menu handler), a platform standard item, or a separator.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::window {

enum class StandardItem { quit, undo, redo, cut, copy, paste, select_all, minimize, maximize, close_window };

struct MenuItem {
  std::string id;  // empty for standard items and separators
  std::string text;
  bool enabled = true;
  std::string accelerator;  // "CmdOrCtrl+," style; empty for none
  std::optional<StandardItem> standard;
  bool separator = false;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

using MenuBar = std::vector<Submenu>;

// The program's menu: the application's submenu (About, Preferences…, Quit), Edit and Window.
// Standard items carry no accelerator: the page needs Ctrl+C/V/A/W itself.
MenuBar application_menu(std::string_view app_name);

// "CmdOrCtrl+," -> "<Control>comma" (GTK accelerator syntax); nothing when it does not parse.
std::optional<std::string> gtk_accelerator_for(std::string_view accelerator);

inline constexpr const char* kMenuAboutId = "menu-about";
inline constexpr const char* kMenuPreferencesId = "menu-preferences";

}  // namespace qv::window
