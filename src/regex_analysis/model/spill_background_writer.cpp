#include "regex_analysis/model/spill_background_writer.h"

#include "regex_analysis/model/result_line_json.h"

#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::regex_analysis::disk_results {
// Named rather than anonymous: the writer's state, which has external linkage, holds these.
namespace background_rows {

// Rows formatted by one task; rows of a borrowed list queued at once; rows queued at most before
// handing over waits (what a spill holds beside the search: the rows and their JSON). Borrowed
// batches are a fraction of the bound, so that later ones are formatted while one is written.
constexpr size_t kSliceRows = 256;
constexpr size_t kBorrowedBatchRows = 8'192;
constexpr size_t kMaxQueuedRows = 32'768;

// One slice's rows as lines of JSON, with where each line ends. Slices are used again once
// written: memory the process has touched already costs no page faults.
struct FormattedSlice {
  std::string lines;
  std::vector<size_t> line_ends;
  model::CaptureWidths widest;

  void clear() {
    lines.clear();
    line_ends.clear();
    widest = {};
  }
};

enum class SliceOutcome { kNoneLeft, kFormatted, kBatchComplete };

// Rows handed over together, formatted slice by slice by whichever thread claims a slice first.
struct Batch {
  std::vector<model::ResultLine> owned;
  std::span<const model::ResultLine> rows;
  // Handed back for other batches once written; late tasks only look at the counts.
  std::vector<FormattedSlice> slices;
  size_t slice_count = 0;
  std::atomic<size_t> next_slice = 0;
  std::atomic<size_t> slices_done = 0;

  bool has_unclaimed_slice() const { return next_slice.load(std::memory_order_relaxed) < slice_count; }
  bool formatted() const { return slices_done.load(std::memory_order_acquire) == slice_count; }

  SliceOutcome format_next_slice() {
    const size_t s = next_slice.fetch_add(1, std::memory_order_relaxed);
    if (s >= slice_count) return SliceOutcome::kNoneLeft;
    const auto slice_rows = rows.subspan(s * kSliceRows, std::min(kSliceRows, rows.size() - s * kSliceRows));
    FormattedSlice& slice = slices[s];
    size_t text_bytes = 0;
    for (const model::ResultLine& row : slice_rows) text_bytes += row.display_text().size();
    // The keys and a short capture or two beside the text: one allocation for nearly every slice.
    slice.lines.reserve(text_bytes + slice_rows.size() * 128);
    slice.line_ends.reserve(slice_rows.size());
    for (const model::ResultLine& row : slice_rows) {
      model::append_result_line_json(slice.lines, row);
      slice.lines += '\n';
      slice.line_ends.push_back(slice.lines.size());
      slice.widest.add(row);
    }
    const bool last = slices_done.fetch_add(1, std::memory_order_acq_rel) + 1 == slice_count;
    return last ? SliceOutcome::kBatchComplete : SliceOutcome::kFormatted;
  }
};

}  // namespace background_rows

using background_rows::Batch;
using background_rows::FormattedSlice;

struct BackgroundRowWriter::State {
  explicit State(RowFileWriter row_files) : files(std::move(row_files)), writer([this] { write_in_order(); }) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    if (writer.joinable()) {
      {
        std::lock_guard lock(mutex);
        abandoned = true;
      }
      changed.notify_all();
      writer.join();
    }
    formatters.wait();
  }

  Status add(std::vector<model::ResultLine>&& owned, std::span<const model::ResultLine> borrowed) {
    auto batch = std::make_shared<Batch>();
    {
      std::unique_lock lock(mutex);
      for (;;) {
        if (failure) return error(*failure);
        if (queued_rows < background_rows::kMaxQueuedRows) break;
        if (!help_format(lock)) changed.wait(lock);
      }
      batch->owned = std::move(owned);
      batch->rows = batch->owned.empty() ? borrowed : std::span<const model::ResultLine>(batch->owned);
      batch->slice_count = (batch->rows.size() + background_rows::kSliceRows - 1) / background_rows::kSliceRows;
      batch->slices.reserve(batch->slice_count);
      while (batch->slices.size() < batch->slice_count) {
        if (spare_slices.empty()) {
          batch->slices.emplace_back();
        } else {
          batch->slices.push_back(std::move(spare_slices.back()));
          spare_slices.pop_back();
        }
      }
      queue.push_back(batch);
      queued_rows += batch->rows.size();
    }
    changed.notify_all();
    for (size_t s = 0; s < batch->slice_count; ++s) {
      // A batch written already (its slices formatted by others) is not kept for its late tasks.
      formatters.run([this, weak = std::weak_ptr<Batch>(batch)] {
        if (const std::shared_ptr<Batch> held = weak.lock()) format_slice(*held);
      });
    }
    return success();
  }

  Result<Written> finish() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
    writer.join();
    formatters.wait();
    if (failure) return error(*failure);
    return Written{std::move(files), std::move(widest)};
  }

 private:
  void format_slice(Batch& batch) {
    if (batch.format_next_slice() != background_rows::SliceOutcome::kBatchComplete) return;
    // Under the lock, so that the writer either sees the batch complete or is waiting already.
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  }

  // Formats one unclaimed slice of a queued batch, with `lock` released meanwhile; false (the lock
  // held throughout) when every slice is claimed already.
  bool help_format(std::unique_lock<std::mutex>& lock) {
    const auto open = std::find_if(queue.begin(), queue.end(), [](const auto& b) { return b->has_unclaimed_slice(); });
    if (open == queue.end()) return false;
    const std::shared_ptr<Batch> batch = *open;
    lock.unlock();
    format_slice(*batch);
    lock.lock();
    return true;
  }

  // The oldest queued batch once it is formatted (formatting its slices meanwhile rather than
  // waiting for the tasks); none once the writing ends.
  std::shared_ptr<Batch> next_to_write() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (abandoned || failure) return nullptr;
      if (queue.empty()) {
        if (closing) return nullptr;
        changed.wait(lock);
        continue;
      }
      std::shared_ptr<Batch> front = queue.front();
      if (front->formatted()) return front;
      lock.unlock();
      const bool helped = front->format_next_slice() != background_rows::SliceOutcome::kNoneLeft;
      lock.lock();
      if (!helped && !front->formatted()) changed.wait(lock);
    }
  }

  Status write(const Batch& batch) {
    for (const FormattedSlice& slice : batch.slices) {
      QV_TRY_STATUS(files.append_lines(slice.lines, slice.line_ends));
      widest.add_later(slice.widest);
    }
    return success();
  }

  void write_in_order() {
    while (const std::shared_ptr<Batch> batch = next_to_write()) {
      Status written = write(*batch);
      for (FormattedSlice& slice : batch->slices) slice.clear();
      {
        std::lock_guard lock(mutex);
        if (!written.ok()) failure = std::move(written).error();
        queue.pop_front();
        queued_rows -= batch->rows.size();
        for (FormattedSlice& slice : batch->slices) spare_slices.push_back(std::move(slice));
        batch->slices.clear();
      }
      changed.notify_all();
    }
  }

  RowFileWriter files;          // the writer thread's until `finish`
  model::CaptureWidths widest;  // likewise
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Batch>> queue;  // not yet written, in order
  std::vector<FormattedSlice> spare_slices;  // written, kept for later batches
  size_t queued_rows = 0;
  bool closing = false;
  bool abandoned = false;
  std::optional<std::string> failure;
  oneapi::tbb::task_group formatters;
  std::thread writer;  // last: it starts on the members above
};

BackgroundRowWriter::BackgroundRowWriter(RowFileWriter files) : state_(std::make_unique<State>(std::move(files))) {}
BackgroundRowWriter::~BackgroundRowWriter() = default;

Status BackgroundRowWriter::add(std::vector<model::ResultLine>&& rows) {
  if (rows.empty()) return success();
  return state_->add(std::move(rows), {});
}

Status BackgroundRowWriter::add_borrowed(std::span<const model::ResultLine> rows) {
  for (size_t start = 0; start < rows.size(); start += background_rows::kBorrowedBatchRows) {
    QV_TRY_STATUS(
        state_->add({}, rows.subspan(start, std::min(background_rows::kBorrowedBatchRows, rows.size() - start))));
  }
  return success();
}

Result<BackgroundRowWriter::Written> BackgroundRowWriter::finish() { return state_->finish(); }

}  // namespace qv::regex_analysis::disk_results
