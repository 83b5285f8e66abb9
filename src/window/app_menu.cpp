/*
 * Describes the application menu as plain data and translates accelerator texts into GTK's syntax.
 * Small builders fill one MenuItem per kind, and application_menu arranges their results into
 * three submenus. The translation is independent of the menu: it strips modifiers from the left,
 * collects their GTK names and then maps the remaining key.
 */
#include "window/app_menu.h"

#include <fmt/format.h>

#include <cctype>

namespace qv::window {
namespace {

MenuItem standard(StandardItem item, std::string text) {
  MenuItem out;
  out.text = std::move(text);
  out.standard = item;
  return out;
}

MenuItem separator() {
  MenuItem out;
  out.separator = true;
  return out;
}

MenuItem own(std::string id, std::string text, std::string accelerator = {}) {
  MenuItem out;
  out.id = std::move(id);
  out.text = std::move(text);
  out.accelerator = std::move(accelerator);
  return out;
}

// The cast matters because std::tolower is undefined for a negative char, which a non-ASCII byte
// can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The program's own entries carry an id, while standard entries are told apart by their
// StandardItem value and have an empty id.
MenuBar application_menu(std::string_view app_name) {
  return {
      {std::string(app_name),
       {own(kMenuAboutId, fmt::format("About {}", app_name)), separator(),
        own(kMenuPreferencesId, "Preferences\u2026", "CmdOrCtrl+,"), separator(),
        standard(StandardItem::quit, "Quit")}},
      {"Edit",
       {standard(StandardItem::undo, "Undo"), standard(StandardItem::redo, "Redo"), separator(),
        standard(StandardItem::cut, "Cut"), standard(StandardItem::copy, "Copy"),
        standard(StandardItem::paste, "Paste"), separator(), standard(StandardItem::select_all, "Select All")}},
      {"Window",
       {standard(StandardItem::minimize, "Minimize"), standard(StandardItem::maximize, "Maximize"), separator(),
        standard(StandardItem::close_window, "Close Window")}},
  };
}

// For "CmdOrCtrl+Shift+F5" the loop turns the first two parts into "<Control><Shift>", leaves "F5"
// in rest, and the function-key case gives "<Control><Shift>F5".
std::optional<std::string> gtk_accelerator_for(std::string_view accelerator) {
  // Names are in lower case because each modifier is lowered before the comparison. A plain "cmd"
  // means Super here, whereas "cmdorctrl" means Control.
  static const std::pair<const char*, const char*> kModifiers[] = {
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"ctrl", "<Control>"},      {"control", "<Control>"},
      {"shift", "<Shift>"},       {"alt", "<Alt>"},
      {"option", "<Alt>"},        {"super", "<Super>"},
      {"cmd", "<Super>"},
  };
  static const std::pair<const char*, const char*> kKeys[] = {
      {",", "comma"},     {".", "period"},    {"-", "minus"},      {"=", "equal"}, {"/", "slash"},
      {";", "semicolon"}, {"space", "space"}, {"enter", "Return"}, {"tab", "Tab"}, {"escape", "Escape"},
  };
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    // The key itself may be "+", so split at a "+" that is not the last character.
    const auto plus = rest.size() > 1 ? rest.find('+', 0) : std::string_view::npos;
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    const std::string modifier = lower(rest.substr(0, plus));
    bool known = false;
    for (const auto& [name, gtk] : kModifiers) {
      if (modifier == name) {
        out += gtk;
        known = true;
      }
    }
    // One unknown modifier rejects the whole accelerator, so a shortcut is not bound with fewer
    // modifiers than were asked for.
    if (!known) return std::nullopt;
    rest.remove_prefix(plus + 1);
  }
  // This catches an empty input; the loop stops before it would consume a final "+", so it cannot
  // empty rest itself.
  if (rest.empty()) return std::nullopt;
  const std::string key = lower(rest);
  for (const auto& [name, gtk] : kKeys) {
    if (key == name) return out + gtk;
  }
  // The key was lowered above, so "A" gives "a"; an upper-case letter does not imply Shift.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return out + key;
  // The size test guards key[1], and the capital F is put back because GTK's names for function
  // keys need it.
  if (key.size() >= 2 && key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1])))
    return out + "F" + key.substr(1);
  return std::nullopt;
}

}  // namespace qv::window
