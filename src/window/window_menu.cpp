// The menu bar of the window: items of our own report their id, standard items act on the
// window or on the page's editing.
#include "window/window_host_impl.h"

namespace qv::window {
namespace {

// The data of one item's "activate" handler. The signal connection owns it, while `host` is a
// plain pointer that has to outlive the menu.
struct ItemAction {
  WindowHost::Impl* host;
  std::string id;
  std::optional<StandardItem> standard;
};

// Quit takes the same path as closing the window, so a page that handles the close request can
// hold back either. Editing commands go to the web view, which applies them to its current focus
// and selection.
void run_standard(WindowHost::Impl& host, StandardItem item) {
  auto edit = [&](const char* command) { webkit_web_view_execute_editing_command(host.view, command); };
  GtkWindow* window = GTK_WINDOW(host.window);
  switch (item) {
    case StandardItem::quit:
    case StandardItem::close_window: host.owner->request_close(); break;
    case StandardItem::undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardItem::redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardItem::cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardItem::copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardItem::paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardItem::select_all: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardItem::minimize: gtk_window_iconify(window); break;
    case StandardItem::maximize:
      // One item serves both directions: chosen on a maximized window, it restores the former
      // size.
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
  }
}

// A standard action wins over the id, so an item carrying both never reaches the callback. Without
// a callback, an item of our own does nothing.
void on_activate(GtkMenuItem*, gpointer data) {
  const auto& action = *static_cast<ItemAction*>(data);
  if (action.standard)
    run_standard(*action.host, *action.standard);
  else if (action.host->on_menu_item)
    action.host->on_menu_item(action.id);
}

GtkWidget* build_item(WindowHost::Impl& host, const MenuItem& item, GtkAccelGroup* accelerators) {
  if (item.separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  // An item without an accelerator, or with one that has no GTK form, stays usable by mouse. The
  // same holds when GTK cannot parse the text, which leaves `key` at 0.
  if (std::optional<std::string> accel = gtk_accelerator_for(item.accelerator); accel && !item.accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accel->c_str(), &key, &modifiers);
    if (key != 0) gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  // The closure's destroy notifier deletes the action when the widget goes away, so replacing the
  // menu frees the actions of the old one.
  auto* action = new ItemAction{&host, item.id, item.standard};
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), action,
      +[](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  return widget;
}

}  // namespace

// May be called again: the old bar and its shortcuts are taken down before the new ones are built,
// so a replaced menu leaves no active accelerators behind.
Status WindowHost::install_menu(const MenuBar& menu, std::function<void(const std::string& id)> on_item) {
  Impl& host = *impl_;
  if (host.menu_bar) gtk_widget_destroy(host.menu_bar);
  if (host.accelerators) {
    // The window and the host each hold a reference to the group, hence both the removal and the
    // unref.
    gtk_window_remove_accel_group(GTK_WINDOW(host.window), host.accelerators);
    g_object_unref(host.accelerators);
  }
  host.accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(host.window), host.accelerators);
  host.menu_bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    for (const MenuItem& item : submenu.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(items), build_item(host, item, host.accelerators));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(host.menu_bar), title);
  }
  gtk_box_pack_start(GTK_BOX(host.box), host.menu_bar, FALSE, FALSE, 0);
  // Packing puts the bar behind the children already in the box; moving it to position 0 places it
  // on top.
  gtk_box_reorder_child(GTK_BOX(host.box), host.menu_bar, 0);
  gtk_widget_show_all(host.menu_bar);
  // Items look the callback up through the host when they are chosen, so setting it after they are
  // built is early enough.
  host.on_menu_item = std::move(on_item);
  return success();
}

}  // namespace qv::window
