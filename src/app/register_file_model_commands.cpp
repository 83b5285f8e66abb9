#include "app/commands.h"
#include "file_model/clipboard_commands.h"
#include "file_model/command_capture.h"
#include "file_model/file_utility_commands.h"
#include "file_model/memory_buffer_commands.h"
#include "file_model/session.h"

namespace qv::app {

void register_file_model_commands(commands::CommandTable& table) {
  using namespace commands;
  using namespace file_commands;
  using file_model::Session;
  using RunControl = Guarded<CommandRunControl>;
  table.sync("write_clipboard_html", &write_clipboard_html, required<std::string>("html"),
             optional<std::string>("plainText"));
  table.sync("write_clipboard_text", &write_clipboard_text, required<std::string>("text"));
  table.sync("read_binary_file", &read_binary_file, required<std::string>("path"));
  table.sync("copy_file", &copy_file, required<std::string>("srcPath"), required<std::string>("dstPath"));
  table.sync("write_text_file", &write_text_file, required<std::string>("path"), required<std::string>("content"));
  table.sync("create_temp_text_file", &create_temp_text_file, optional<std::string>("prefix"),
             optional<std::string>("content"));
  table.sync("remove_generated_file", &remove_generated_file, required<std::string>("path"));
  table.sync("cancel_command_run", &cancel_command_run, required<std::string>("runId"), state<RunControl>());
  // A capture blocks until its command ends (up to minutes): it runs on the async runtime so
  // that the window stays live and cancel_command_run can reach it.
  table.async("run_command_capture", &run_command_capture, required<std::string>("command"),
              optional<uint64_t>("timeoutMs"), optional<std::string>("runId"), state<RunControl>());
  table.async("run_command_to_temp_file", &run_command_to_temp_file, required<std::string>("command"),
              optional<uint64_t>("timeoutMs"), optional<std::string>("runId"), state<RunControl>());
  table.sync("update_memory_buffer", &update_memory_buffer, state<Session>(), required<std::string>("fileId"),
             required<std::string>("sourceLabel"), required<std::string>("content"));
  table.sync("open_memory_buffer", &open_memory_buffer, state<Session>(), required<std::string>("sourceLabel"),
             required<std::string>("content"));
}

}  // namespace qv::app
