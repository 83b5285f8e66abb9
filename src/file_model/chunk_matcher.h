#pragma once
// Picks out the lines of a chunk of a text source that may hold a match of a line matcher,
// searching the chunk as one block with the line searcher (engine scanning and the required
// literal) instead of matching every line on its own.
#include "file_model/text_buffer.h"
#include "line_search/line_matcher.h"
#include "line_search/literal_finder.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::file_model {

class ChunkMatcher {
 public:
  // Without a matcher every line is a candidate.
  explicit ChunkMatcher(const line_search::LineMatcher* matcher);

  // Indices into `lines`, ascending, of the lines to match one by one: every line that the matcher
  // matches is among them, and only those unless the matcher gave up on the chunk.
  std::vector<std::size_t> candidates(const std::vector<LineDescriptor>& lines);

 private:
  std::unique_ptr<line_search::LineMatcher> matcher_;  // null when every line is a candidate
  std::optional<line_search::LiteralFinder> literal_;  // made from the first chunk's text
  std::string block_;                                  // the chunk's lines, each ended by a line feed
};

}  // namespace qv::file_model
