#include "regex_analysis/engine/match_rows.h"

#include "base/block_regions.h"
#include "base/fresh_memory.h"
#include "file_model/file_reader.h"
#include "line_search/pattern_traits.h"
#include "regex_analysis/engine/result_steps.h"
#include "text/utf8.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace qv::regex_analysis::executor {
namespace {

// Below this many items one thread with the shared matcher is quicker than copying it.
constexpr std::size_t kParallelItems = 2048;

// Kept rows up to this many grow their list as they come (1 MiB of rows, moved again at most
// once); past it the list is made for the most the search can find. A search that keeps few rows
// holds no more than it needs, however many it might have found.
constexpr std::size_t kRowsBeforeFullList = std::size_t{1} << 16;

// The groups' texts of a match as views into the matched text, entry 0 empty, gathered in
// `views` (reused between rows).
void group_views(const text::Captures& caps, std::vector<std::string_view>& views) {
  views.assign(caps.size(), std::string_view());
  for (std::size_t g = 1; g < caps.size(); ++g) views[g] = caps.text_or_empty(g);
}

model::ResultLine row_of_match(const text::Captures& caps, const capture_helpers::CaptureSchema& schema,
                               LineNumber line_number, std::string_view text, std::vector<std::string_view>& views,
                               BlockRegions* regions = nullptr) {
  group_views(caps, views);
  return model::ResultLine(line_number, text, views, schema.names, regions);
}

// A worker's rows of the lines the line searcher reports. Its matcher, groups and views are kept
// from row to row and its rows' vector is sized from the block before, so that a row costs one
// block, from the worker's regions once it has made many.
class ReportedRows final : public line_search::LineCollector {
 public:
  ReportedRows(const text::Regex* regex, const capture_helpers::CaptureSchema& schema, ReportedText text)
      : schema_(schema), text_(text) {
    if (!regex) return;
    regex_.emplace(*regex);
    starts_.emplace(*regex);
  }

  std::optional<bool> confirm(std::string_view line) override {
    if (text_ != ReportedText::kConfirmedAsIs || !regex_) return std::nullopt;
    confirmed_ = line;
    return starts_->first_captures(*regex_, line, caps_);
  }

  void take_line(std::uint64_t number, std::string_view line) override {
    // A row holds no more of a giant line than the pages do.
    const std::string_view text = page_text(text_ == ReportedText::kLossyTrimmed ? lossy_trimmed(line) : line, cut_);
    // The groups are those of the confirming pass when it looked at this very line.
    const bool confirmed = confirmed_.data() == text.data() && confirmed_.size() == text.size();
    confirmed_ = {};
    const bool matched = regex_ && (confirmed || starts_->first_captures(*regex_, text, caps_));
    rows_.push_back(matched ? row_of_match(caps_, schema_, LineNumber(number), text, views_, &regions_)
                            : model::ResultLine(LineNumber(number), text, {}, nullptr, &regions_));
  }

  std::any finish_block() override {
    auto made = std::make_shared<std::vector<model::ResultLine>>(std::move(rows_));
    rows_ = {};
    rows_.reserve(made->size());
    confirmed_ = {};
    return made;
  }

 private:
  // Invalid UTF-8 replaced, then trailing line feeds and then carriage returns removed.
  std::string_view lossy_trimmed(std::string_view line) {
    if (!text::is_valid_utf8(line)) {
      lossy_ = text::lossy_utf8(line);
      line = lossy_;
    }
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::optional<text::Regex> regex_;
  std::optional<MatchStarts> starts_;
  capture_helpers::CaptureSchema schema_;
  ReportedText text_;
  text::Captures caps_;
  std::vector<std::string_view> views_;
  std::string_view confirmed_;
  std::string lossy_;
  std::string cut_;
  std::vector<model::ResultLine> rows_;
  BlockRegions regions_;
};

}  // namespace

namespace {

// Whether `text` from `at` on holds a byte of each set in turn.
bool holds_bytes(std::string_view text, std::size_t at, const std::vector<std::bitset<256>>& places) {
  if (text.size() - at < places.size()) return false;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (!places[i].test(static_cast<unsigned char>(text[at + i]))) return false;
  }
  return true;
}

}  // namespace

MatchStarts::MatchStarts(const text::Regex& regex) {
  if (regex.options().case_insensitive) return;
  line_search::PatternTraits traits = line_search::read_pattern_traits(regex.pattern());
  // Past a few alternatives, finding each one's places costs more than the engine's own scan.
  if (traits.literal_prefixes.size() > kMostPrefixes) return;
  prefixes_ = std::move(traits.literal_prefixes);
  fixed_rests_ = std::move(traits.fixed_rests);
}

bool MatchStarts::matches(const text::Regex& regex, std::string_view text) const {
  if (prefixes_.empty()) return regex.is_match(text);
  // A match at a place is one of an alternative whose prefix stands there: each alternative's
  // own places suffice.
  for (std::size_t p = 0; p < prefixes_.size(); ++p) {
    const std::string& prefix = prefixes_[p];
    const auto& rest = fixed_rests_[p];
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
      if (rest ? holds_bytes(text, at + prefix.size(), *rest) : regex.matches_at(text, at)) return true;
    }
  }
  return false;
}

bool MatchStarts::first_captures(const text::Regex& regex, std::string_view text, text::Captures& caps) const {
  if (prefixes_.empty()) return regex.captures(text, caps);
  // The next place of each prefix at or after the last place tried.
  std::array<std::size_t, kMostPrefixes> next{};
  for (std::size_t p = 0; p < prefixes_.size(); ++p) next[p] = text.find(prefixes_[p]);
  const auto first = next.begin();
  const auto last = next.begin() + static_cast<std::ptrdiff_t>(prefixes_.size());
  for (std::size_t at = *std::min_element(first, last); at != std::string_view::npos;
       at = *std::min_element(first, last)) {
    if (regex.captures_at(text, caps, at)) return true;
    for (std::size_t p = 0; p < prefixes_.size(); ++p) {
      if (next[p] == at) next[p] = text.find(prefixes_[p], at + 1);
    }
  }
  return false;
}

std::optional<model::ResultLine> row_from_match(const text::Regex& regex, const MatchStarts& starts,
                                                const capture_helpers::CaptureSchema& schema, LineNumber line_number,
                                                std::string_view text, BlockRegions* regions) {
  text::Captures caps;
  if (!starts.first_captures(regex, text, caps)) return std::nullopt;
  std::vector<std::string_view> views;
  return row_of_match(caps, schema, line_number, text, views, regions);
}

std::optional<model::ResultLine> row_from_parent_match(const text::Regex& regex, const MatchStarts& starts,
                                                       const capture_helpers::CaptureSchema& schema,
                                                       const model::ResultLine& parent, BlockRegions* regions) {
  text::Captures caps;
  if (!starts.first_captures(regex, parent.display_text(), caps)) return std::nullopt;
  std::vector<std::string_view> views;
  group_views(caps, views);
  return model::ResultLine::showing_text_of(parent, views, schema.names, regions);
}

std::string_view page_text(std::string_view line, std::string& cut) {
  if (line.size() <= file_reader::kPageLineCap) return line;
  cut.assign(line);
  file_reader::cut_long_line(cut);
  return cut;
}

void scan_lines_as_sources_show(const std::string& path, std::uint64_t indexed_bytes,
                                const line_search::LineMatcher& matcher,
                                const std::function<std::unique_ptr<line_search::LineCollector>()>& collector,
                                const CancelFlag& cancel, const line_search::BlockConsumer& consume) {
  line_search::ScanOptions options;
  options.line_text = line_search::LineText::kWithoutLineBreaks;
  options.cancel = &cancel;
  options.collector = collector;
  options.byte_limit = indexed_bytes;
  // How the scan ended shows in what it consumed.
  (void)line_search::scan_file(path, matcher, options, consume);
}

std::function<std::unique_ptr<line_search::LineCollector>()> reported_row_collector(
    const text::Regex* regex, const capture_helpers::CaptureSchema& schema, ReportedText text) {
  return [regex, schema, text] { return std::make_unique<ReportedRows>(regex, schema, text); };
}

std::vector<model::ResultLine> take_reported_rows(line_search::LineBlock& block) {
  if (!block.refined.has_value()) return {};
  auto rows = std::move(*std::any_cast<std::shared_ptr<std::vector<model::ResultLine>>>(block.refined));
  for (auto& row : rows) row.set_line_number(row.line_number() + block.first_line);
  return rows;
}

RowDestination finding_at_most(const RowDestination& out, std::size_t rows) {
  RowDestination bounded = out;
  bounded.most_found_rows = rows;
  return bounded;
}

RowPieces::RowPieces(const RowDestination& out) : spill_(out.spill), steps_(out.steps) {
  most_kept_ = steps_ && !steps_->one_result_per_found_row() ? 0 : out.most_found_rows;
  // Past the threshold the rows go to the spill files instead.
  if (spill_) most_kept_ = std::min(most_kept_, spill_->threshold);
}

void RowPieces::make_room(std::size_t more) {
  const std::size_t needed = kept_rows_.size() + more;
  if (needed <= kept_rows_.capacity() || needed <= kRowsBeforeFullList || needed > most_kept_) return;
  try {
    kept_rows_.reserve(most_kept_);
  } catch (const std::bad_alloc&) {
    // Address space for a bound that large is not to be had: the list grows as rows come instead.
    return;
  }
  advise_huge_pages(kept_rows_.data(), kept_rows_.capacity() * sizeof(model::ResultLine));
}

Status RowPieces::add(std::span<model::ResultLine> found) {
  found_ += found.size();
  if (!steps_) return keep(found);
  return steps_->run(found, [this](std::span<model::ResultLine> rows) { return keep(rows); });
}

Status RowPieces::keep(std::span<model::ResultLine> rows) {
  if (rows.empty()) return success();
  kept_ += rows.size();
  if (!writer_ && spill_ && kept_ > spill_->threshold) {
    auto writer = disk_results::ResultsWriter::create(spill_->rows_path, spill_->index_path);
    if (writer.ok()) {
      writer_.emplace(std::move(writer).value());
      if (!kept_rows_.empty()) {
        if (Status written = writer_->add(std::exchange(kept_rows_, {})); !written.ok())
          return errorf("Spill write failed: {}", written.error());
      }
    } else {
      // Nothing has left memory yet: the rows stay there, and storing them tells why.
      spill_.reset();
    }
  }
  const auto first = std::make_move_iterator(rows.begin());
  const auto last = std::make_move_iterator(rows.end());
  if (!writer_) {
    make_room(rows.size());
    kept_rows_.insert(kept_rows_.end(), first, last);
    return success();
  }
  if (Status written = writer_->add(std::vector<model::ResultLine>(first, last)); !written.ok())
    return errorf("Spill write failed: {}", written.error());
  return success();
}

Result<SearchRows> RowPieces::take(bool cancelled) {
  SearchRows out;
  out.cancelled = cancelled;
  if (writer_) {
    auto committed = writer_->commit();
    if (!committed.ok()) return errorf("Spill write failed: {}", committed.error());
    out.spilled = SpilledRows{std::move(committed->first), std::move(committed->second)};
  } else {
    out.rows = std::move(kept_rows_);
  }
  kept_rows_ = {};
  writer_.reset();
  found_ = kept_ = 0;
  return out;
}

// Each worker thread's copies of the patterns and its regions.
struct ParallelRows::Workers {
  class Thread {
   public:
    explicit Thread(const std::vector<const text::Regex*>& patterns) {
      for (const text::Regex* p : patterns) owned_.push_back(p ? std::make_unique<text::Regex>(*p) : nullptr);
      for (const auto& p : owned_) views_.push_back(p.get());
    }
    RowMaker maker() { return {views_, &regions_}; }

   private:
    std::vector<std::unique_ptr<text::Regex>> owned_;
    std::vector<const text::Regex*> views_;
    BlockRegions regions_;
  };

  explicit Workers(const std::vector<const text::Regex*>& patterns) : each([&patterns] { return Thread(patterns); }) {}
  oneapi::tbb::enumerable_thread_specific<Thread> each;
};

ParallelRows::ParallelRows(const std::vector<const text::Regex*>& patterns, const CancelFlag& cancel)
    : patterns_(patterns), cancel_(cancel) {}

ParallelRows::~ParallelRows() = default;

std::vector<TextOutcome> ParallelRows::evaluate(std::size_t begin, std::size_t end, const TextEvaluator& evaluate) {
  std::vector<TextOutcome> out(end > begin ? end - begin : 0);
  if (out.size() < kParallelItems) {
    const RowMaker shared{patterns_};
    for (std::size_t i = begin; i < end && !is_cancelled(cancel_); ++i) out[i - begin] = evaluate(i, shared);
    return out;
  }
  if (!workers_) workers_ = std::make_unique<Workers>(patterns_);
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(begin, end, 256),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              const RowMaker maker = workers_->each.local().maker();
                              for (std::size_t i = range.begin(); i < range.end() && !is_cancelled(cancel_); ++i) {
                                out[i - begin] = evaluate(i, maker);
                              }
                            });
  return out;
}

std::vector<std::uint32_t> ParallelRows::matching(std::size_t begin, std::size_t end,
                                                  const std::function<bool(std::size_t, const RowMaker&)>& test) {
  std::vector<std::uint32_t> found;
  if (end <= begin) return found;
  if (end - begin < kParallelItems) {
    const RowMaker shared{patterns_};
    for (std::size_t i = begin; i < end && !is_cancelled(cancel_); ++i) {
      if (test(i, shared)) found.push_back(static_cast<std::uint32_t>(i));
    }
    return found;
  }
  if (!workers_) workers_ = std::make_unique<Workers>(patterns_);
  std::vector<std::uint8_t> holds(end - begin);
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(begin, end, 256),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              const RowMaker maker = workers_->each.local().maker();
                              for (std::size_t i = range.begin(); i < range.end() && !is_cancelled(cancel_); ++i) {
                                holds[i - begin] = test(i, maker) ? 1 : 0;
                              }
                            });
  found.reserve(holds.size());
  for (std::size_t k = 0; k < holds.size(); ++k) {
    if (holds[k]) found.push_back(static_cast<std::uint32_t>(begin + k));
  }
  return found;
}

bool RowWalk::admit_next() {
  if (is_cancelled(input_.cancel)) {
    cancelled_ = stopped_ = true;
    return false;
  }
  if (input_.cap != 0 && found_so_far() >= input_.cap) {
    input_.progress(texts_.cap_text(input_.cap, next_, row_count_));
    stopped_ = true;
    return false;
  }
  if (next_ % 1000 == 0) input_.progress(texts_.progress_text(next_, row_count_));
  return true;
}

void RowWalk::count_next(TextOutcome&& outcome) {
  input_.stats.regex_ops += outcome.regex_ops;
  if (outcome.row && positions_) positions_->push_back(static_cast<std::uint32_t>(next_));
  if (outcome.row && !positions_) batch_.push_back(std::move(*outcome.row));
  ++next_;
}

void RowWalk::hand_over() {
  Status kept = found_.add(batch_);
  batch_.clear();
  if (!kept.ok() && !failure_) {
    failure_ = std::move(kept).error();
    stopped_ = true;
  }
}

bool RowWalk::skip_unmatched(std::size_t to, std::uint32_t ops) {
  if (next_ >= to) return true;
  if (!admit_next()) return false;
  // Rows that match nothing leave the cap where it was: the run is checked once, at its start.
  for (std::size_t i = (next_ / 1000 + 1) * 1000; i < to; i += 1000) {
    input_.progress(texts_.progress_text(i, row_count_));
  }
  input_.stats.regex_ops += static_cast<std::uint64_t>(to - next_) * ops;
  next_ = to;
  return true;
}

template <typename PositionOf, typename CountFound>
void RowWalk::walk_finds(std::size_t count, std::size_t found, std::uint32_t unmatched_ops, PositionOf at,
                         CountFound count_found) {
  if (stopped_) return;
  const std::size_t end = std::min(row_count_, next_ + count);
  for (std::size_t k = 0; k < found; ++k) {
    const std::size_t position = at(k);
    if (position >= end || !skip_unmatched(position, unmatched_ops) || !admit_next()) break;
    count_found(k);
  }
  if (!stopped_) skip_unmatched(end, unmatched_ops);
  hand_over();
}

void RowWalk::walk_found(std::size_t count, std::vector<TextOutcome>&& found, std::uint32_t unmatched_ops) {
  walk_finds(
      count, found.size(), unmatched_ops, [&](std::size_t k) { return found[k].row->line_number().value; },
      [&](std::size_t k) { count_next(std::move(found[k])); });
}

void RowWalk::walk_found_positions(std::size_t count, std::span<const std::uint32_t> found) {
  walk_finds(
      count, found.size(), 1, [&](std::size_t k) { return found[k]; },
      [&](std::size_t) {
        ++input_.stats.regex_ops;
        positions_->push_back(static_cast<std::uint32_t>(next_++));
      });
}

Status RowWalk::walk(const RowSource& source, const std::vector<const text::Regex*>& patterns,
                     const RowEvaluator& evaluate) {
  ParallelRows evaluation(patterns, input_.cancel);
  // A block's rows are evaluated ahead of the walk; the block bounds the work wasted past a cap or a cancel.
  return source.for_each_block([&](std::span<const model::ResultLine> block) {
    for (std::size_t batch = 0; batch < block.size() && !stopped_; batch += kRowBlock) {
      const std::size_t end = std::min(block.size(), batch + kRowBlock);
      auto outcomes = evaluation.evaluate(
          batch, end, [&](std::size_t k, const RowMaker& maker) { return evaluate(block[k], maker); });
      for (TextOutcome& outcome : outcomes) {
        if (!admit_next()) break;
        count_next(std::move(outcome));
      }
      hand_over();
    }
    return !stopped_;
  });
}

SearchOutcome RowWalk::take() {
  if (failure_) return error(std::move(*failure_));
  return found_.take(cancelled_);
}

SearchOutcome walk_rows(const RowSource& source, const std::vector<const text::Regex*>& patterns,
                        const RowEvaluator& evaluate, const RowWalkInput& input, const RowWalkTexts& texts) {
  RowWalk walk(source.size(), input, texts);
  if (Status read = walk.walk(source, patterns, evaluate); !read.ok()) {
    if (source.read_failure_means_no_rows()) return SearchRows{};
    return std::move(read).take_error();
  }
  return walk.take();
}

}  // namespace qv::regex_analysis::executor
