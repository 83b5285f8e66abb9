#pragma once
// How every analysis command reaches a session: the registry's lock is held for the whole body,
// so a command sees and leaves the session in one consistent state.
#include "base/guarded.h"
#include "base/result.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/session_registry.h"
#include "regex_analysis/model/table_view_order.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qv::regex_analysis {

Error session_not_found(std::string_view session_id);
Error node_not_found(std::string_view node_id);

// Locks the registry ("Lock error: {}") and runs body(RegexAnalysisSessions&); answers what the
// body answers (a Result<T> or Status).
template <typename Body>
auto with_registry(SessionRegistry& registry, Body&& body)
    -> std::invoke_result_t<Body&, session::RegexAnalysisSessions&> {
  auto lock = registry.lock();
  if (!lock) return std::move(lock).take_error();
  return body(**lock);
}

// Locks the registry, finds the session ("Session '{}' not found") and runs
// body(session::SessionEntry&).
template <typename Body>
auto with_session(SessionRegistry& registry, const std::string& session_id, Body&& body)
    -> std::invoke_result_t<Body&, session::SessionEntry&> {
  return with_registry(
      registry, [&](session::RegexAnalysisSessions& sessions) -> std::invoke_result_t<Body&, session::SessionEntry&> {
        session::SessionEntry* entry = sessions.get_session_mut(session_id);
        if (!entry) return session_not_found(session_id);
        return body(*entry);
      });
}

using ArrangeViewOrder = std::function<model::ViewOrder(const model::ViewOrderJob&)>;

// Rounds of arranging a view order with the lock released before one is arranged under it: each
// round lost means the node's rows or table changed while it ran.
inline constexpr int kViewOrderRounds = 3;

// Runs body(session::SessionEntry&) as with_session does, once the view order of node `node_id`
// is cached: arranging it (a second for the sort of a million rows) runs with the lock released,
// so that the session's other commands, the tree the window fetches first among them, do not
// wait for it. An order arranged for rows or a table that changed meanwhile is dropped and the
// order arranged again. A missing node is left for the body to report.
template <typename Body>
auto with_view_order(SessionRegistry& registry, const std::string& session_id, std::string_view node_id, Body&& body,
                     const ArrangeViewOrder& arrange = model::arrange_view_order)
    -> std::invoke_result_t<Body&, session::SessionEntry&> {
  std::optional<model::ViewOrderJob> job;
  model::ViewOrder arranged;
  for (int round = 0;; ++round) {
    {
      auto lock = registry.lock();
      if (!lock) return std::move(lock).take_error();
      session::SessionEntry* entry = (**lock).get_session_mut(session_id);
      if (!entry) return session_not_found(session_id);
      const model::RegexNode* node = entry->tree.find_node(node_id);
      if (node && job) model::install_view_order(*node, *job, std::move(arranged));
      job = node && round < kViewOrderRounds ? model::view_order_job(*node) : std::nullopt;
      if (!job) return body(*entry);
    }
    arranged = arrange(*job);
  }
}

// A copy of the session's tree taken under the registry's lock, for work that reads it for long
// (reports, exports): the work runs with the lock released, so the window's commands never wait
// for it. Result rows are shared between the copy and the session, not copied.
Result<model::RegexTree> copy_session_tree(SessionRegistry& registry, const std::string& session_id);

// The node with that id, or "Node '{}' not found".
Result<model::RegexNode*> require_node(model::RegexTree& tree, std::string_view node_id);

}  // namespace qv::regex_analysis
