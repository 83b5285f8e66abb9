#include "regex_analysis/model/result_line.h"

#include <malloc.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace qv::regex_analysis::model {
namespace {

// What most rows do not have.
struct Extras {
  std::vector<DecorationRange> decorations;
  CaptureStyles capture_styles;
  NamedValues scoped_captures;

  bool empty() const { return decorations.empty() && capture_styles.empty() && scoped_captures.empty(); }
};

// A block is this header, then the pointers its flags name (owner, extras, names, in that order),
// then `capture_count` CaptureRefs, then `text_size` bytes of text. A block without an owner holds
// its display text first, then the original text when stored, then the captures found in
// neither; a block with an owner shows the owner's display text and holds only the rest. Offsets
// count from the display text's start on, past its end into what follows it.
//
// Blocks never change once shared: copies of a row share its block, and a child row that shows
// its parent row's text refers to the block that holds the text (the owner), counted as one more
// user. A row that shows such a text with nothing else but empty captures needs no block of its
// own: its pointer is the owner's, tagged (kViewTag) with its number of captures.
struct Header {
  // Counted also through rows that only read the block.
  mutable std::atomic<uint32_t> users;
  uint32_t flags;
  uint32_t text_size;
  uint32_t display_size;
  // kOriginalIsDisplay when the original text equals a non-empty display text.
  uint32_t original_size;
  uint32_t capture_count;
};
static_assert(sizeof(Header) == 24);

constexpr uint32_t kHasOwner = 1;
constexpr uint32_t kHasExtras = 2;
constexpr uint32_t kHasNames = 4;
// The flags above each name a pointer after the header; this one says where the block lives.
constexpr uint32_t kSlotFlags = kHasOwner | kHasExtras | kHasNames;
constexpr uint32_t kInRegion = 8;

// A capture's bytes.
struct CaptureRef {
  uint32_t offset;
  uint32_t size;
};

constexpr uint32_t kOriginalIsDisplay = UINT32_MAX;

// The pointers after the header.
union Slot {
  const std::byte* owner;
  Extras* extras;
  const CaptureNames* names;
};

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "the low four bits of a block's address tag views");
constexpr uintptr_t kViewTag = 1;
constexpr uintptr_t kTagBits = 15;
// Captures a view can count in the three tag bits above kViewTag.
constexpr size_t kMostViewCaptures = 7;

bool is_view(const std::byte* pointer) { return (reinterpret_cast<uintptr_t>(pointer) & kViewTag) != 0; }

const std::byte* untagged(const std::byte* pointer) {
  return reinterpret_cast<const std::byte*>(reinterpret_cast<uintptr_t>(pointer) & ~kTagBits);
}

std::byte* view_of(const std::byte* owner, size_t captures) {
  return reinterpret_cast<std::byte*>(reinterpret_cast<uintptr_t>(owner) | (captures << 1) | kViewTag);
}

size_t view_captures(const std::byte* pointer) { return (reinterpret_cast<uintptr_t>(pointer) & kTagBits) >> 1; }

const Header& header_of(const std::byte* block) { return *reinterpret_cast<const Header*>(block); }
Header& header_of(std::byte* block) { return *reinterpret_cast<Header*>(block); }

// The pointers that these slot flags name; a table, since without the POPCNT instruction
// std::popcount is a library call, and every read of a row's text counts its slots.
size_t slots_named(uint32_t flags) {
  constexpr std::array<uint8_t, 8> kSlots = {0, 1, 1, 2, 1, 2, 2, 3};
  static_assert(kSlotFlags == 7);
  return kSlots[flags & kSlotFlags];
}

size_t slot_index(uint32_t flags, uint32_t flag) { return slots_named(flags & (flag - 1)); }

const Slot& slot_of(const std::byte* block, uint32_t flag) {
  return reinterpret_cast<const Slot*>(block + sizeof(Header))[slot_index(header_of(block).flags, flag)];
}
Slot& slot_of(std::byte* block, uint32_t flag) {
  return reinterpret_cast<Slot*>(block + sizeof(Header))[slot_index(header_of(block).flags, flag)];
}

size_t refs_offset(const std::byte* block) {
  return sizeof(Header) + slots_named(header_of(block).flags) * sizeof(Slot);
}

const CaptureRef* refs_of(const std::byte* block) {
  return reinterpret_cast<const CaptureRef*>(block + refs_offset(block));
}

const char* own_text_of(const std::byte* block) {
  return reinterpret_cast<const char*>(block + refs_offset(block) +
                                       header_of(block).capture_count * sizeof(CaptureRef));
}

// The block that holds the display text of the row with this (non-null) pointer.
const std::byte* text_owner(const std::byte* pointer) {
  if (is_view(pointer)) return untagged(pointer);
  return (header_of(pointer).flags & kHasOwner) ? slot_of(pointer, kHasOwner).owner : pointer;
}

std::string_view display_of(const std::byte* pointer) {
  const std::byte* owner = text_owner(pointer);
  return {own_text_of(owner), header_of(owner).display_size};
}

// The bytes at `offset` of a block (not a view).
std::string_view text_at(const std::byte* block, uint32_t offset, uint32_t size) {
  const Header& header = header_of(block);
  if (!(header.flags & kHasOwner)) return {own_text_of(block) + offset, size};
  if (offset < header.display_size) return {display_of(block).data() + offset, size};
  return {own_text_of(block) + (offset - header.display_size), size};
}

// Null also while an Unpacked holds them.
Extras*& extras_slot(std::byte* block) { return slot_of(block, kHasExtras).extras; }

const Extras* extras_of(const std::byte* pointer) {
  if (!pointer || is_view(pointer) || !(header_of(pointer).flags & kHasExtras)) return nullptr;
  return slot_of(pointer, kHasExtras).extras;
}

const CaptureNames* names_of(const std::byte* pointer) {
  if (!pointer || is_view(pointer) || !(header_of(pointer).flags & kHasNames)) return nullptr;
  return slot_of(pointer, kHasNames).names;
}

// What this thread's releases handed to the allocator; see row_bytes_freed_to_allocator_here.
thread_local std::size_t bytes_freed_to_allocator = 0;

void acquire(const std::byte* pointer) {
  if (pointer) header_of(untagged(pointer)).users.fetch_add(1, std::memory_order_relaxed);
}

void release(const std::byte* pointer) {
  if (!pointer) return;
  auto* block = const_cast<std::byte*>(untagged(pointer));
  if (header_of(block).users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const uint32_t flags = header_of(block).flags;
  if (flags & kHasOwner) release(slot_of(block, kHasOwner).owner);
  if (flags & kHasExtras) delete extras_slot(block);
  header_of(block).~Header();
  if (flags & kInRegion) {
    free_region_block(block);
  } else {
    bytes_freed_to_allocator += ::malloc_usable_size(block);
    ::operator delete(block);
  }
}

uint32_t checked_size(size_t size) {
  if (size >= kOriginalIsDisplay) throw std::length_error("A result row's texts exceed 4 GiB");
  return static_cast<uint32_t>(size);
}

bool lies_within(std::string_view part, std::string_view whole) {
  const std::less_equal<const char*> at_most;
  return at_most(whole.data(), part.data()) && at_most(part.data() + part.size(), whole.data() + whole.size());
}

// Where a capture's bytes already are in the row's texts (display, then original), if anywhere.
std::optional<size_t> offset_in_texts(std::string_view capture, std::string_view display, std::string_view original) {
  if (capture.empty()) return 0;
  if (lies_within(capture, display)) return static_cast<size_t>(capture.data() - display.data());
  if (const size_t at = display.find(capture); at != std::string_view::npos) return at;
  if (const size_t at = original.find(capture); at != std::string_view::npos) return display.size() + at;
  return std::nullopt;
}

// Copies `bytes` to `out`; the end of the copy.
char* append(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Capture refs on the stack for the usual few groups.
class CaptureRefs {
 public:
  explicit CaptureRefs(size_t count) : count_(count) {
    if (count > local_.size()) heap_.resize(count);
  }
  CaptureRef& operator[](size_t g) { return data()[g]; }
  CaptureRef* data() { return heap_.empty() ? local_.data() : heap_.data(); }
  size_t bytes() const { return count_ * sizeof(CaptureRef); }

 private:
  size_t count_;
  std::array<CaptureRef, 8> local_;
  std::vector<CaptureRef> heap_;
};

// What a new block is made of. `owner`, when set, is the block whose display text `display` is.
struct BlockParts {
  std::string_view display;
  std::string_view original;
  std::span<const std::string_view> captures;
  const CaptureNames* names = nullptr;
  const std::byte* owner = nullptr;
};

// The pointer of a row of these parts; it takes the extras over once it is made. Null when there
// is nothing to hold.
std::byte* pack(const BlockParts& parts, std::unique_ptr<Extras>& extras, BlockRegions* regions = nullptr) {
  if (extras && extras->empty()) extras.reset();
  const std::string_view display = parts.display;
  const auto captures = parts.captures;
  if (display.empty() && parts.original.empty() && captures.empty() && !extras) return nullptr;
  const bool shown = parts.owner != nullptr;
  // A view has no names: it stands for names only whose empty texts are left out.
  const bool names_kept = parts.names && parts.names->names_only();
  if (shown && !names_kept && parts.original.empty() && !extras && captures.size() <= kMostViewCaptures &&
      std::all_of(captures.begin(), captures.end(), [](std::string_view c) { return c.empty(); })) {
    acquire(parts.owner);
    return view_of(parts.owner, captures.size());
  }
  const bool original_is_display = !display.empty() && parts.original == display;
  const std::string_view stored_original = original_is_display ? std::string_view() : parts.original;

  CaptureRefs refs(captures.size());
  size_t end = display.size() + stored_original.size();
  for (size_t g = 0; g < captures.size(); ++g) {
    if (const auto at = offset_in_texts(captures[g], display, stored_original)) {
      refs[g] = {checked_size(*at), checked_size(captures[g].size())};
    } else {
      refs[g] = {checked_size(end), checked_size(captures[g].size())};
      end += captures[g].size();
    }
  }
  const size_t text_size = shown ? end - display.size() : end;

  uint32_t flags = (shown ? kHasOwner : 0) | (extras ? kHasExtras : 0) | (parts.names ? kHasNames : 0);
  // Checked before anything is allocated.
  const uint32_t text_bytes = checked_size(text_size);
  const uint32_t display_bytes = checked_size(display.size());
  const uint32_t original_bytes = original_is_display ? kOriginalIsDisplay : checked_size(stored_original.size());
  const uint32_t capture_count = checked_size(captures.size());
  const size_t slots = slots_named(flags) * sizeof(Slot);
  const size_t block_bytes = sizeof(Header) + slots + refs.bytes() + text_size;
  auto* block = static_cast<std::byte*>(regions ? regions->allocate(block_bytes) : nullptr);
  if (block) {
    flags |= kInRegion;
  } else {
    block = static_cast<std::byte*>(::operator new(block_bytes));
  }
  new (block) Header{{1}, flags, text_bytes, display_bytes, original_bytes, capture_count};
  std::memcpy(block + sizeof(Header) + slots, refs.data(), refs.bytes());
  char* text = reinterpret_cast<char*>(block + sizeof(Header) + slots + refs.bytes());
  // `text` stands for the offset just past the display text when that text is the owner's.
  const size_t skipped = shown ? display.size() : 0;
  char* tail = append(shown ? text : append(text, display), stored_original);
  for (size_t g = 0; g < captures.size(); ++g) {
    if (!captures[g].empty() && refs[g].offset == static_cast<size_t>(tail - text) + skipped) {
      tail = append(tail, captures[g]);
    }
  }
  if (shown) {
    acquire(parts.owner);
    slot_of(block, kHasOwner).owner = parts.owner;
  }
  if (parts.names) slot_of(block, kHasNames).names = parts.names;
  if (extras) extras_slot(block) = extras.release();
  return block;
}

// A row's texts as views into its block, with its extras: what the setters change one part of
// before packing anew. Extras that only this row holds are taken out of the block, and go back to
// it when nothing was packed.
class Unpacked {
 public:
  Unpacked(const ResultLine& row, std::byte* pointer)
      : display(row.display_text()), original(row.original_text()), names(names_of(pointer)) {
    const size_t groups = names && names->names_only() ? header_of(pointer).capture_count : row.capture_count();
    captures.reserve(groups);
    for (size_t g = 0; g < groups; ++g) captures.push_back(row.group_text(g));
    if (!pointer) return;
    if (text_owner(pointer) != pointer) owner_ = text_owner(pointer);
    const Extras* extras = extras_of(pointer);
    if (!extras) return;
    if (header_of(pointer).users.load(std::memory_order_acquire) == 1) {
      block_ = pointer;
      extras_.reset(std::exchange(extras_slot(pointer), nullptr));
    } else {
      extras_ = std::make_unique<Extras>(*extras);
    }
  }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  ~Unpacked() {
    if (block_ && extras_) extras_slot(block_) = extras_.release();
  }

  Extras& extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }
  // The named groups' texts stored as named values, for captures about to change.
  void keep_named_texts(const ResultLine& row) {
    if (!names) return;
    extras().scoped_captures = row.scoped_captures().copy();
    drop_names();
  }
  // The row without its names, and without the groups that were theirs alone.
  void drop_names() {
    if (names && names->names_only()) captures.clear();
    names = nullptr;
  }
  std::byte* pack() {
    // Still the owner's text when the display text was left as it is.
    const bool shown =
        owner_ && display.data() == display_of(owner_).data() && display.size() == display_of(owner_).size();
    return model::pack({display, original, captures, names, shown ? owner_ : nullptr}, extras_);
  }

  std::string_view display;
  std::string_view original;
  std::vector<std::string_view> captures;
  const CaptureNames* names;

 private:
  const std::byte* owner_ = nullptr;
  // The block the extras were taken out of.
  std::byte* block_ = nullptr;
  std::unique_ptr<Extras> extras_;
};

std::string_view name_of_capture(const CaptureNames::Entry& entry) { return entry.name; }

}  // namespace

const CaptureNames* CaptureNames::intern(std::span<const std::pair<size_t, std::string>> groups, Groups groups_are) {
  if (groups.empty()) return nullptr;
  std::vector<Entry> entries;
  entries.reserve(groups.size());
  for (const auto& [group, name] : groups) entries.push_back({name, group});
  const auto by_name_then_group = [](const Entry& a, const Entry& b) {
    return a.name != b.name ? a.name < b.name : a.group < b.group;
  };
  std::sort(entries.begin(), entries.end(), by_name_then_group);
  const auto same_name = [](const Entry& a, const Entry& b) { return a.name == b.name; };
  entries.erase(std::unique(entries.begin(), entries.end(), same_name), entries.end());

  static std::mutex mutex;
  static std::vector<std::unique_ptr<const CaptureNames>> lists;
  const auto same_entries = [&](const std::unique_ptr<const CaptureNames>& list) {
    return list->groups_are_ == groups_are &&
           std::equal(list->entries_.begin(), list->entries_.end(), entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.name == b.name && a.group == b.group; });
  };
  const std::lock_guard lock(mutex);
  if (const auto known = std::find_if(lists.begin(), lists.end(), same_entries); known != lists.end()) {
    return known->get();
  }
  lists.push_back(std::unique_ptr<const CaptureNames>(new CaptureNames(std::move(entries), groups_are)));
  return lists.back().get();
}

ResultLine::ResultLine(Parts parts) : line_number_(parts.line_number) {
  const std::vector<std::string_view> captures(parts.captures.begin(), parts.captures.end());
  auto extras = std::make_unique<Extras>(
      Extras{std::move(parts.decorations), std::move(parts.capture_styles), std::move(parts.scoped_captures)});
  block_ = pack({parts.display_text, parts.original_text, captures}, extras);
}

ResultLine::ResultLine(LineNumber line_number, std::string_view display_text,
                       std::span<const std::string_view> captures, NamedValues named, BlockRegions* regions)
    : line_number_(line_number) {
  auto extras = named.empty() ? nullptr : std::make_unique<Extras>(Extras{{}, {}, std::move(named)});
  block_ = pack({display_text, {}, captures}, extras, regions);
}

ResultLine::ResultLine(LineNumber line_number, std::string_view display_text,
                       std::span<const std::string_view> captures, const CaptureNames* names, BlockRegions* regions)
    : line_number_(line_number) {
  std::unique_ptr<Extras> none;
  block_ = pack({display_text, {}, captures, names}, none, regions);
}

ResultLine ResultLine::showing_text_of(const ResultLine& parent, std::span<const std::string_view> captures,
                                       const CaptureNames* names, BlockRegions* regions) {
  std::unique_ptr<Extras> none;
  ResultLine row;
  row.line_number_ = parent.line_number_;
  row.block_ = pack({parent.display_text(), {}, captures, names, parent.block_ ? text_owner(parent.block_) : nullptr},
                    none, regions);
  return row;
}

ResultLine ResultLine::showing_text_of(const ResultLine& parent, std::span<const std::string_view> captures,
                                       NamedValues named) {
  auto extras = named.empty() ? nullptr : std::make_unique<Extras>(Extras{{}, {}, std::move(named)});
  ResultLine row;
  row.line_number_ = parent.line_number_;
  row.block_ =
      pack({parent.display_text(), {}, captures, nullptr, parent.block_ ? text_owner(parent.block_) : nullptr}, extras);
  return row;
}

ResultLine ResultLine::unchanged_line(LineNumber line_number, std::string_view text) {
  ResultLine row(line_number, text);
  if (row.block_) header_of(row.block_).original_size = kOriginalIsDisplay;
  return row;
}

ResultLine::ResultLine(const ResultLine& other) : line_number_(other.line_number_), block_(other.block_) {
  acquire(block_);
}

ResultLine& ResultLine::operator=(const ResultLine& other) {
  if (this != &other) *this = ResultLine(other);
  return *this;
}

ResultLine& ResultLine::operator=(ResultLine&& other) noexcept {
  if (this != &other) {
    line_number_ = other.line_number_;
    replace_block(std::exchange(other.block_, nullptr));
  }
  return *this;
}

ResultLine::~ResultLine() { replace_block(nullptr); }

void ResultLine::replace_block(std::byte* block) {
  release(block_);
  block_ = block;
}

std::string_view ResultLine::display_text() const { return block_ ? display_of(block_) : std::string_view(); }

std::string_view ResultLine::original_text() const {
  if (!block_ || is_view(block_)) return {};
  const Header& header = header_of(block_);
  if (header.original_size == kOriginalIsDisplay) return display_text();
  return text_at(block_, header.display_size, header.original_size);
}

size_t ResultLine::capture_count() const {
  if (!block_) return 0;
  if (is_view(block_)) return view_captures(block_);
  const CaptureNames* names = names_of(block_);
  return names && names->names_only() ? 0 : header_of(block_).capture_count;
}

std::string_view ResultLine::capture(size_t group) const {
  return group < capture_count() ? group_text(group) : std::string_view();
}

std::string_view ResultLine::group_text(size_t group) const {
  if (!block_ || is_view(block_) || group >= header_of(block_).capture_count) return {};
  const CaptureRef ref = refs_of(block_)[group];
  return text_at(block_, ref.offset, ref.size);
}

std::vector<std::string> ResultLine::captures() const {
  std::vector<std::string> out;
  out.reserve(capture_count());
  for (size_t g = 0; g < capture_count(); ++g) out.emplace_back(capture(g));
  return out;
}

const std::vector<DecorationRange>& ResultLine::decorations() const {
  static const std::vector<DecorationRange> none;
  const Extras* extras = extras_of(block_);
  return extras ? extras->decorations : none;
}

const CaptureStyles& ResultLine::capture_styles() const {
  static const CaptureStyles none;
  const Extras* extras = extras_of(block_);
  return extras ? extras->capture_styles : none;
}

NamedCaptures ResultLine::scoped_captures() const {
  if (const CaptureNames* names = names_of(block_)) return NamedCaptures(nullptr, names, this);
  static const NamedValues none;
  const Extras* extras = extras_of(block_);
  return NamedCaptures(extras ? &extras->scoped_captures : &none, nullptr, this);
}

std::optional<std::array<std::string_view, 2>> ResultLine::texts() const {
  if (!block_) return std::array<std::string_view, 2>{};
  if (is_view(block_)) return std::array<std::string_view, 2>{display_of(block_), {}};
  // Read once for every test below: every reader of a table's texts comes here for each row.
  const uint32_t flags = header_of(block_).flags;
  if ((flags & (kHasExtras | kHasNames)) == kHasExtras) {
    if (const Extras* extras = slot_of(block_, kHasExtras).extras; extras && !extras->scoped_captures.empty())
      return std::nullopt;
  }
  const std::string_view own(own_text_of(block_), header_of(block_).text_size);
  if (!(flags & kHasOwner)) return std::array<std::string_view, 2>{own, {}};
  return std::array<std::string_view, 2>{display_of(block_), own};
}

ResultLine::Parts ResultLine::parts() const {
  return Parts{line_number_,     std::string(original_text()), std::string(display_text()), decorations(), captures(),
               capture_styles(), scoped_captures().copy()};
}

// The setters pack a new block before the old one, which the unpacked views point into, goes.
void ResultLine::set_display_text(std::string_view text) {
  Unpacked row(*this, block_);
  row.display = text;
  replace_block(row.pack());
}

void ResultLine::set_original_text(std::string_view text) {
  Unpacked row(*this, block_);
  row.original = text;
  replace_block(row.pack());
}

void ResultLine::set_captures(const std::vector<std::string>& captures) {
  Unpacked row(*this, block_);
  row.keep_named_texts(*this);
  row.captures.assign(captures.begin(), captures.end());
  replace_block(row.pack());
}

void ResultLine::set_decorations(std::vector<DecorationRange> decorations) {
  Unpacked row(*this, block_);
  row.extras().decorations = std::move(decorations);
  replace_block(row.pack());
}

void ResultLine::set_capture_styles(CaptureStyles styles) {
  Unpacked row(*this, block_);
  row.extras().capture_styles = std::move(styles);
  replace_block(row.pack());
}

void ResultLine::set_scoped_captures(NamedValues named) {
  Unpacked row(*this, block_);
  row.drop_names();
  row.extras().scoped_captures = std::move(named);
  replace_block(row.pack());
}

bool ResultLine::operator==(const ResultLine& other) const {
  if (line_number_ != other.line_number_ || display_text() != other.display_text() ||
      original_text() != other.original_text() || capture_count() != other.capture_count()) {
    return false;
  }
  for (size_t g = 0; g < capture_count(); ++g) {
    if (capture(g) != other.capture(g)) return false;
  }
  return decorations() == other.decorations() && capture_styles() == other.capture_styles() &&
         scoped_captures() == other.scoped_captures();
}

NamedCaptures::const_iterator::const_iterator(const NamedCaptures* view, size_t entry)
    : entry_(view->names_->entries().data() + entry),
      entries_end_(view->names_->entries().data() + view->names_->entries().size()),
      row_(view->row_),
      keeps_empty_(view->names_->names_only()) {
  skip_left_out();
}

void NamedCaptures::const_iterator::skip_left_out() {
  if (keeps_empty_) return;
  while (entry_ != entries_end_ && row_->group_text(entry_->group).empty()) ++entry_;
}

NamedCaptures::value_type NamedCaptures::const_iterator::operator*() const {
  if (entry_) return {entry_->name, row_->group_text(entry_->group)};
  return {stored_->first, stored_->second};
}

NamedCaptures::const_iterator& NamedCaptures::const_iterator::operator++() {
  if (!entry_) {
    ++stored_;
    return *this;
  }
  ++entry_;
  skip_left_out();
  return *this;
}

NamedCaptures::const_iterator NamedCaptures::begin() const {
  return names_ ? const_iterator(this, 0) : const_iterator(stored_->begin());
}

NamedCaptures::const_iterator NamedCaptures::end() const {
  return names_ ? const_iterator(this, names_->entries().size()) : const_iterator(stored_->end());
}

NamedCaptures::const_iterator NamedCaptures::find(std::string_view name) const {
  if (!names_) return const_iterator(stored_->find(std::string(name)));
  const auto entries = names_->entries();
  const CaptureNames::Entry* entry = NameHint().find(entries, name, name_of_capture);
  if (!entry || (!names_->names_only() && row_->group_text(entry->group).empty())) return end();
  return const_iterator(this, static_cast<size_t>(entry - entries.data()));
}

std::optional<std::string_view> NamedCaptures::value(std::string_view name, const NameHint& hint) const {
  if (!names_) {
    const auto it = stored_->find(std::string(name));
    return it != stored_->end() ? std::optional<std::string_view>(it->second) : std::nullopt;
  }
  const CaptureNames::Entry* entry = hint.find(names_->entries(), name, name_of_capture);
  if (!entry) return std::nullopt;
  const std::string_view text = row_->group_text(entry->group);
  if (text.empty() && !names_->names_only()) return std::nullopt;
  return text;
}

std::string_view NamedCaptures::at(std::string_view name) const {
  const auto it = find(name);
  if (it == end()) throw std::out_of_range("No named value '" + std::string(name) + "' in the row");
  return it->second;
}

size_t NamedCaptures::size() const {
  if (!names_) return stored_->size();
  return static_cast<size_t>(std::distance(begin(), end()));
}

NamedValues NamedCaptures::copy() const {
  if (!names_) return *stored_;
  NamedValues out;
  for (const auto& [name, text] : *this) out.emplace_hint(out.end(), name, text);
  return out;
}

bool NamedCaptures::operator==(const NamedCaptures& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

bool NamedCaptures::operator==(const NamedValues& values) const {
  return std::equal(begin(), end(), values.begin(), values.end(),
                    [](const value_type& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}

std::size_t row_bytes_freed_to_allocator_here() { return bytes_freed_to_allocator; }

void release_rows(std::span<ResultLine> rows) {
  // Enough rows that a chunk outweighs handing it to another thread.
  constexpr std::size_t kRowsPerChunk = 16384;
  if (rows.size() < 2 * kRowsPerChunk) {
    for (ResultLine& row : rows) row = ResultLine();
    return;
  }
  std::atomic<std::size_t> freed = 0;
  // Isolated: while it waits for the chunks, this thread takes no other work of the pool, which
  // could wait for a lock its caller holds or free rows of its own into this thread's count.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), kRowsPerChunk),
                      [&](const tbb::blocked_range<std::size_t>& chunk) {
                        const std::size_t before = bytes_freed_to_allocator;
                        for (std::size_t i = chunk.begin(); i != chunk.end(); ++i) rows[i] = ResultLine();
                        freed.fetch_add(bytes_freed_to_allocator - before, std::memory_order_relaxed);
                        bytes_freed_to_allocator = before;
                      });
  });
  bytes_freed_to_allocator += freed.load(std::memory_order_relaxed);
}

}  // namespace qv::regex_analysis::model
