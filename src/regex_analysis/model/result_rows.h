#pragma once
// A node's result rows: one immutable block shared by reference count. Copying a tree (for a run,
// for a branch worker, for handing a run back) shares every node's block instead of copying its
// rows; rows change only by putting a whole new block in place.
#include "regex_analysis/model/result_line.h"

#include <cstddef>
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
  ResultRows(Block rows) : block_(rows.empty() ? nullptr : std::make_shared<const Block>(std::move(rows))) {}
  ResultRows(std::initializer_list<ResultLine> rows) : ResultRows(Block(rows)) {}

  std::size_t size() const { return block_ ? block_->size() : 0; }
  bool empty() const { return size() == 0; }
  const ResultLine& operator[](std::size_t i) const { return (*block_)[i]; }
  const ResultLine& front() const { return block_->front(); }
  const ResultLine& back() const { return block_->back(); }
  const_iterator begin() const { return rows().begin(); }
  const_iterator end() const { return rows().end(); }

  // The rows as a list, for readers that take one; valid while this block is held.
  const Block& rows() const { return block_ ? *block_ : empty_block(); }
  operator const Block&() const { return rows(); }

  // A private, changeable copy of the rows.
  Block copy() const { return rows(); }
  void clear() { block_.reset(); }

  // Equal rows, wherever they are held.
  bool operator==(const ResultRows& other) const { return block_ == other.block_ || rows() == other.rows(); }

  // Whether both hold the very same block (no row was copied between them).
  bool shares_block_with(const ResultRows& other) const { return block_ != nullptr && block_ == other.block_; }
  // Tells blocks apart while they are held (the view-order cache keys on it).
  const void* identity() const { return block_.get(); }

 private:
  static const Block& empty_block() {
    static const Block empty;
    return empty;
  }
  std::shared_ptr<const Block> block_;
};

}  // namespace qv::regex_analysis::model
