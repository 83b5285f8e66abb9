#pragma once
// The configuration hash of a tree: what a session file stores, without run values, the session
// file path and report-generation states, hashed (SipHash-1-3, zero keys) over a canonical text.
// It never leaves the process; only equality within one process matters.
#include "regex_analysis/model/regex_tree.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qv::regex_analysis::model {

uint64_t config_hash(const RegexTree& tree);

// Appends the canonical text of `value`: object members in ascending byte order of their keys,
// keys bare, every member and element followed by ","; scalars in compact JSON form.
// {"nodes":[{"id":"root","children":[]}],"macros":{}} gives {macros:{},nodes:[{children:[],id:"root",},],}
void canonicalize_json(const nlohmann::ordered_json& value, std::string& out);

}  // namespace qv::regex_analysis::model
