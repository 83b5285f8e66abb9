#pragma once
// The command behind the suggestion dialog. It only reads the session.
#include "base/guarded.h"
#include "base/result.h"
#include "regex_analysis/discovery/suggest.h"
#include "regex_analysis/model/session_registry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv::regex_analysis::discovery {

// Samples the rows a child search of the node would run over and clusters them, all under the
// sessions lock.
Result<SuggestSearchesResult> ra_suggest_searches(SessionRegistry& sessions, const std::string& session_id,
                                                  const std::string& node_id, uint64_t offset, uint64_t limit,
                                                  uint64_t random_count, std::optional<uint32_t> random_seed);

}  // namespace qv::regex_analysis::discovery
