#pragma once
// What an agent writes for a transformation: the type's name, and a `params` object whose keys
// may be the saved field names, their snake_case forms or words for what a parameter means to
// that type ("delimiter", "stateKey", "copies").
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/transformation_kinds.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace qv::mcp::tools::search {

// Whether agents may make transformations of the kind: all but crc, splitCapture and conditional.
bool agents_may_create(regex_analysis::model::ActionType type);

// The type named exactly (case-sensitive, untrimmed); "bitSelect" is bitField. Only the kinds
// agents may create are accepted.
Result<regex_analysis::model::ActionType> parse_action_type(std::string_view name);

// Whether the kind has its row of parameters (an empty one for a kind without parameters).
bool has_parameter_row(regex_analysis::model::ActionType type);

// The parameters `params` gives for the kind, plus the defaults agents are promised (a pad text
// of one blank, lookup fallback "passthrough", a one-bit field at bit 0). Never fails: keys of the
// wrong JSON type, unknown keys and a `params` that is no object only leave fields absent, and a
// kind without a row gets none.
regex_analysis::model::ActionParams build_action_params(regex_analysis::model::ActionType type,
                                                        const nlohmann::json& params);

}  // namespace qv::mcp::tools::search
