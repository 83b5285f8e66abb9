#include "file_model/chunk_matcher.h"

#include "line_search/block_search.h"

#include <numeric>

namespace qv::file_model {
namespace {

// How much of the first chunk tells which bytes of the literal are rare in this source.
constexpr std::size_t kLiteralSampleBytes = std::size_t{64} << 10;

std::vector<std::size_t> every_line(std::size_t count) {
  std::vector<std::size_t> all(count);
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

}  // namespace

ChunkMatcher::ChunkMatcher(const line_search::LineMatcher* matcher) {
  if (matcher) matcher_ = matcher->fork();
}

std::vector<std::size_t> ChunkMatcher::candidates(const std::vector<LineDescriptor>& lines) {
  if (!matcher_) return every_line(lines.size());
  // The sources' lines never hold a line feed, so joined by one they keep their texts exactly.
  block_.clear();
  for (const LineDescriptor& line : lines) {
    block_ += line.text;
    block_ += '\n';
  }
  if (matcher_->required_literal() && !literal_) {
    literal_.emplace(*matcher_->required_literal(), std::string_view(block_).substr(0, kLiteralSampleBytes));
  }
  const line_search::BlockScan scan = line_search::search_block(block_, *matcher_, literal_ ? &*literal_ : nullptr,
                                                                line_search::LineText::kWithoutLineFeed, nullptr);
  if (scan.failure) return every_line(lines.size());
  std::vector<std::size_t> picked;
  picked.reserve(scan.matches.size());
  for (const line_search::MatchedLine& match : scan.matches) picked.push_back(static_cast<std::size_t>(match.number));
  return picked;
}

}  // namespace qv::file_model
