#pragma once
// What an agent writes for a transformation: the type's name, and a `params` object whose keys
// may be the saved field names, their snake_case forms or words for what a parameter means to
// that type ("delimiter", "stateKey", "copies").
#include "base/result.h"
#include "regex_analysis/model/records.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace qv::mcp::tools::search {

// The type named exactly (case-sensitive, untrimmed); "bitSelect" is bitField. crc, splitCapture
// and conditional cannot be made by agents.
Result<regex_analysis::model::ActionType> parse_action_type(std::string_view name);

// The parameters `params` gives for the type named `type_name`, plus the defaults agents are
// promised (a pad text of one blank, lookup fallback "passthrough", a one-bit field at bit 0).
// Never fails: keys of the wrong JSON type, unknown keys and a `params` that is no object only
// leave fields absent.
regex_analysis::model::ActionParams build_action_params(std::string_view type_name, const nlohmann::json& params);

}  // namespace qv::mcp::tools::search
