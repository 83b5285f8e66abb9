#pragma once
// One level of suggested searches: sampled lines split at white space, numbers normalised away,
// the shared leading tokens skipped, and the lines grouped by their token at the position that
// divides them best. Each group becomes one suggestion (suggest_pattern.h), whose builder comes
// back here for the next level of a big group.
#include "regex_analysis/discovery/suggest_node.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::discovery {

// The token a line has at a position past its last one.
inline constexpr std::string_view kShortToken = "__SHORT__";

// The maximal runs of characters other than ASCII white space, one at a time.
class LineTokenCursor {
 public:
  explicit LineTokenCursor(std::string_view line) : rest_(line) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// Numbers, hex values and bracketed numbers as placeholders ("{INT}", "{FLOAT}", "{HEX}",
// "[{INT}]", ...), also inside a longer token ("id=0x1f" becomes "id={HEX}").
std::string normalise_token(std::string_view token);

// 1 for one line, else n / 800 kept within [2, 120].
size_t min_cluster_size_for(size_t line_count);

// What one call of cluster_lines_to_nodes hands the builder of each of its groups.
struct ClusterCall {
  const std::vector<std::string_view>& lines;
  std::string_view parent_key;
  uint32_t level;
  size_t branching_limit;
  uint32_t depth_limit;
  size_t min_cluster_size;
};

// At most `branching_limit` suggestions at depth `level`, biggest groups first; suggestions with
// equal patterns are joined. Levels up to `depth_limit` may get children.
std::vector<SuggestNode> cluster_lines_to_nodes(const std::vector<std::string_view>& lines, std::string_view parent_key,
                                                uint32_t level, size_t branching_limit, uint32_t depth_limit);

}  // namespace qv::regex_analysis::discovery
