#include "file_model/line_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace qv::file_model {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LineIndexBlock::LineIndexBlock(std::size_t capacity) : capacity_(capacity) {
  const std::size_t bytes = capacity * sizeof(std::uint32_t);
  if (bytes < kHugePage) {
    starts_ = new std::uint32_t[capacity];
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
  starts_ = reinterpret_cast<std::uint32_t*>(start);
  ::madvise(starts_, bytes, MADV_HUGEPAGE);  // advisory: without it the block works the same
}

LineIndexBlock& LineIndexBlock::operator=(LineIndexBlock&& other) noexcept {
  if (this != &other) {
    release();
    starts_ = std::exchange(other.starts_, nullptr);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_bytes_ = other.mapping_bytes_;
    base_ = other.base_;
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
    delete[] starts_;
  mapping_ = nullptr;
  starts_ = nullptr;
}

LineIndex LineIndex::from_packed(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                                 std::uint32_t max_line_length) {
  LineIndexFromEntries entries;
  for (const auto& [offset, length] : pairs) {
    if (!entries.add({offset, length})) throw std::invalid_argument("a line must end one LF or CR LF before the next");
  }
  return std::move(entries).finish(max_line_length);
}

LineIndexEntry LineIndex::entry(LineNumber line) const {
  const auto after = std::upper_bound(block_first_line_.begin(), block_first_line_.end(), line.value);
  const std::size_t b = static_cast<std::size_t>(after - block_first_line_.begin()) - 1;
  const LineIndexBlock& block = blocks_[b];
  const std::size_t i = line.value - block_first_line_[b];
  const std::uint64_t start = block.start(i);
  if (line.value + 1 == line_count_) return {start, last_length_};
  const std::uint64_t next_start = i + 1 < block.size() ? block.start(i + 1) : blocks_[b + 1].start(0);
  return {start, length_before(start, block.carriage_return(i), next_start)};
}

std::uint64_t LineIndex::memory_bytes() const {
  std::uint64_t bytes = 0;
  for (const LineIndexBlock& block : blocks_) bytes += block.memory_bytes();
  return bytes;
}

void LineIndex::append_blocks(std::vector<LineIndexBlock> blocks, std::uint32_t last_length) {
  for (LineIndexBlock& block : blocks) {
    if (block.size() == 0) continue;
    block_first_line_.push_back(line_count_);
    line_count_ += block.size();
    blocks_.push_back(std::move(block));
    last_length_ = last_length;
  }
}

bool LineIndexFromEntries::add(const LineIndexEntry& entry) {
  if (has_pending_) {
    const std::uint64_t end = pending_.offset_bytes + pending_.length_bytes;
    if (entry.offset_bytes <= end) return false;
    const bool carriage_return = entry.offset_bytes - end == 2;
    if (length_before(pending_.offset_bytes, carriage_return, entry.offset_bytes) != pending_.length_bytes) {
      return false;
    }
    builder_.push(pending_.offset_bytes, pending_.length_bytes, carriage_return);
  }
  pending_ = entry;
  has_pending_ = true;
  return true;
}

LineIndex LineIndexFromEntries::finish(std::uint32_t max_line_length) && {
  if (has_pending_) builder_.push(pending_.offset_bytes, pending_.length_bytes, false);
  LineIndex index;
  const std::uint32_t last_length = builder_.last_length();
  index.append_blocks(builder_.take_blocks(), last_length);
  index.raise_max_line_length(max_line_length);
  return index;
}

}  // namespace qv::file_model
