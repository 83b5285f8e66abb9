// Native dialogs for the page: message boxes and confirmations that never block the loop, and
// the open and save file choosers. In test mode a queued answer replaces the next dialog.
#include "window/page_args.h"
#include "window/window_host_impl.h"

namespace qv::window {
namespace {

using json = nlohmann::json;

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// A dialog's answer still to give; `flag` tells a question (message box) or a multiple choice.
struct Pending {
  // For a message box, true answers true or false and false answers null; for a file chooser, true
  // answers an array of paths and false a single path.
  bool flag;
  FacilityReply reply;
};

// Runs when GLib drops the signal's closure, so a Pending is freed with its connection whether or
// not an answer was given.
void delete_pending(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }

void on_message_response(GtkDialog* self, gint response, gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  // Closing the box gives GTK_RESPONSE_DELETE_EVENT, which counts as no, like the No and Cancel
  // buttons.
  const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
  pending.reply(std::string(pending.flag ? (yes ? "true" : "false") : "null"));
  // A GtkDialog stays on screen after its response until it is destroyed. The reply goes out first
  // because `pending` belongs to the connection that this call ends.
  gtk_widget_destroy(GTK_WIDGET(self));
}

// Shows a message dialog and answers on its response: null for a message, the choice otherwise.
void show_message(WindowHost::Impl& host, const std::string& op, const json& args, FacilityReply reply) {
  const bool question = op != "message";
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(host.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                             question ? GTK_MESSAGE_QUESTION : message_type(string_or(args, "kind", "info")),
                             op == "ask"       ? GTK_BUTTONS_YES_NO
                             : op == "confirm" ? GTK_BUTTONS_OK_CANCEL
                                               : GTK_BUTTONS_OK,
                             "%s", string_or(args, "message", "").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), string_or(args, "title", host.options.config.window.title).c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new Pending{question, std::move(reply)},
                        delete_pending, GConnectFlags(0));
  // Showing returns at once, where gtk_dialog_run would spin a nested loop; the reply is given
  // later, by on_message_response.
  gtk_widget_show(dialog);
}

// Entries that are not objects and extensions that are not texts are skipped without an error, so
// the chooser still opens. An entry with the extensions ["png", "*"] gets the patterns `*.png` and
// `*`.
void add_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const json& entry : filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, string_or(entry, "name", "").c_str());
    const json extensions = entry.contains("extensions") ? entry["extensions"] : json::array();
    if (!extensions.is_array()) continue;
    for (const json& ext : extensions) {
      if (!ext.is_string()) continue;
      const std::string pattern = ext == "*" ? "*" : "*." + ext.get<std::string>();
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Gives JSON text: with `multiple` an array, even for one file, otherwise the first path as a
// string, or null when there is none. Choosing /a/x gives ["/a/x"] or "/a/x".
std::string chosen_paths(GtkFileChooser* chooser, bool multiple) {
  json paths = json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it; it = it->next) {
    paths.push_back(static_cast<char*>(it->data));
    // GTK hands over both the list and its strings; push_back has already copied the string, so it
    // can be freed here.
    g_free(it->data);
  }
  g_slist_free(files);
  if (multiple) return json_text(paths);
  return paths.empty() ? "null" : json_text(paths[0]);
}

void on_chooser_response(GtkNativeDialog* self, gint response, gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  pending.reply(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(self), pending.flag)
                                                : std::string("null"));
  // A native chooser is not a widget, so gtk_widget_destroy does not apply; this drops the
  // reference that gtk_file_chooser_native_new gave to show_file_chooser.
  g_object_unref(self);
}

void show_file_chooser(WindowHost::Impl& host, bool save, const json& args, FacilityReply reply) {
  // Both flags apply to opening only; a save forces them to false, so its answer is one path or
  // null.
  const bool directory = !save && flag_or(args, "directory", false);
  const bool multiple = !save && flag_or(args, "multiple", false);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(string_or(args, "title", save ? "Save" : "Open").c_str(), GTK_WINDOW(host.window),
                                  save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  if (args.contains("filters")) add_filters(as_chooser, args["filters"]);
  // An existing folder is simply opened. For a save to /data/out.csv the chooser shows /data if
  // that folder exists and fills in out.csv either way; for an open, the path itself is
  // preselected.
  if (const std::string initial = string_or(args, "defaultPath", ""); !initial.empty()) {
    if (g_file_test(initial.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(as_chooser, initial.c_str());
    } else if (save) {
      gchar* folder = g_path_get_dirname(initial.c_str());
      gchar* name = g_path_get_basename(initial.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(as_chooser, folder);
      gtk_file_chooser_set_current_name(as_chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(as_chooser, initial.c_str());
    }
  }
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_chooser_response), new Pending{multiple, std::move(reply)},
                        delete_pending, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The result a queued test answer stands for.
std::string queued_result(const std::string& op, const DialogAnswer& answer, bool multiple) {
  if (op == "message") return "null";
  if (op == "ask" || op == "confirm") return answer.cancel ? "false" : "true";
  // An answer without paths acts as a cancel, which also guarantees that front() below has an
  // element.
  if (answer.cancel || answer.paths.empty()) return "null";
  return multiple ? json_text(answer.paths) : json_text(answer.paths.front());
}

}  // namespace

// Returning false leaves `reply` unused and unmoved for the caller; true means that it was
// answered here or handed to a dialog that answers later.
bool handle_dialog_facility(WindowHost::Impl& host, const std::string& op, const json& args, FacilityReply& reply) {
  if (op != "message" && op != "ask" && op != "confirm" && op != "open" && op != "save") return false;
  // The queue is asked only once the operation is known to be a dialog, so other operations do not
  // use up a queued answer.
  if (std::optional<DialogAnswer> queued = host.take_dialog_answer()) {
    reply(queued_result(op, *queued, op == "open" && flag_or(args, "multiple", false)));
  } else if (op == "open" || op == "save") {
    show_file_chooser(host, op == "save", args, std::move(reply));
  } else {
    show_message(host, op, args, std::move(reply));
  }
  return true;
}

}  // namespace qv::window
