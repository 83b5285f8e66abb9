#pragma once
// The saved session file (".qvfilter") and the tree answer: SessionData and TreeNodeView as JSON.
//
// Layout: UTF-8; pretty form with two spaces per level, ": " after keys, [] and {} when empty,
// no line break after the final "}"; keys in fixed order; absent optional values left out, except
// "parentId", written as null for the root.
// There is no version key. Records are written in the order given (RegexTree's
// conversions give nodes root first, then by id number; maps are kept sorted by key).
#include "base/result.h"
#include "regex_analysis/model/session_data.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::json {
class Value;
}

namespace qv::regex_analysis::model {

// Fail only when a node's history path is not valid UTF-8.
Result<nlohmann::ordered_json> to_json(const TreeNodeView& view);
Result<nlohmann::ordered_json> to_json(const SessionData& data);

// The file text.
Result<std::string> write_session_file(const SessionData& data);
// The tree answer to the user interface: the same records with no white space.
Result<std::string> write_tree_view_compact(const std::vector<TreeNodeView>& views);

Status read_record(const json::Value& value, TreeNodeView& out);
Status read_record(const json::Value& value, SessionData& out);

// Reads a whole file text; the error is the strict reader's ("missing field `children` at line
// 12 column 5", "duplicate field `id` ...", type and value errors). Unknown keys are skipped.
Result<SessionData> read_session_file(std::string_view text);

}  // namespace qv::regex_analysis::model
