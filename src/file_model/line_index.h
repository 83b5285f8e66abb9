#pragma once
// The line index of a log file: byte offset and length of every line, the line number being the
// position. In memory a line costs 4 bytes: its start relative to the first line of its block, and
// whether a CR comes before its line feed; its length follows from where the next line starts (the
// last line's is kept). The sidecar stores the 12-byte LineIndexEntry instead. Entries live in
// blocks that are filled once and never moved, so the index grows without reallocating and a
// parallel scan can hand its segments over in order.
#include "base/units.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace qv::file_model {

#pragma pack(push, 1)
// A line as the index gives it; also the on-disk entry of the sidecar: u64 offset then u32 length,
// little-endian.
struct LineIndexEntry {
  std::uint64_t offset_bytes;
  std::uint32_t length_bytes;  // without the terminator, saturated at the u32 maximum

  ByteOffset offset() const { return ByteOffset(offset_bytes); }
  std::uint32_t length() const { return length_bytes; }
  bool operator==(const LineIndexEntry&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(LineIndexEntry) == 12, "a sidecar entry costs 12 bytes per line");
static_assert(std::endian::native == std::endian::little, "sidecar entries are stored as they lie in memory");

// A run of consecutive lines with a fixed capacity. Large blocks are mapped with transparent huge
// pages: first-touch page faults, not the scan, dominate indexing time otherwise.
class LineIndexBlock {
 public:
  // A line's start is kept in 31 bits above its block's first line.
  static constexpr std::uint64_t kMaxSpan = (std::uint64_t{1} << 31) - 1;

  explicit LineIndexBlock(std::size_t capacity);
  LineIndexBlock(LineIndexBlock&& other) noexcept
      : starts_(std::exchange(other.starts_, nullptr)),
        mapping_(std::exchange(other.mapping_, nullptr)),
        mapping_bytes_(other.mapping_bytes_),
        base_(other.base_),
        size_(other.size_),
        capacity_(other.capacity_) {}
  LineIndexBlock& operator=(LineIndexBlock&& other) noexcept;
  ~LineIndexBlock();

  // Whether a line starting at `offset` (past every line in the block) can join it.
  bool takes(std::uint64_t offset) const { return size_ == 0 || (size_ < capacity_ && offset - base_ <= kMaxSpan); }
  // Where the lines from `offset` on go, each written as push() writes it, room() of them at most;
  // filled() counts them in. Precondition: takes(offset).
  std::uint32_t* room_from(std::uint64_t offset) {
    if (size_ == 0) base_ = offset;
    return starts_ + size_;
  }
  std::size_t room() const { return capacity_ - size_; }
  void filled(std::size_t count) { size_ += count; }
  std::uint64_t base() const { return base_; }
  // Room for the block's `count` lines from `base` on, each written by the caller as
  // ((start - base) << 1) | carriage return; earlier lines are dropped. Precondition: count <= capacity().
  std::uint32_t* assign(std::uint64_t base, std::size_t count) {
    base_ = base;
    size_ = count;
    return starts_;
  }
  std::uint64_t start(std::size_t i) const { return base_ + (starts_[i] >> 1); }
  // The lines as written: start above base() shifted left by one, or'ed with the CR flag.
  const std::uint32_t* packed_starts() const { return starts_; }
  // Whether line i ends in CR LF, the CR being outside its length.
  bool carriage_return(std::size_t i) const { return (starts_[i] & 1u) != 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Bytes the block's lines take.
  std::uint64_t memory_bytes() const { return size_ * sizeof(std::uint32_t); }

 private:
  void release();

  std::uint32_t* starts_ = nullptr;
  void* mapping_ = nullptr;  // set when mapped rather than allocated
  std::size_t mapping_bytes_ = 0;
  std::uint64_t base_ = 0;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A line's length from its start, whether it ends in CR LF and where the next line starts.
inline std::uint32_t length_before(std::uint64_t start, bool carriage_return, std::uint64_t next_start) {
  const std::uint64_t length = next_start - start - 1 - (carriage_return ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
}

class LineIndex {
 public:
  LineIndex() = default;
  LineIndex(LineIndex&&) noexcept = default;
  LineIndex& operator=(LineIndex&&) noexcept = default;

  // Lines numbered by position from (offset, length) pairs as a scan finds them (each line ends
  // one LF or CR LF before the next), with the given maximum. Throws std::invalid_argument for
  // pairs no file gives.
  static LineIndex from_packed(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& pairs,
                               std::uint32_t max_line_length);
  // The lines of stored entries, many a step, on up to `threads` threads. None when an entry
  // starts past `size`, is longer than `max_line_length`, or does not end one LF or CR LF before
  // the next starts; a table with a length saturated at the u32 maximum is among these and takes
  // LineIndexFromEntries. Where the first line starts and the last one ends is the caller's to check.
  static std::optional<LineIndex> from_entries(const LineIndexEntry* entries, std::size_t count,
                                               std::uint32_t max_line_length, std::uint64_t size, unsigned threads);

  std::uint64_t line_count() const { return line_count_; }
  std::uint32_t max_line_length() const { return max_line_length_; }
  // Precondition: line < line_count().
  LineIndexEntry entry(LineNumber line) const;
  // Calls visit(const LineIndexEntry&) for every line in order.
  template <typename Visit>
  void for_each_entry(Visit&& visit) const;
  // The lengths of lines [first, end) saturated at 65535, as little-endian u16: 2 bytes a line
  // into out. Precondition: end <= line_count().
  void write_saturated_lengths(LineNumber first, LineNumber end, char* out) const;
  // Bytes of the lines (4 per line).
  std::uint64_t memory_bytes() const;

  // Appends the blocks of the following lines (a scan's segments, in order), the last of them
  // `last_length` long; empty blocks are dropped.
  void append_blocks(std::vector<LineIndexBlock> blocks, std::uint32_t last_length);
  void raise_max_line_length(std::uint32_t length) { max_line_length_ = std::max(max_line_length_, length); }

 private:
  std::vector<LineIndexBlock> blocks_;
  std::vector<std::uint64_t> block_first_line_;
  std::uint64_t line_count_ = 0;
  std::uint32_t max_line_length_ = 0;
  std::uint32_t last_length_ = 0;
};

template <typename Visit>
void LineIndex::for_each_entry(Visit&& visit) const {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const LineIndexBlock& block = blocks_[b];
    const bool last_block = b + 1 == blocks_.size();
    for (std::size_t i = 0; i < block.size(); ++i) {
      const std::uint64_t start = block.start(i);
      std::uint32_t length = last_length_;
      if (i + 1 < block.size()) {
        length = length_before(start, block.carriage_return(i), block.start(i + 1));
      } else if (!last_block) {
        length = length_before(start, block.carriage_return(i), blocks_[b + 1].start(0));
      }
      visit(LineIndexEntry{start, length});
    }
  }
}

// Collects the lines of one scan segment into blocks.
class LineIndexBuilder {
 public:
  // Blocks grow from 16 KiB to 8 MiB, so small files stay small and big ones use few blocks.
  static constexpr std::size_t kFirstBlockEntries = std::size_t{1} << 12;
  static constexpr std::size_t kMaxBlockEntries = std::size_t{1} << 21;

  // Where lines go straight into a block: the line starting at `offset` goes to out[0] as
  // ((offset - base) << 1) | carriage return, and so on for up to `lines` lines, as long as each
  // starts before `starts_below`.
  struct Room {
    std::uint32_t* out;
    std::uint64_t base;
    std::size_t lines;
    std::uint64_t starts_below;
  };
  // Room for at least the line at `offset`; filled() then counts in the lines written.
  Room room_from(std::uint64_t offset) {
    if (blocks_.empty() || !blocks_.back().takes(offset)) {
      blocks_.emplace_back(blocks_.empty() ? kFirstBlockEntries
                                           : std::min(kMaxBlockEntries, 2 * blocks_.back().capacity()));
    }
    LineIndexBlock& block = blocks_.back();
    std::uint32_t* out = block.room_from(offset);
    return {out, block.base(), block.room(), block.base() + LineIndexBlock::kMaxSpan + 1};
  }
  // The first `lines` lines of the last room, the last of them `last_length` long.
  void filled(std::size_t lines, std::uint32_t last_length) {
    if (lines == 0) return;
    blocks_.back().filled(lines);
    count_ += lines;
    last_length_ = last_length;
  }
  // A line at `offset`, `length` long, ended by CR LF when `carriage_return` (else by LF or the end).
  void push(std::uint64_t offset, std::uint32_t length, bool carriage_return) {
    const Room room = room_from(offset);
    room.out[0] = static_cast<std::uint32_t>((offset - room.base) << 1) | (carriage_return ? 1u : 0u);
    filled(1, length);
  }
  std::uint64_t count() const { return count_; }
  std::uint32_t last_length() const { return last_length_; }
  std::vector<LineIndexBlock> take_blocks() { return std::move(blocks_); }

 private:
  std::vector<LineIndexBlock> blocks_;
  std::uint64_t count_ = 0;
  std::uint32_t last_length_ = 0;
};

// Builds an index from stored (offset, length) entries, which say nothing of CRs: each line's
// break is read off the gap to the next line's start.
class LineIndexFromEntries {
 public:
  // False when the previous entry does not end one LF or CR LF before this one starts.
  bool add(const LineIndexEntry& entry);
  // The index of the entries added.
  LineIndex finish(std::uint32_t max_line_length) &&;

 private:
  LineIndexBuilder builder_;
  LineIndexEntry pending_{};
  bool has_pending_ = false;
};

}  // namespace qv::file_model
