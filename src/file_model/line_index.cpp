#include "file_model/line_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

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

namespace {

// Below this many entries one thread converts them all: starting threads would cost more.
constexpr std::size_t kEntriesPerThread = std::size_t{1} << 20;

// The entries [first, end) as `block`'s lines; whether each lies before `size`, is at most
// `max_line_length` long and ends one LF or CR LF before the next entry starts. The table's last
// entry (end == count) is followed by nothing: its break is not checked.
bool fill_block(LineIndexBlock& block, const LineIndexEntry* entries, std::size_t first, std::size_t end,
                std::size_t count, std::uint32_t max_line_length, std::uint64_t size) {
  const std::uint64_t base = entries[first].offset_bytes;
  std::uint32_t* out = block.assign(base, end - first);
  const std::size_t paired = end == count ? end - 1 : end;
  // No branch per line: every check folds into one flag, so the loop runs as fast as memory does.
  std::uint64_t bad = 0;
  for (std::size_t i = first; i < paired; ++i) {
    const std::uint64_t offset = entries[i].offset_bytes;
    const std::uint32_t length = entries[i].length_bytes;
    const std::uint64_t gap = entries[i + 1].offset_bytes - offset - length;  // 1 after LF, 2 after CR LF
    bad |= static_cast<std::uint64_t>(gap - 1 > 1) | static_cast<std::uint64_t>(length > max_line_length) |
           static_cast<std::uint64_t>(offset > size);
    out[i - first] = static_cast<std::uint32_t>((offset - base) << 1) | static_cast<std::uint32_t>(gap == 2);
  }
  if (paired != end) {
    const LineIndexEntry& last = entries[end - 1];
    bad |= static_cast<std::uint64_t>(last.length_bytes > max_line_length) |
           static_cast<std::uint64_t>(last.offset_bytes > size);
    out[end - 1 - first] = static_cast<std::uint32_t>((last.offset_bytes - base) << 1);
  }
  return bad == 0;
}

// Where the block starting at entry `first` ends: after at most `capacity` entries, and before
// the first that starts too far above its first line to be kept in a block. Entries out of order
// only give a wrong end here; fill_block refuses them.
std::size_t block_end(const LineIndexEntry* entries, std::size_t first, std::size_t count, std::size_t capacity) {
  const std::size_t limit = std::min(count, first + capacity);
  const std::uint64_t base = entries[first].offset_bytes;
  const LineIndexEntry* beyond =
      std::partition_point(entries + first + 1, entries + limit,
                           [&](const LineIndexEntry& e) { return e.offset_bytes - base <= LineIndexBlock::kMaxSpan; });
  return static_cast<std::size_t>(beyond - entries);
}

}  // namespace

std::optional<LineIndex> LineIndex::from_entries(const LineIndexEntry* entries, std::size_t count,
                                                 std::uint32_t max_line_length, std::uint64_t size, unsigned threads) {
  LineIndex index;
  index.max_line_length_ = max_line_length;
  if (count == 0) return index;
  const std::size_t workers = std::clamp<std::size_t>(count / kEntriesPerThread, 1, std::max<std::size_t>(threads, 1));
  // A few blocks a worker, so that one slower thread does not hold up the rest.
  const std::size_t capacity = std::clamp<std::size_t>(count / (workers * 4) + 1, LineIndexBuilder::kFirstBlockEntries,
                                                       LineIndexBuilder::kMaxBlockEntries);
  std::vector<std::size_t> firsts;
  for (std::size_t first = 0; first < count; first = block_end(entries, first, count, capacity)) {
    firsts.push_back(first);
    index.blocks_.emplace_back(std::min(capacity, count - first));
  }
  firsts.push_back(count);

  std::atomic<std::size_t> next_block{0};
  std::atomic<bool> all_good{true};
  const auto convert = [&] {
    for (std::size_t b; (b = next_block.fetch_add(1, std::memory_order_relaxed)) < index.blocks_.size();) {
      if (!fill_block(index.blocks_[b], entries, firsts[b], firsts[b + 1], count, max_line_length, size)) {
        all_good.store(false, std::memory_order_relaxed);
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(convert);
    convert();
  }
  if (!all_good.load()) return std::nullopt;
  index.block_first_line_.assign(firsts.begin(), firsts.end() - 1);
  index.line_count_ = count;
  index.last_length_ = entries[count - 1].length_bytes;
  return index;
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

namespace {

constexpr std::uint32_t kSaturatedLength = 65535;

void store_saturated(char* out, std::uint32_t length) {
  const auto narrow = static_cast<std::uint16_t>(std::min(length, kSaturatedLength));
  std::memcpy(out, &narrow, sizeof narrow);
}

// The lengths of the lines whose `count` starts are given but the last, each the gap to the next line's start less the
// terminator, eight a step: a 10M-line index takes milliseconds, not the ~0.1 s of a line at a time.
void write_block_lengths(const std::uint32_t* packed, std::size_t count, char* out) {
  using Words = std::uint32_t __attribute__((vector_size(32)));
  using Halves = std::uint16_t __attribute__((vector_size(16)));
  constexpr std::size_t kStep = sizeof(Words) / sizeof(std::uint32_t);
  std::size_t i = 0;
  for (; i + kStep < count; i += kStep) {
    Words here;
    Words next;
    std::memcpy(&here, packed + i, sizeof here);
    std::memcpy(&next, packed + i + 1, sizeof next);
    Words length = (next >> 1) - (here >> 1) - 1 - (here & 1);
    length = length > kSaturatedLength ? kSaturatedLength : length;
    const Halves narrow = __builtin_convertvector(length, Halves);
    std::memcpy(out + 2 * i, &narrow, sizeof narrow);
  }
  for (; i + 1 < count; ++i) {
    store_saturated(out + 2 * i, (packed[i + 1] >> 1) - (packed[i] >> 1) - 1 - (packed[i] & 1));
  }
}

}  // namespace

void LineIndex::write_saturated_lengths(LineNumber first, LineNumber end, char* out) const {
  if (first.value >= end.value) return;
  const auto after = std::upper_bound(block_first_line_.begin(), block_first_line_.end(), first.value);
  for (auto b = static_cast<std::size_t>(after - block_first_line_.begin()) - 1;
       b < blocks_.size() && block_first_line_[b] < end.value; ++b) {
    const LineIndexBlock& block = blocks_[b];
    const std::size_t last = block.size() - 1;
    const std::size_t from = first.value > block_first_line_[b] ? first.value - block_first_line_[b] : 0;
    const std::size_t to = std::min<std::uint64_t>(block.size(), end.value - block_first_line_[b]);
    const std::size_t inner_to = std::min(to, last);
    if (from < inner_to) write_block_lengths(block.packed_starts() + from, inner_to - from + 1, out);
    if (to == block.size()) {
      const std::uint32_t last_length =
          b + 1 < blocks_.size()
              ? length_before(block.start(last), block.carriage_return(last), blocks_[b + 1].start(0))
              : last_length_;
      store_saturated(out + 2 * (last - from), last_length);
    }
    out += 2 * (to - from);
  }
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
