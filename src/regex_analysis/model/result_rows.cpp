#include "regex_analysis/model/result_rows.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace qv::regex_analysis::model {

struct ResultRows::Shown {
  std::shared_ptr<const Block> block;
  std::vector<std::uint32_t> positions;
  // As many empty captures as each row has.
  std::vector<std::string_view> captures;
  // The rows as a list, made for the first reader that wants one.
  mutable std::once_flag made_once;
  mutable Block made;

  ResultLine row(std::size_t i) const { return ResultLine::showing_text_of((*block)[positions[i]], captures, nullptr); }
};

namespace {

// Frees a block's rows with release_rows, then the block: the last holder of a large search's
// rows (a re-run's hand-back, a session closed) frees millions of them.
struct ReleaseBlock {
  void operator()(const ResultRows::Block* block) const {
    // Made below as a changeable block: nothing else reads it once its last holder has gone.
    auto* rows = const_cast<ResultRows::Block*>(block);
    release_rows(*rows);
    delete rows;
  }
};

}  // namespace

ResultRows::ResultRows(Block rows)
    : block_(rows.empty() ? nullptr : std::shared_ptr<const Block>(new Block(std::move(rows)), ReleaseBlock{})) {}

ResultRows ResultRows::showing(const ResultRows& shown, std::vector<std::uint32_t> positions, std::uint32_t captures) {
  ResultRows rows;
  if (positions.empty()) return rows;
  auto held = std::make_shared<Shown>();
  held->captures.resize(captures);
  if (shown.shown_) {
    held->block = shown.shown_->block;
    for (std::uint32_t& position : positions) position = shown.shown_->positions[position];
  } else {
    held->block = shown.block_;
  }
  held->positions = std::move(positions);
  held->positions.shrink_to_fit();
  rows.shown_ = std::move(held);
  return rows;
}

std::size_t ResultRows::size() const {
  if (shown_) return shown_->positions.size();
  return block_ ? block_->size() : 0;
}

std::size_t ResultRows::list_bytes() const {
  if (shown_) return shown_->positions.capacity() * sizeof(std::uint32_t);
  return block_ ? block_->capacity() * sizeof(ResultLine) : 0;
}

ResultLine ResultRows::row(std::size_t i) const { return shown_ ? shown_->row(i) : (*block_)[i]; }

const ResultLine& ResultRows::shown_row(std::size_t i) const {
  return shown_ ? (*shown_->block)[shown_->positions[i]] : (*block_)[i];
}

const ResultRows::Block& ResultRows::rows() const {
  static const Block empty_block;
  if (shown_) {
    std::call_once(shown_->made_once, [&] {
      shown_->made.reserve(shown_->positions.size());
      for (std::size_t i = 0; i < shown_->positions.size(); ++i) shown_->made.push_back(shown_->row(i));
    });
    return shown_->made;
  }
  return block_ ? *block_ : empty_block;
}

bool ResultRows::operator==(const ResultRows& other) const {
  if (identity() == other.identity()) return true;
  if (!shown_ && !other.shown_) return rows() == other.rows();
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (row(i) != other.row(i)) return false;
  }
  return true;
}

}  // namespace qv::regex_analysis::model
