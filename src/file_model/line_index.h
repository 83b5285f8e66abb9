#pragma once
// The line index of a log file: byte offset and length of every line, 12 bytes per line, the line
// number being the position. Entries live in blocks that are filled once and never moved, so the
// index grows without reallocating and a parallel scan can hand its segments over in order.
#include "base/units.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qv::file_model {

#pragma pack(push, 1)
// Also the on-disk entry of the sidecar: u64 offset then u32 length, little-endian.
struct LineIndexEntry {
  std::uint64_t offset_bytes;
  std::uint32_t length_bytes;  // without the terminator

  ByteOffset offset() const { return ByteOffset(offset_bytes); }
  std::uint32_t length() const { return length_bytes; }
};
#pragma pack(pop)
static_assert(sizeof(LineIndexEntry) == 12, "an index entry costs 12 bytes per line");
static_assert(std::endian::native == std::endian::little, "index entries are stored as they lie in memory");

// A run of consecutive entries with a fixed capacity. Large blocks are mapped with transparent
// huge pages: first-touch page faults, not the scan, dominate indexing time otherwise.
class LineIndexBlock {
 public:
  explicit LineIndexBlock(std::size_t capacity);
  LineIndexBlock(LineIndexBlock&& other) noexcept
      : entries_(std::exchange(other.entries_, nullptr)),
        mapping_(std::exchange(other.mapping_, nullptr)),
        mapping_bytes_(other.mapping_bytes_),
        size_(other.size_),
        capacity_(other.capacity_) {}
  LineIndexBlock& operator=(LineIndexBlock&& other) noexcept;
  ~LineIndexBlock();

  bool full() const { return size_ == capacity_; }
  void push(std::uint64_t offset, std::uint32_t length) { entries_[size_++] = {offset, length}; }
  // For bulk loading: the whole capacity, then the count actually filled.
  LineIndexEntry* data() { return entries_; }
  const LineIndexEntry* data() const { return entries_; }
  void set_size(std::size_t size) { size_ = size; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void release();

  LineIndexEntry* entries_ = nullptr;
  void* mapping_ = nullptr;  // set when mapped rather than allocated
  std::size_t mapping_bytes_ = 0;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class LineIndex {
 public:
  LineIndex() = default;
  LineIndex(LineIndex&&) noexcept = default;
  LineIndex& operator=(LineIndex&&) noexcept = default;

  // Lines numbered by position from (offset, length) pairs, with the given maximum.
  static LineIndex from_packed(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                               std::uint32_t max_line_length);

  std::uint64_t line_count() const { return line_count_; }
  std::uint32_t max_line_length() const { return max_line_length_; }
  // Precondition: line < line_count().
  const LineIndexEntry& entry(LineNumber line) const;
  const std::vector<LineIndexBlock>& blocks() const { return blocks_; }
  // Bytes of the entries (12 per line).
  std::uint64_t memory_bytes() const;

  // Appends the blocks of the following lines (a scan's segments, in order); empty blocks are dropped.
  void append_blocks(std::vector<LineIndexBlock> blocks);
  void raise_max_line_length(std::uint32_t length) { max_line_length_ = std::max(max_line_length_, length); }

 private:
  std::vector<LineIndexBlock> blocks_;
  std::vector<std::uint64_t> block_first_line_;
  std::uint64_t line_count_ = 0;
  std::uint32_t max_line_length_ = 0;
};

// Collects the entries of one scan segment into blocks.
class LineIndexBuilder {
 public:
  // Blocks grow from 48 KiB to 12 MiB, so small files stay small and big ones use few blocks.
  static constexpr std::size_t kFirstBlockEntries = std::size_t{1} << 12;
  static constexpr std::size_t kMaxBlockEntries = std::size_t{1} << 20;

  void push(std::uint64_t offset, std::uint32_t length) {
    if (blocks_.empty() || blocks_.back().full()) {
      blocks_.emplace_back(blocks_.empty() ? kFirstBlockEntries
                                           : std::min(kMaxBlockEntries, 2 * blocks_.back().capacity()));
    }
    blocks_.back().push(offset, length);
    ++count_;
  }
  std::uint64_t count() const { return count_; }
  std::vector<LineIndexBlock> take_blocks() { return std::move(blocks_); }

 private:
  std::vector<LineIndexBlock> blocks_;
  std::uint64_t count_ = 0;
};

}  // namespace qv::file_model
