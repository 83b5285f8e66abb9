#pragma once
// A text source held in memory whose line reads wait until the test opens its gate, so that a run
// can be caught while it is going, and that can fail its reads from one on, as a failing disk would.
#include "file_model/in_memory_buffer_manager.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace qv::testing {

class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The first `count` reads go through without waiting for the gate.
  void let_through(int count) {
    std::lock_guard lock(mutex_);
    free_passes_ = count;
    changed_.notify_all();
  }
  // The `count`-th read and every later one fail.
  void fail_from(int count) {
    std::lock_guard lock(mutex_);
    failing_from_ = count;
  }
  // Called by the reader: tells the test it arrived, then waits for the gate. False when the read
  // is to fail.
  bool pass() {
    std::unique_lock lock(mutex_);
    const int arrival = ++arrivals_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || arrival <= free_passes_; });
    return failing_from_ == 0 || arrival < failing_from_;
  }
  // Until the `count`-th read has arrived.
  void wait_for_reader(int count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrivals_ >= count; });
  }
  int arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrivals_ = 0;
  int free_passes_ = 0;
  int failing_from_ = 0;
};

class GatedSource : public qv::file_model::AnnotatedTextBuffer {
 public:
  GatedSource(std::string file_id, std::string_view text, std::shared_ptr<Gate> gate)
      : inner_(qv::file_model::InMemoryBufferManager::from_text(std::move(file_id), "gated", text)),
        gate_(std::move(gate)) {}

  qv::file_model::FileMetadata metadata() const override { return inner_->metadata(); }
  void write_line_lengths(qv::LineNumber start, qv::LineNumber end, char* out) const override {
    inner_->write_line_lengths(start, end, out);
  }
  Result<std::vector<qv::file_model::LineDescriptor>> get_lines(qv::LineNumber start, qv::LineNumber end) override {
    if (!gate_->pass()) return error(kReadError);
    return inner_->get_lines(start, end);
  }
  Result<std::vector<qv::file_model::LineDescriptor>> read_lines_direct(qv::LineNumber start,
                                                                        qv::LineNumber end) override {
    if (!gate_->pass()) return error(kReadError);
    return inner_->read_lines_direct(start, end);
  }

  static constexpr const char* kReadError = "Input/output error (os error 5)";
  Result<std::vector<qv::line_meta::LineWithMeta>> get_lines_with_meta(qv::LineNumber start,
                                                                       qv::LineNumber end) override {
    return inner_->get_lines_with_meta(start, end);
  }
  void release_pinned_resources() override {}
  bool holds_file_descriptor() const override { return false; }
  Result<std::optional<qv::file_model::FileChange>> check_file_changed_on_disk() override {
    return std::optional<qv::file_model::FileChange>();
  }

 private:
  std::unique_ptr<qv::file_model::InMemoryBufferManager> inner_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace qv::testing
