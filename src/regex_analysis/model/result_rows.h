#pragma once
// A node's result rows: one immutable block shared by reference count. Copying a tree (for a run,
// for a branch worker, for handing a run back) shares every node's block instead of copying its
// rows; rows change only by putting a whole new block in place.
//
// Rows that only show rows of another block as they are (a search without groups over its
// parent's rows keeps a row's line number and text and adds nothing but empty captures) are held
// as the positions of the rows they show, four bytes a row, with the block those rows are in: a
// chain of such searches holds its top node's rows once. Readers that take the rows as a list get
// it made once, on first use; a row at a time is made as it is read.
#include "regex_analysis/model/result_line.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace qv::regex_analysis::model {

class ResultRows {
 public:
  using Block = std::vector<ResultLine>;
  using const_iterator = Block::const_iterator;

  ResultRows() = default;
  // Takes the rows over without copying them.
  ResultRows(Block rows);
  ResultRows(std::initializer_list<ResultLine> rows) : ResultRows(Block(rows)) {}

  // The rows of `shown` at these positions, in this order, each as a search without groups makes
  // it of its parent's row: the row's line number and display text, `captures` empty captures and
  // nothing else. Rows that show rows themselves show the rows of their block. Every position is
  // below `shown.size()`.
  static ResultRows showing(const ResultRows& shown, std::vector<std::uint32_t> positions, std::uint32_t captures);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const ResultLine& operator[](std::size_t i) const { return rows()[i]; }
  const ResultLine& front() const { return rows().front(); }
  const ResultLine& back() const { return rows().back(); }
  const_iterator begin() const { return rows().begin(); }
  const_iterator end() const { return rows().end(); }

  // The row at `i`, made alone when the rows show others.
  ResultLine row(std::size_t i) const;
  // Whether the rows are held as positions among the rows they show.
  bool shows_other_rows() const { return shown_ != nullptr; }
  // The row whose line number and display text row `i` has: itself for rows held as they are.
  const ResultLine& shown_row(std::size_t i) const;

  // The bytes of the list this block holds its rows in (rows, or positions of the rows shown),
  // without the rows' own blocks.
  std::size_t list_bytes() const;

  // The rows as a list, for readers that take one; valid while this block is held.
  const Block& rows() const;
  operator const Block&() const { return rows(); }

  // A private, changeable copy of the rows.
  Block copy() const { return rows(); }
  void clear() {
    block_.reset();
    shown_.reset();
  }

  // Equal rows, wherever they are held.
  bool operator==(const ResultRows& other) const;

  // Whether both hold the very same block (no row was copied between them).
  bool shares_block_with(const ResultRows& other) const {
    return identity() != nullptr && identity() == other.identity();
  }
  // Tells blocks apart while they are held (the view-order cache keys on it).
  const void* identity() const { return shown_ ? static_cast<const void*>(shown_.get()) : block_.get(); }

 private:
  struct Shown;

  std::shared_ptr<const Block> block_;
  std::shared_ptr<const Shown> shown_;
};

}  // namespace qv::regex_analysis::model
