/*
 * Finds a command by name, runs it on the JSON arguments and hands its result to the caller's
 * answer function. The constructor checks the whole table first, so dispatch can use spawn_
 * without testing it. Both the direct and the spawned path go through run_entry, which turns a
 * std::exception into an error answer.
 */
#include "app/dispatcher.h"

#include "app/command_table.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace qv::app {
namespace {

Result<std::string> run_entry(const commands::CommandEntry& entry, std::string_view name, std::string_view args_json,
                              const StateRegistry& states, const std::shared_ptr<runtime::EventSink>& app) {
  // No payload reads as null: an object without members.
  const Result<json::Value> payload = args_json.empty() ? Result<json::Value>(json::Value{}) : json::parse(args_json);
  // A parse failure is not tested here: payload is passed on as a Result, so the entry receives
  // the error itself.
  try {
    return entry.run(commands::CallInput{name, payload, states, app});
  } catch (const std::exception& failure) {
    // A throwing command must not take the main loop down; its lock, if any, is poisoned.
    return error(failure.what());
  }
}

}  // namespace

Dispatcher::Dispatcher(commands::CommandTable table, StateRegistry states, TaskSpawner spawn)
    : table_(std::make_unique<commands::CommandTable>(std::move(table))),
      states_(std::move(states)),
      spawn_(std::move(spawn)) {
  // Reads the members, not the parameters, which have been moved from by now.
  for (const auto& [name, entry] : table_->entries()) {
    for (const std::type_index& state : entry.states) {
      if (!states_.has(state)) {
        throw std::logic_error(fmt::format("command {} declares an unregistered state {}", name, state.name()));
      }
    }
    if (entry.async && !spawn_) {
      throw std::logic_error(fmt::format("command {} is asynchronous but there is no async runtime", name));
    }
  }
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(std::string_view name, std::string_view args_json, std::shared_ptr<runtime::EventSink> app,
                          window::CommandAnswer answer) const {
  const commands::CommandEntry* entry = table_->find(name);
  if (!entry) {
    answer(errorf("Command {} not found", name));
    return;
  }
  if (!entry->async) {
    answer(run_entry(*entry, name, args_json, states_, app));
    return;
  }
  // The views are copied into strings because the task may start after the caller's buffers are
  // gone. `entry` can stay a plain pointer: it points into table_, which the dispatcher owns and
  // does not change after construction.
  spawn_([this, entry, name = std::string(name), args = std::string(args_json), app = std::move(app),
          answer = std::move(answer)] { answer(run_entry(*entry, name, args, states_, app)); });
}

}  // namespace qv::app
