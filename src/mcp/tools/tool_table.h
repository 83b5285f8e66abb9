#pragma once
// The tool table: each tool with a body, what the body is given, and whether the dispatcher
// resolves a session for it. Only the registration files of src/mcp/tools include this header.
//
// Adding a tool body:
//   1. Write it as a plain function of its module taking some of `const McpState&`, the resolved
//      session id (`const std::string&`) and the arguments (`const nlohmann::json&`, JSON null
//      when the call gave none), in any order, returning `ToolOutcome`. It calls the same
//      subsystem function as the matching ra_* command; it never copies one.
//   2. Register it in its module's register_<module>_tools.cpp, in catalogue order:
//        table.add("get_tree", &sessions::get_tree, state(), session(), arguments());
//      Listing `session()` makes the dispatcher resolve the session first and refuse the call
//      when that fails; a body that can end early takes `call_stop()` (`const CallStop&`).
//   3. Its catalogue entry (name, description, schema) lives in src/mcp/catalogue/.
#include "base/result.h"
#include "mcp/call_stop.h"
#include "mcp/state.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qv::mcp::tools {

// A tool result (a JSON value) or an error text.
using ToolOutcome = Result<nlohmann::json>;

struct ToolCall {
  const McpState& state;
  const std::string& session_id;  // empty for a tool that takes none
  const nlohmann::json& arguments;
  const CallStop& stop;
};

struct StateSpec {
  static constexpr bool kNeedsSession = false;
  const McpState& extract(const ToolCall& call) const { return call.state; }
};
struct SessionSpec {
  static constexpr bool kNeedsSession = true;
  const std::string& extract(const ToolCall& call) const { return call.session_id; }
};
struct ArgumentsSpec {
  static constexpr bool kNeedsSession = false;
  const nlohmann::json& extract(const ToolCall& call) const { return call.arguments; }
};

struct StopSpec {
  static constexpr bool kNeedsSession = false;
  const CallStop& extract(const ToolCall& call) const { return call.stop; }
};

inline StateSpec state() { return {}; }
inline SessionSpec session() { return {}; }
inline ArgumentsSpec arguments() { return {}; }
inline StopSpec call_stop() { return {}; }

struct ToolEntry {
  bool needs_session = false;
  std::function<ToolOutcome(const ToolCall&)> run;
};

class ToolTable {
 public:
  // `name` must be a string literal (the table keeps the view).
  template <typename Fn, typename... Specs>
  void add(std::string_view name, Fn fn, Specs... specs) {
    ToolEntry entry;
    entry.needs_session = (Specs::kNeedsSession || ...);
    entry.run = [fn = std::move(fn), specs = std::make_tuple(specs...)](const ToolCall& call) -> ToolOutcome {
      return std::apply([&](const auto&... spec) { return fn(spec.extract(call)...); }, specs);
    };
    insert(name, std::move(entry));
  }

  // Exact and case-sensitive; nullptr for a name without a body.
  const ToolEntry* find(std::string_view name) const;
  size_t size() const { return entries_.size(); }

 private:
  // A name registered twice is a programming error.
  void insert(std::string_view name, ToolEntry entry);

  std::unordered_map<std::string_view, ToolEntry> entries_;
};

// The registration of each module, in catalogue order.
void register_context_tools(ToolTable& table);
void register_session_tools(ToolTable& table);
void register_search_tools(ToolTable& table);
void register_chart_and_batch_tools(ToolTable& table);
void register_file_and_report_tools(ToolTable& table);

// Every tool with a body: the catalogue but set_context and get_context, which the dispatcher
// answers itself. Built once.
const ToolTable& tool_table();

}  // namespace qv::mcp::tools
