/*
 * Registers the commands on open files, searches, the clipboard, files on disk and captured
 * external commands. Most reach an open file through the shared Session state and a `fileId` from
 * the page. The two captures and open_file are asynchronous; the rest occupy the calling thread
 * until they answer, so slow work added to one of them would hold up the window. The order of the
 * descriptors after each function must follow its parameters, states included.
 */
#include "app/commands.h"
#include "file_model/action_tree.h"
#include "file_model/clipboard_commands.h"
#include "file_model/command_capture.h"
#include "file_model/decoration_commands.h"
#include "file_model/file_read_commands.h"
#include "file_model/file_utility_commands.h"
#include "file_model/memory_buffer_commands.h"
#include "file_model/open_file.h"
#include "file_model/search_commands.h"
#include "file_model/session.h"
#include "runtime/async_runtime.h"
#include "runtime/clipboard.h"
#include "runtime/preferences.h"

namespace qv::app {

void register_file_model_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace file_commands;
  using file_model::Session;
  using RunControl = Guarded<CommandRunControl>;
  using runtime::AsyncRuntime;
  // The decoder works on plain JSON, so the value is converted first. Passed as a reader, this
  // decodes the tree as part of reading the arguments of apply_actions.
  const auto action_tree = [](const json::Value& value) { return actions::decode_action_tree(json::to_plain(value)); };
  // Neither state nor arguments are declared for these two, so the page can call them with empty
  // argument text, which run_entry turns into null.
  table.sync("index_cache_stats", &index_cache_stats);
  table.sync("clear_index_cache", &clear_index_cache);
  table.sync("clear_line_meta", &clear_line_meta, state<Session>(), required<std::string>("fileId"));
  table.sync("highlight_search_results", &highlight_search_results, state<Session>(), required<std::string>("fileId"),
             required<std::string>("bgColor"));
  table.sync("apply_actions", &apply_actions, state<Session>(), required<std::string>("fileId"),
             required("actionTree", action_tree));
  // Asks for a page of results by `offset` and `limit`. It carries no pattern, so it relies on the
  // session to supply what is to be paged.
  table.sync("get_search_results", &search_commands::get_search_results, state<Session>(),
             required<std::string>("fileId"), required<uint64_t>("offset"), required<uint64_t>("limit"));
  // The flag here is optional and named `caseInsensitive`, while search_file requires
  // `caseSensitive`: the two have opposite senses, so a value cannot be passed from one call to
  // the other unchanged.
  table.sync("search_file_substring_lines", &search_commands::search_file_substring_lines, state<Session>(),
             required<std::string>("fileId"), required<std::string>("query"), optional<bool>("caseInsensitive"));
  // `caseSensitive` and `wholeWord` must be sent even when false; only `maxResults` can be
  // omitted.
  table.sync("search_file", &search_commands::search_file, state<Session>(), required<std::string>("fileId"),
             required<std::string>("pattern"), required<bool>("caseSensitive"), required<bool>("wholeWord"),
             optional<uint64_t>("maxResults"));
  // The clipboard is a registered state of its own, so this command and write_clipboard_text need
  // no open file.
  table.sync("write_clipboard_html", &write_clipboard_html, state<runtime::Clipboard>(), required<std::string>("html"),
             optional<std::string>("plainText"));
  table.sync("write_clipboard_text", &write_clipboard_text, state<runtime::Clipboard>(), required<std::string>("text"));
  table.sync("read_binary_file", &read_binary_file, required<std::string>("path"));
  // The commands that write to or remove a path given by the page also take the preferences
  // provider; create_temp_text_file, which is given no path, does not.
  table.sync("copy_file", &copy_file, state<prefs::PrefsProvider>(), required<std::string>("srcPath"),
             required<std::string>("dstPath"));
  table.sync("write_text_file", &write_text_file, state<prefs::PrefsProvider>(), required<std::string>("path"),
             required<std::string>("content"));
  // Both arguments are optional, so a call without any is valid.
  table.sync("create_temp_text_file", &create_temp_text_file, optional<std::string>("prefix"),
             optional<std::string>("content"));
  table.sync("remove_generated_file", &remove_generated_file, state<prefs::PrefsProvider>(),
             required<std::string>("path"));
  // Shares one Guarded<CommandRunControl> with the two captures below; all three must declare this
  // same type, because states are looked up by type. `runId` is required here but optional for a
  // capture, so the page has to choose an id when it starts a run it may want to cancel. Being
  // synchronous, this command does not wait for a task of its own.
  table.sync("cancel_command_run", &cancel_command_run, required<std::string>("runId"), state<RunControl>());
  // A capture blocks until its command ends (up to minutes): it runs on the async runtime so
  // that the window stays live and cancel_command_run can reach it.
  table.async("run_command_capture", &run_command_capture, required<std::string>("command"),
              optional<uint64_t>("timeoutMs"), optional<std::string>("runId"), state<RunControl>());
  // Declares the same arguments and run control as run_command_capture, so the page can start and
  // cancel either kind in the same way.
  table.async("run_command_to_temp_file", &run_command_to_temp_file, required<std::string>("command"),
              optional<uint64_t>("timeoutMs"), optional<std::string>("runId"), state<RunControl>());
  // Two states come first, the clipboard and then the session, followed by the range as lines and
  // characters. Line numbers are 64-bit and character positions 32-bit.
  table.sync("copy_lines_to_clipboard", &copy_lines_to_clipboard, state<runtime::Clipboard>(), state<Session>(),
             required<std::string>("fileId"), required<uint64_t>("startLine"), required<uint64_t>("endLine"),
             required<uint32_t>("startChar"), required<uint32_t>("endChar"));
  // This command, get_file_range_text, read_lines_direct and get_lines share one argument shape: a
  // file id with 64-bit `start` and `end`, both required.
  table.sync("get_lines_with_meta", &get_lines_with_meta, state<Session>(), required<std::string>("fileId"),
             required<uint64_t>("start"), required<uint64_t>("end"));
  table.sync("get_file_range_text", &get_file_range_text, state<Session>(), required<std::string>("fileId"),
             required<uint64_t>("start"), required<uint64_t>("end"));
  table.sync("read_lines_direct", &read_lines_direct, state<Session>(), required<std::string>("fileId"),
             required<uint64_t>("start"), required<uint64_t>("end"));
  table.sync("get_line_lengths", &get_line_lengths, state<Session>(), required<std::string>("fileId"));
  table.sync("get_file_metadata", &get_file_metadata, state<Session>(), required<std::string>("fileId"));
  table.sync("get_lines", &get_lines, state<Session>(), required<std::string>("fileId"), required<uint64_t>("start"),
             required<uint64_t>("end"));
  table.sync("check_file_changed", &check_file_changed, state<Session>(), required<std::string>("fileId"));
  table.sync("close_file", &close_file, state<Session>(), required<std::string>("fileId"));
  // Needs the `fileId` of an existing buffer along with the new label and content, whereas
  // open_memory_buffer takes only the label and content.
  table.sync("update_memory_buffer", &update_memory_buffer, state<Session>(), required<std::string>("fileId"),
             required<std::string>("sourceLabel"), required<std::string>("content"));
  table.sync("open_memory_buffer", &open_memory_buffer, state<Session>(), required<std::string>("sourceLabel"),
             required<std::string>("content"));
  // The task waits on a runtime worker while the scan runs on the blocking pool.
  table.async(
      "open_file",
      [](AsyncRuntime& runtime, const file_model::SessionHandle& session, runtime::EventSink& events,
         const std::string& path) { return open_file(runtime, session, events, path); },
      state<AsyncRuntime>(), state<Session>(), app_handle(), required<std::string>("path"));
}

}  // namespace qv::app
