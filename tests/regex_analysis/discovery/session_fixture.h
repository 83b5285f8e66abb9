#pragma once
// A real analysis session over an in-memory log, for the command tests.
#include "file_model/in_memory_buffer_manager.h"
#include "file_model/session.h"
#include "regex_analysis/model/session_registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::discovery::testing {

struct SessionFixture {
  SessionRegistry sessions;
  qv::file_model::Session files;
  std::string session_id;

  explicit SessionFixture(std::string_view log_text) {
    (*files.lock())->insert("f1", qv::file_model::InMemoryBufferManager::from_text("f1", "log", log_text));
    session_id = (*sessions.lock())->create_session("f1");
  }

  model::RegexTree& tree() { return (*sessions.lock())->get_session_mut(session_id)->tree; }

  // A search node under the root holding `texts` as its rows, in this order.
  std::string add_node_with_rows(const std::vector<std::string>& texts) {
    auto id = tree().add_node("root", "x", "", model::SearchType::Pcre2);
    std::vector<model::ResultLine> rows;
    for (size_t i = 0; i < texts.size(); ++i) {
      model::ResultLine::Parts row;
      row.line_number = qv::LineNumber(i);
      row.display_text = texts[i];
      rows.push_back(std::move(row));
    }
    tree().find_node(id.value())->results = std::move(rows);
    return id.value();
  }
};

}  // namespace qv::regex_analysis::discovery::testing
