#pragma once
// The commands of the discovery dialog: discover the patterns of a file or of a node's rows, and
// merge a selection of them or neighbouring ones.
#include "base/guarded.h"
#include "base/result.h"
#include "file_model/session.h"
#include "regex_analysis/discovery/pattern_result.h"
#include "regex_analysis/model/session_registry.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::discovery {

inline constexpr uint64_t kDefaultMaxLines = 50000;
inline constexpr uint64_t kDefaultMinClusterSize = 3;
inline constexpr uint64_t kDefaultMaxClusters = 200;

// `node_id` "root" analyses the first `max_lines` lines of the session's file; any other node its
// result rows. Holds one lock at a time and never while clustering.
Result<std::vector<PatternResult>> ra_discover_patterns(SessionRegistry& sessions, file_model::Session& files,
                                                        const std::string& session_id, const std::string& node_id,
                                                        std::optional<uint64_t> max_lines,
                                                        std::optional<uint64_t> min_cluster_size,
                                                        std::optional<uint64_t> max_clusters);

Result<PatternResult> ra_merge_patterns(const std::vector<nlohmann::json>& patterns);

// Elements that are not objects with a string "regex" are left out of the answer.
std::vector<PatternResult> ra_auto_merge_patterns(const std::vector<nlohmann::json>& patterns);

}  // namespace qv::regex_analysis::discovery
