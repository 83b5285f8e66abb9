#include "file_model/line_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace qv::file_model {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LineIndexBlock::LineIndexBlock(std::size_t capacity) : capacity_(capacity) {
  const std::size_t bytes = capacity * sizeof(LineIndexEntry);
  if (bytes < kHugePage) {
    entries_ = new LineIndexEntry[capacity];
    return;
  }
  // Over-map by one huge page to align the entries on one.
  mapping_bytes_ = bytes + kHugePage;
  mapping_ =
      ::mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    throw std::bad_alloc();
  }
  const auto start = (reinterpret_cast<std::uintptr_t>(mapping_) + kHugePage - 1) & ~(kHugePage - 1);
  entries_ = reinterpret_cast<LineIndexEntry*>(start);
  ::madvise(entries_, bytes, MADV_HUGEPAGE);  // advisory: without it the block works the same
}

LineIndexBlock& LineIndexBlock::operator=(LineIndexBlock&& other) noexcept {
  if (this != &other) {
    release();
    entries_ = std::exchange(other.entries_, nullptr);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_bytes_ = other.mapping_bytes_;
    size_ = other.size_;
    capacity_ = other.capacity_;
  }
  return *this;
}

LineIndexBlock::~LineIndexBlock() { release(); }

void LineIndexBlock::release() {
  if (mapping_)
    ::munmap(mapping_, mapping_bytes_);
  else
    delete[] entries_;
  mapping_ = nullptr;
  entries_ = nullptr;
}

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
  for (const LineIndexBlock& block : blocks_) bytes += block.size() * sizeof(LineIndexEntry);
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

}  // namespace qv::file_model
