#pragma once
// The command table: each named command with its arguments in order, the shared states it
// declares, and whether it runs on the async runtime. Only the registration files of src/app
// include this header.
//
// Adding a command:
//   1. Write it as a plain function of its subsystem taking its arguments (std::string, bool,
//      uint8_t..uint64_t, int32_t, double, std::vector<T>, nlohmann::json for any value,
//      std::optional<T> for an optional one, or a type of your own read by your reader), the
//      shared states it uses (as `State&`, `const State&` or `std::shared_ptr<State>`) and
//      the event sink (`runtime::EventSink&` or its shared pointer) when it sends events, in any order; the
//      registration lists them in the function's order, the arguments among them in the
//      table's order. It returns its result (a JSON value, a type with `to_json(const T&)` in its
//      namespace, anything nlohmann converts, std::optional of these for null), `Result<T>`,
//      `Status`, or nothing.
//   2. Add one line to your subsystem's registration file, register_<subsystem>_commands.cpp,
//      in the table's order:
//        table.sync("get_lines", &file_commands::get_lines, required<std::string>("fileId"),
//                   required<uint64_t>("start"), required<uint64_t>("end"), state<SessionState>());
//      `optional<T>("key")` for an optional argument, `required("key", reader)` /
//      `optional("key", reader)` for a type with a reader `Result<T>(const json::Value&)`,
//      `app_handle()` for the event sink, and `table.async(...)` instead of `table.sync(...)` for
//      a command that runs on the async runtime (its function may block).
//   3. A new subsystem adds its registration file to src/app/CMakeLists.txt and calls it from
//      register_all_commands (commands.cpp); a new shared state is registered in startup.cpp.
//
// Arguments are extracted in declaration order; the first that fails rejects the call with
// "invalid args `<key>` for command `<name>`: <detail>" before any state is taken.
#include "app/states.h"
#include "base/result.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "runtime/event_sink.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::app::commands {

// What one call gives the extraction of its arguments, states and application handle.
struct CallInput {
  std::string_view command;
  const Result<json::Value>& payload;  // the parsed arguments, or why they could not be read
  const StateRegistry& states;
  const std::shared_ptr<runtime::EventSink>& app;
};

Error invalid_arg(std::string_view key, std::string_view command, std::string_view detail);

// The payload member named `key`: nullptr when absent (also for a payload that is not an object),
// an argument error when the payload could not be read at all.
Result<const json::Value*> find_member(const CallInput& in, std::string_view key);

template <typename T>
using Reader = std::function<Result<T>(const json::Value&)>;

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

// The reader of the JSON types of the table.
template <typename T>
Result<T> read_value(const json::Value& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return json::to_plain(value);
  } else if constexpr (IsVector<T>::value) {
    return json::read_list<typename T::value_type>(value, &read_value<typename T::value_type>);
  } else {
    return json::read_typed<T>(value);
  }
}

template <typename T>
struct RequiredArg {
  using value_type = T;
  std::string_view key;
  Reader<T> read;

  Result<T> extract(const CallInput& in) const {
    QV_TRY_ASSIGN(const json::Value* member, find_member(in, key));
    if (!member) {
      return invalid_arg(key, in.command, fmt::format("command {} missing required key {}", in.command, key));
    }
    Result<T> value = read(*member);
    if (!value) return invalid_arg(key, in.command, value.error());
    return value;
  }
};

template <typename T>
struct OptionalArg {
  using value_type = std::optional<T>;
  std::string_view key;
  Reader<T> read;

  Result<value_type> extract(const CallInput& in) const {
    QV_TRY_ASSIGN(const json::Value* member, find_member(in, key));
    if (!member || member->is_null()) return value_type();
    Result<T> value = read(*member);
    if (!value) return invalid_arg(key, in.command, value.error());
    return value_type(std::move(value).value());
  }
};

// A shared state as the command takes it: by reference or as a shared pointer.
template <typename T>
struct SharedState {
  std::shared_ptr<T> pointer;
  operator T&() const { return *pointer; }
  operator std::shared_ptr<T>() const { return pointer; }
};

template <typename T>
struct StateArg {
  using value_type = SharedState<T>;
  Result<value_type> extract(const CallInput& in) const { return value_type{in.states.get<T>()}; }
  std::type_index declared_state() const { return typeid(T); }
};

struct AppHandleArg {
  using value_type = SharedState<runtime::EventSink>;
  Result<value_type> extract(const CallInput& in) const { return value_type{in.app}; }
};

template <typename T>
RequiredArg<T> required(std::string_view key) {
  return {key, &read_value<T>};
}
template <typename T>
OptionalArg<T> optional(std::string_view key) {
  return {key, &read_value<T>};
}

template <typename Read>
auto required(std::string_view key, Read read) {
  using T = std::decay_t<decltype(std::invoke(read, std::declval<const json::Value&>()).value())>;
  return RequiredArg<T>{key, Reader<T>(std::move(read))};
}
template <typename Read>
auto optional(std::string_view key, Read read) {
  using T = std::decay_t<decltype(std::invoke(read, std::declval<const json::Value&>()).value())>;
  return OptionalArg<T>{key, Reader<T>(std::move(read))};
}

template <typename T>
StateArg<T> state() {
  return {};
}
inline AppHandleArg app_handle() { return {}; }

// A command's result as the JSON text that resolves the call. A text already written is moved on
// when the result is given as a temporary: a large answer is never copied.
template <typename Given>
std::string json_text(Given&& value) {
  using T = std::remove_cvref_t<Given>;
  if constexpr (std::is_same_v<T, json::Serialized>) {
    return std::forward<Given>(value).text;
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return json::dump_compact(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? json_text(*value) : std::string("null");
  } else if constexpr (requires { to_json(value); }) {
    return json_text(to_json(value));  // the subsystem's `json to_json(const T&)`, found by its namespace
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
    return json::dump_compact(nlohmann::ordered_json(value));
  } else {
    return json::dump_compact(nlohmann::json(value));
  }
}

template <typename R>
Result<std::string> answer_of(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!result) return std::forward<R>(result).take_error();
    return std::string("null");
  } else if constexpr (IsResult<T>::value) {
    if (!result) return std::forward<R>(result).take_error();
    return json_text(std::forward<R>(result).value());
  } else {
    return json_text(std::forward<R>(result));
  }
}

// Extracts every declared item in order, stopping at the first failure, then calls `fn`.
template <typename Fn, typename... Specs>
Result<std::string> run_command(const CallInput& in, const Fn& fn, const std::tuple<Specs...>& specs) {
  std::tuple<std::optional<typename Specs::value_type>...> values;
  std::optional<Error> failure;
  const auto extract_into = [&](const auto& spec, auto& slot) {
    if (failure) return;
    auto value = spec.extract(in);
    if (value)
      slot.emplace(std::move(value).value());
    else
      failure = std::move(value).take_error();
  };
  return [&]<size_t... I>(std::index_sequence<I...>)->Result<std::string> {
    (extract_into(std::get<I>(specs), std::get<I>(values)), ...);
    if (failure) return std::move(*failure);
    using R = std::invoke_result_t<const Fn&, typename Specs::value_type...>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(fn, std::move(*std::get<I>(values))...);
      return std::string("null");
    } else {
      return answer_of(std::invoke(fn, std::move(*std::get<I>(values))...));
    }
  }
  (std::index_sequence_for<Specs...>{});
}

struct CommandEntry {
  bool async = false;
  std::vector<std::type_index> states;  // checked against the registry when the dispatcher is built
  std::function<Result<std::string>(const CallInput&)> run;
};

class CommandTable {
 public:
  // `name` must be a string literal (the table keeps the view).
  template <typename Fn, typename... Specs>
  void sync(std::string_view name, Fn fn, Specs... specs) {
    add(name, make_entry(false, std::move(fn), std::move(specs)...));
  }
  template <typename Fn, typename... Specs>
  void async(std::string_view name, Fn fn, Specs... specs) {
    add(name, make_entry(true, std::move(fn), std::move(specs)...));
  }

  // Exact, byte for byte; nullptr for an unknown name. Allocates nothing.
  const CommandEntry* find(std::string_view name) const;
  const std::unordered_map<std::string_view, CommandEntry>& entries() const { return entries_; }

 private:
  template <typename Fn, typename... Specs>
  static CommandEntry make_entry(bool async, Fn fn, Specs... specs) {
    CommandEntry entry;
    entry.async = async;
    [[maybe_unused]] const auto declare = [&entry](const auto& spec) {
      if constexpr (requires { spec.declared_state(); }) entry.states.push_back(spec.declared_state());
    };
    (declare(specs), ...);
    entry.run = [fn = std::move(fn), specs = std::make_tuple(std::move(specs)...)](const CallInput& in) {
      return run_command(in, fn, specs);
    };
    return entry;
  }
  // A name registered twice is a programming error.
  void add(std::string_view name, CommandEntry entry);

  std::unordered_map<std::string_view, CommandEntry> entries_;
};

}  // namespace qv::app::commands
