#include "file_model/line_index.h"

#include <algorithm>

namespace file_model {

LineIndex LineIndex::from_packed(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                                 std::uint32_t max_line_length) {
  LineIndex index;
  if (!pairs.empty()) {
    std::vector<LineIndexBlock> blocks;
    blocks.emplace_back(pairs.size());
    for (const auto& [offset, length] : pairs) blocks.back().push(offset, length);
    index.append_blocks(std::move(blocks));
  }
  index.max_line_length_ = max_line_length;
  return index;
}

const LineIndexEntry& LineIndex::entry(LineNumber line) const {
  const auto after = std::upper_bound(block_first_line_.begin(), block_first_line_.end(), line.value);
  const std::size_t block = static_cast<std::size_t>(after - block_first_line_.begin()) - 1;
  return blocks_[block].data()[line.value - block_first_line_[block]];
}

std::uint64_t LineIndex::memory_bytes() const {
  std::uint64_t bytes = 0;
  for (const LineIndexBlock& block : blocks_) bytes += block.capacity() * sizeof(LineIndexEntry);
  return bytes;
}

void LineIndex::append_blocks(std::vector<LineIndexBlock> blocks) {
  for (LineIndexBlock& block : blocks) {
    if (block.size() == 0) continue;
    block_first_line_.push_back(line_count_);
    line_count_ += block.size();
    blocks_.push_back(std::move(block));
  }
}

}  // namespace file_model
