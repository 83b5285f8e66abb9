/*
 * Looks up commands by name and payload members by key, and words the argument errors reported
 * during extraction.
 */
#include "app/command_table.h"

#include <stdexcept>

namespace qv::app::commands {

Error invalid_arg(std::string_view key, std::string_view command, std::string_view detail) {
  return errorf("invalid args `{}` for command `{}`: {}", key, command, detail);
}

Result<const json::Value*> find_member(const CallInput& in, std::string_view key) {
  if (!in.payload) return invalid_arg(key, in.command, in.payload.error());
  if (!in.payload->is_object()) return nullptr;
  return in.payload->find(std::string(key));
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

void CommandTable::add(std::string_view name, CommandEntry entry) {
  // emplace keeps the existing entry when the name is taken; without the throw the second command
  // would be dropped silently.
  if (!entries_.emplace(name, std::move(entry)).second) {
    throw std::logic_error(fmt::format("command {} registered twice", name));
  }
}

}  // namespace qv::app::commands
