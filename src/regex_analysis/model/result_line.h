#pragma once
// One row of a node: kept in memory, written to spill files one compact JSON object per line,
// returned to the user interface and the tools, and used for the lines of a conversation history.
//
// Nodes hold millions of rows, so a row is packed: the line number and one pointer (16 bytes), the
// pointer sharing a single heap block with the display text, the original text only when it
// differs, and the captures as offsets into those texts where they are substrings of them (the
// usual case for searches) or stored after them otherwise. Copies of a row share its block, which
// never changes once shared (a setter packs a new one), and a child search's row shows its parent
// row's text from the parent's block instead of copying it: a chain of searches holds each text
// once, for as long as any of its rows needs it. A search's named groups are not stored
// per row: the block points at the pattern's name list, and a name reads its group's capture.
// Decorations, capture styles and other named values sit behind one more pointer in the block
// that most rows do without.
#include "base/block_regions.h"
#include "base/units.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

// A styled span of a row's `display_text`, byte offsets, end exclusive.
struct DecorationRange {
  size_t start = 0;
  size_t end = 0;
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const DecorationRange&) const = default;
};

// Cell colours that colouring transformations set for one capture.
struct CaptureCellStyle {
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool operator==(const CaptureCellStyle&) const = default;
};

using CaptureStyles = std::map<std::string, CaptureCellStyle>;
using NamedValues = std::map<std::string, std::string>;

// The named groups of a pattern, sorted by name (the first group of a repeated name wins): what
// rows of its search need to answer their named captures from their groups. A list is made once
// per distinct set of names and kept for the life of the process, so that rows point at it
// without counting their users.
class CaptureNames {
 public:
  struct Entry {
    std::string name;
    size_t group;
  };

  // What a row's groups are besides the texts of its names.
  enum class Groups {
    // The row's numbered captures too; a name whose group captured nothing is left out.
    kNumbered,
    // Nothing else: the row has no numbered captures, and every name stands with its group's
    // text, empty or not (the scoped captures of a multi-pattern search).
    kNamesOnly,
  };

  // The shared list of these (group number, name) pairs; null when there are none.
  static const CaptureNames* intern(std::span<const std::pair<size_t, std::string>> groups,
                                    Groups groups_are = Groups::kNumbered);

  std::span<const Entry> entries() const { return entries_; }
  bool names_only() const { return groups_are_ == Groups::kNamesOnly; }

 private:
  CaptureNames(std::vector<Entry> entries, Groups groups_are) : entries_(std::move(entries)), groups_are_(groups_are) {}

  std::vector<Entry> entries_;
  Groups groups_are_;
};

class ResultLine;

// Where a name stood among the names of the last row that looked it up. The rows of one search
// share their names, so a reader of millions of rows finds each name with one comparison; a
// hint that does not fit a row only costs the search it saves. Readers on several threads may
// share one.
class NameHint {
 public:
  NameHint() = default;
  NameHint(const NameHint& other) : position_(other.position_.load(std::memory_order_relaxed)) {}
  NameHint& operator=(const NameHint& other) {
    position_.store(other.position_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  // The entry named `name` among `entries`, sorted by the names `name_of` gives them; null when
  // none is.
  template <typename Entry, typename NameOf>
  const Entry* find(std::span<const Entry> entries, std::string_view name, NameOf name_of) const {
    const size_t guess = position_.load(std::memory_order_relaxed);
    if (guess < entries.size() && name_of(entries[guess]) == name) return &entries[guess];
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [&](const Entry& entry, std::string_view wanted) { return name_of(entry) < wanted; });
    if (it == entries.end() || name_of(*it) != name) return nullptr;
    position_.store(static_cast<uint32_t>(it - entries.begin()), std::memory_order_relaxed);
    return &*it;
  }

 private:
  mutable std::atomic<uint32_t> position_ = 0;
};

// A row's named values, name order, as views into the row: its named groups that captured a
// non-empty text, or the values stored with it. Valid while the row is unchanged.
class NamedCaptures {
 public:
  using value_type = std::pair<std::string_view, std::string_view>;

  class const_iterator {
   public:
    using value_type = NamedCaptures::value_type;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using reference = value_type;
    struct pointer {
      value_type pair;
      const value_type* operator->() const { return &pair; }
    };

    const_iterator() = default;
    value_type operator*() const;
    pointer operator->() const { return {**this}; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return stored_ == other.stored_ && entry_ == other.entry_; }

   private:
    friend class NamedCaptures;
    // Stored values: a position in the map; named groups: the entry, past those left out.
    const_iterator(NamedValues::const_iterator stored) : stored_(stored) {}
    const_iterator(const NamedCaptures* view, size_t entry);
    void skip_left_out();

    NamedValues::const_iterator stored_{};
    const CaptureNames::Entry* entry_ = nullptr;
    const CaptureNames::Entry* entries_end_ = nullptr;
    const ResultLine* row_ = nullptr;
    bool keeps_empty_ = false;
  };

  const_iterator begin() const;
  const_iterator end() const;
  const_iterator find(std::string_view name) const;
  // The value `find` finds, without iterators; readers of millions of cells keep a hint for each
  // name.
  std::optional<std::string_view> value(std::string_view name, const NameHint& hint = NameHint()) const;
  bool contains(std::string_view name) const { return find(name) != end(); }
  size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  // Throws std::out_of_range for a name the row does not have.
  std::string_view at(std::string_view name) const;
  bool empty() const { return begin() == end(); }
  size_t size() const;
  NamedValues copy() const;

  bool operator==(const NamedCaptures& other) const;
  bool operator==(const NamedValues& values) const;

 private:
  friend class ResultLine;
  NamedCaptures(const NamedValues* stored, const CaptureNames* names, const ResultLine* row)
      : stored_(stored), names_(names), row_(row) {}

  const NamedValues* stored_;
  const CaptureNames* names_;
  const ResultLine* row_;
};

class ResultLine {
 public:
  // The unpacked, changeable form of a row, for code that builds or rewrites one field by field.
  struct Parts {
    // 0-based number of the log-file line the row comes from; derived rows keep their parent's.
    LineNumber line_number;
    // The text before replacement templates and transformations; the searches leave it empty, and
    // empty means "same as display_text" (readers that complete rows fill it in).
    std::string original_text;
    std::string display_text;
    std::vector<DecorationRange> decorations;
    // Captured texts by group number. Searches leave entry 0 (the whole match) empty, and so is a
    // group that took no part in the match.
    std::vector<std::string> captures;
    CaptureStyles capture_styles;
    // Scoped captures ("a.1") and other named values of the row.
    NamedValues scoped_captures;
  };

  ResultLine() = default;
  // Packs the parts (implicitly: a Parts is a row in its unpacked form).
  ResultLine(Parts parts);
  // A row as a search makes it: `captures` are views into `display_text` or empty, `named` the
  // row's named values; its block from `regions` when they have room.
  ResultLine(LineNumber line_number, std::string_view display_text, std::span<const std::string_view> captures = {},
             NamedValues named = {}, BlockRegions* regions = nullptr);
  // A row as a search makes it whose named values are its named groups' captures; its block from
  // `regions` when they have room (the thread's source of a large search's rows).
  ResultLine(LineNumber line_number, std::string_view display_text, std::span<const std::string_view> captures,
             const CaptureNames* names, BlockRegions* regions = nullptr);
  // A row of a search over `parent`'s text: its line number and display text, shared with it (the
  // captures are views into that text, or empty), and these captures and names; its block from
  // `regions` when they have room.
  static ResultLine showing_text_of(const ResultLine& parent, std::span<const std::string_view> captures,
                                    const CaptureNames* names, BlockRegions* regions = nullptr);
  static ResultLine showing_text_of(const ResultLine& parent, std::span<const std::string_view> captures,
                                    NamedValues named);
  // A row that shows a line as it is, with the line as its original text too (context lines).
  static ResultLine unchanged_line(LineNumber line_number, std::string_view text);
  ResultLine(const ResultLine& other);
  ResultLine(ResultLine&& other) noexcept : line_number_(other.line_number_), block_(other.block_) {
    other.block_ = nullptr;
  }
  ResultLine& operator=(const ResultLine& other);
  ResultLine& operator=(ResultLine&& other) noexcept;
  ~ResultLine();

  LineNumber line_number() const { return line_number_; }
  std::string_view display_text() const;
  std::string_view original_text() const;
  const std::vector<DecorationRange>& decorations() const;
  size_t capture_count() const;
  // Capture `group`; empty past the last one.
  std::string_view capture(size_t group) const;
  // The text of group `group` whether a numbered capture or a name's alone (CaptureNames::Groups);
  // empty past the last one.
  std::string_view group_text(size_t group) const;
  // A copy of every capture, in group order.
  std::vector<std::string> captures() const;
  const CaptureStyles& capture_styles() const;
  NamedCaptures scoped_captures() const;
  // The texts in which the display text, every capture and every named group's text of the row
  // lie: the display text with what the row stores after it, and what it stores apart from a
  // display text it shares. None when the row's named values are kept apart from its texts.
  std::optional<std::array<std::string_view, 2>> texts() const;
  Parts parts() const;
  // Starts loading the row's block into the cache, for readers of many rows that know the rows
  // they read next: the rows' blocks lie apart, and a reader waiting for each in turn spends
  // most of its time waiting. Three cache lines: the header and a text of a hundred bytes or so
  // reach into the third from most places a block starts at.
  void prefetch() const {
    const auto* block = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(block_) & ~uintptr_t{15});
    __builtin_prefetch(block);
    __builtin_prefetch(block + 64);
    __builtin_prefetch(block + 128);
  }

  void set_line_number(LineNumber line_number) { line_number_ = line_number; }
  void set_display_text(std::string_view text);
  void set_original_text(std::string_view text);
  void set_captures(const std::vector<std::string>& captures);
  void set_decorations(std::vector<DecorationRange> decorations);
  void set_capture_styles(CaptureStyles styles);
  void set_scoped_captures(NamedValues named);

  bool operator==(const ResultLine& other) const;

 private:
  // Frees the present block and holds `block` instead.
  void replace_block(std::byte* block);

  LineNumber line_number_;
  // Shared with the row's copies; null for a row with nothing but a line number. A row that shows
  // another row's text with no more than a few empty captures holds that text's block, tagged.
  std::byte* block_ = nullptr;
};

static_assert(sizeof(ResultLine) == 16);

// Bytes of row blocks that this thread has freed to the allocator since it started (the blocks
// made outside regions; a region goes back to the system whole). Their difference over a release
// is what that release left in the allocator's free lists, resident until reused or trimmed.
std::size_t row_bytes_freed_to_allocator_here();

// Empties the rows, freeing what only they held. Many rows are freed in parallel chunks over the
// thread budget (one by one, the 3 million rows a re-run replaces took a fifth of a second);
// what the chunks free to the allocator counts as freed on this thread.
void release_rows(std::span<ResultLine> rows);

}  // namespace qv::regex_analysis::model
