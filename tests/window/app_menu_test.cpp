/*
 * Checks the menu model and the translation of its shortcut texts into GTK's accelerator syntax.
 * The first test walks the menus that application_menu returns by position, so the order of menus
 * and items is part of what is fixed here.
 */
#include "window/app_menu.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

TEST(AppMenu, LayoutWithoutMacOnlyItemsAndWithoutEditAccelerators) {
  const MenuBar menu = application_menu("HgtQuorvane");
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].title, "HgtQuorvane");
  EXPECT_EQ(menu[1].title, "Edit");
  EXPECT_EQ(menu[2].title, "Window");
  EXPECT_EQ(menu[0].items[0].id, "menu-about");
  EXPECT_EQ(menu[0].items[0].text, "About HgtQuorvane");
  EXPECT_EQ(menu[0].items[2].id, "menu-preferences");
  EXPECT_EQ(menu[0].items[2].text, "Preferences\u2026");
  EXPECT_EQ(menu[0].items[2].accelerator, "CmdOrCtrl+,");
  for (const Submenu& submenu : menu) {
    for (const MenuItem& item : submenu.items) {
      // Standard items must carry no accelerator of their own; Preferences has one.
      if (item.standard) {
        EXPECT_TRUE(item.accelerator.empty()) << item.text;
      }
    }
  }
  std::vector<std::string> texts;
  // Separators become "-" so that one comparison covers both their positions and the item texts.
  for (const MenuItem& item : menu[1].items) texts.push_back(item.separator ? "-" : item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All"}));
}

TEST(AppMenu, AcceleratorTexts) {
  EXPECT_EQ(gtk_accelerator_for("CmdOrCtrl+,"), "<Control>comma");
  EXPECT_EQ(gtk_accelerator_for("Ctrl+Shift+P"), "<Control><Shift>p");
  EXPECT_EQ(gtk_accelerator_for("Alt+F4"), "<Alt>F4");
  // An unknown modifier or a missing key gives no accelerator at all, not a partial one.
  EXPECT_EQ(gtk_accelerator_for("Hyper+,"), std::nullopt);
  EXPECT_EQ(gtk_accelerator_for("CmdOrCtrl+"), std::nullopt);
  EXPECT_EQ(gtk_accelerator_for(""), std::nullopt);
}

}  // namespace
}  // namespace qv::window
