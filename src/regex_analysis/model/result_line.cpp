#include "regex_analysis/model/result_line.h"

#include <algorithm>
#include <array>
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

// A block is this header, then the pointers its flags name (extras, then names), then
// `capture_count` CaptureRefs, then `text_size` bytes of text: the display text, the original
// text when stored, then the captures found in neither.
struct Header {
  uint32_t flags;
  uint32_t text_size;
  uint32_t display_size;
  // kOriginalIsDisplay when the original text equals a non-empty display text.
  uint32_t original_size;
  uint32_t capture_count;
};

constexpr uint32_t kHasExtras = 1;
constexpr uint32_t kHasNames = 2;

// A capture's bytes in the text area.
struct CaptureRef {
  uint32_t offset;
  uint32_t size;
};

constexpr uint32_t kOriginalIsDisplay = UINT32_MAX;
constexpr size_t kHeaderSize = (sizeof(Header) + alignof(void*) - 1) / alignof(void*) * alignof(void*);

const Header& header_of(const std::byte* block) { return *reinterpret_cast<const Header*>(block); }
Header& header_of(std::byte* block) { return *reinterpret_cast<Header*>(block); }

// The pointers after the header.
union Slot {
  Extras* extras;
  const CaptureNames* names;
};

size_t slot_count(uint32_t flags) { return ((flags & kHasExtras) ? 1 : 0) + ((flags & kHasNames) ? 1 : 0); }
size_t names_slot(uint32_t flags) { return (flags & kHasExtras) ? 1 : 0; }

Slot* slots_of(std::byte* block) { return reinterpret_cast<Slot*>(block + kHeaderSize); }
const Slot* slots_of(const std::byte* block) { return reinterpret_cast<const Slot*>(block + kHeaderSize); }

size_t refs_offset(const std::byte* block) { return kHeaderSize + slot_count(header_of(block).flags) * sizeof(Slot); }

const CaptureRef* refs_of(const std::byte* block) {
  return reinterpret_cast<const CaptureRef*>(block + refs_offset(block));
}

const char* text_of(const std::byte* block) {
  return reinterpret_cast<const char*>(block + refs_offset(block) +
                                       header_of(block).capture_count * sizeof(CaptureRef));
}

size_t block_size(const std::byte* block) {
  return refs_offset(block) + header_of(block).capture_count * sizeof(CaptureRef) + header_of(block).text_size;
}

// Null also while an Unpacked holds them.
Extras*& extras_slot(std::byte* block) { return slots_of(block)[0].extras; }

const Extras* extras_of(const std::byte* block) {
  return block && (header_of(block).flags & kHasExtras) ? slots_of(block)[0].extras : nullptr;
}

const CaptureNames* names_of(const std::byte* block) {
  if (!block || !(header_of(block).flags & kHasNames)) return nullptr;
  return slots_of(block)[names_slot(header_of(block).flags)].names;
}

uint32_t checked_size(size_t size) {
  if (size >= kOriginalIsDisplay) throw std::length_error("A result row's texts exceed 4 GiB");
  return static_cast<uint32_t>(size);
}

bool lies_within(std::string_view part, std::string_view whole) {
  const std::less_equal<const char*> at_most;
  return at_most(whole.data(), part.data()) && at_most(part.data() + part.size(), whole.data() + whole.size());
}

// Where a capture's bytes already are in the stored texts (display, then original), if anywhere.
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

// A new block of these texts and names; it takes the extras over once it is built. Null when
// there is nothing to hold.
std::byte* pack(std::string_view display, std::string_view original, std::span<const std::string_view> captures,
                const CaptureNames* names, std::unique_ptr<Extras>& extras) {
  if (extras && extras->empty()) extras.reset();
  if (display.empty() && original.empty() && captures.empty() && !extras) return nullptr;
  const bool original_is_display = !display.empty() && original == display;
  const std::string_view stored_original = original_is_display ? std::string_view() : original;

  CaptureRefs refs(captures.size());
  size_t text_size = display.size() + stored_original.size();
  for (size_t g = 0; g < captures.size(); ++g) {
    if (const auto at = offset_in_texts(captures[g], display, stored_original)) {
      refs[g] = {checked_size(*at), checked_size(captures[g].size())};
    } else {
      refs[g] = {checked_size(text_size), checked_size(captures[g].size())};
      text_size += captures[g].size();
    }
  }

  const uint32_t flags = (extras ? kHasExtras : 0) | (names ? kHasNames : 0);
  const Header header{flags, checked_size(text_size), checked_size(display.size()),
                      original_is_display ? kOriginalIsDisplay : checked_size(stored_original.size()),
                      checked_size(captures.size())};
  const size_t slots = slot_count(flags) * sizeof(Slot);
  auto* block = static_cast<std::byte*>(::operator new(kHeaderSize + slots + refs.bytes() + text_size));
  new (block) Header(header);
  std::memcpy(block + kHeaderSize + slots, refs.data(), refs.bytes());
  char* text = reinterpret_cast<char*>(block + kHeaderSize + slots + refs.bytes());
  char* tail = append(append(text, display), stored_original);
  for (size_t g = 0; g < captures.size(); ++g) {
    if (!captures[g].empty() && text + refs[g].offset == tail) tail = append(tail, captures[g]);
  }
  if (names) slots_of(block)[names_slot(flags)].names = names;
  if (extras) extras_slot(block) = extras.release();
  return block;
}

// A row's texts as views into its block, with the extras taken out of it: what the setters change
// one part of before packing anew. Extras not yet packed go back to the block.
class Unpacked {
 public:
  Unpacked(const ResultLine& row, std::byte* block)
      : display(row.display_text()), original(row.original_text()), names(names_of(block)), block_(block) {
    captures.reserve(row.capture_count());
    for (size_t g = 0; g < row.capture_count(); ++g) captures.push_back(row.capture(g));
    if (extras_of(block_)) {
      extras_.reset(std::exchange(extras_slot(block_), nullptr));
      taken_ = true;
    }
  }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  ~Unpacked() {
    if (taken_ && extras_) extras_slot(block_) = extras_.release();
  }

  Extras& extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }
  // The named groups' texts stored as named values, for captures about to change.
  void keep_named_texts(const ResultLine& row) {
    if (!names) return;
    extras().scoped_captures = row.scoped_captures().copy();
    names = nullptr;
  }
  std::byte* pack() { return model::pack(display, original, captures, names, extras_); }

  std::string_view display;
  std::string_view original;
  std::vector<std::string_view> captures;
  const CaptureNames* names;

 private:
  std::byte* block_;
  std::unique_ptr<Extras> extras_;
  bool taken_ = false;
};

}  // namespace

const CaptureNames* CaptureNames::intern(std::span<const std::pair<size_t, std::string>> groups) {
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
    return std::equal(list->entries_.begin(), list->entries_.end(), entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.name == b.name && a.group == b.group; });
  };
  const std::lock_guard lock(mutex);
  if (const auto known = std::find_if(lists.begin(), lists.end(), same_entries); known != lists.end()) {
    return known->get();
  }
  lists.push_back(std::unique_ptr<const CaptureNames>(new CaptureNames(std::move(entries))));
  return lists.back().get();
}

ResultLine::ResultLine(Parts parts) : line_number_(parts.line_number) {
  const std::vector<std::string_view> captures(parts.captures.begin(), parts.captures.end());
  auto extras = std::make_unique<Extras>(
      Extras{std::move(parts.decorations), std::move(parts.capture_styles), std::move(parts.scoped_captures)});
  block_ = pack(parts.display_text, parts.original_text, captures, nullptr, extras);
}

ResultLine::ResultLine(LineNumber line_number, std::string_view display_text,
                       std::span<const std::string_view> captures, NamedValues named)
    : line_number_(line_number) {
  auto extras = named.empty() ? nullptr : std::make_unique<Extras>(Extras{{}, {}, std::move(named)});
  block_ = pack(display_text, {}, captures, nullptr, extras);
}

ResultLine::ResultLine(LineNumber line_number, std::string_view display_text,
                       std::span<const std::string_view> captures, const CaptureNames* names)
    : line_number_(line_number) {
  std::unique_ptr<Extras> none;
  block_ = pack(display_text, {}, captures, names, none);
}

ResultLine ResultLine::unchanged_line(LineNumber line_number, std::string_view text) {
  ResultLine row(line_number, text);
  if (row.block_) header_of(row.block_).original_size = kOriginalIsDisplay;
  return row;
}

ResultLine::ResultLine(const ResultLine& other) : line_number_(other.line_number_) {
  if (!other.block_) return;
  const Extras* extras = extras_of(other.block_);
  auto extras_copy = extras ? std::make_unique<Extras>(*extras) : nullptr;
  const size_t size = block_size(other.block_);
  block_ = static_cast<std::byte*>(::operator new(size));
  std::memcpy(block_, other.block_, size);
  if (extras_copy) extras_slot(block_) = extras_copy.release();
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
  if (block_) {
    if (header_of(block_).flags & kHasExtras) delete extras_slot(block_);
    ::operator delete(block_);
  }
  block_ = block;
}

std::string_view ResultLine::display_text() const {
  if (!block_) return {};
  return {text_of(block_), header_of(block_).display_size};
}

std::string_view ResultLine::original_text() const {
  if (!block_) return {};
  const Header& header = header_of(block_);
  if (header.original_size == kOriginalIsDisplay) return display_text();
  return {text_of(block_) + header.display_size, header.original_size};
}

size_t ResultLine::capture_count() const { return block_ ? header_of(block_).capture_count : 0; }

std::string_view ResultLine::capture(size_t group) const {
  if (group >= capture_count()) return {};
  const CaptureRef ref = refs_of(block_)[group];
  return {text_of(block_) + ref.offset, ref.size};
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
  row.names = nullptr;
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
      row_(view->row_) {
  while (entry_ != entries_end_ && row_->capture(entry_->group).empty()) ++entry_;
}

NamedCaptures::value_type NamedCaptures::const_iterator::operator*() const {
  if (entry_) return {entry_->name, row_->capture(entry_->group)};
  return {stored_->first, stored_->second};
}

NamedCaptures::const_iterator& NamedCaptures::const_iterator::operator++() {
  if (!entry_) {
    ++stored_;
    return *this;
  }
  do {
    ++entry_;
  } while (entry_ != entries_end_ && row_->capture(entry_->group).empty());
  return *this;
}

NamedCaptures::const_iterator NamedCaptures::begin() const {
  return names_ ? const_iterator(this, 0) : const_iterator(stored_->begin());
}

NamedCaptures::const_iterator NamedCaptures::end() const {
  return names_ ? const_iterator(this, names_->entries().size()) : const_iterator(stored_->end());
}

NamedCaptures::const_iterator NamedCaptures::find(std::string_view name) const {
  if (!names_) {
    const auto it = stored_->find(std::string(name));
    return const_iterator(it);
  }
  const auto entries = names_->entries();
  const auto it = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const CaptureNames::Entry& e, std::string_view n) { return e.name < n; });
  if (it == entries.end() || it->name != name || row_->capture(it->group).empty()) return end();
  return const_iterator(this, static_cast<size_t>(it - entries.begin()));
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

}  // namespace qv::regex_analysis::model
