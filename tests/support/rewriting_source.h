#pragma once
// A log file's text source that rewrites the file on disk once, when armed, right after the next
// look at whether it changed: a run passes its check at the start, and everything it reads after
// comes from the new text, as when the log is overwritten or cut while a run goes.
#include "file_model/buffer_manager.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace qv::testing {

class RewritingSource final : public qv::file_model::AnnotatedTextBuffer {
 public:
  explicit RewritingSource(std::unique_ptr<qv::file_model::BufferManager> file) : file_(std::move(file)) {}

  // `rewrite` runs once, after the next change check has answered.
  void arm(std::function<void()> rewrite) { rewrite_ = std::move(rewrite); }

  qv::file_model::FileMetadata metadata() const override { return file_->metadata(); }
  void write_line_lengths(qv::LineNumber start, qv::LineNumber end, char* out) const override {
    file_->write_line_lengths(start, end, out);
  }
  Result<std::vector<qv::file_model::LineDescriptor>> get_lines(qv::LineNumber start, qv::LineNumber end) override {
    return file_->get_lines(start, end);
  }
  Result<std::vector<qv::file_model::LineDescriptor>> read_lines_direct(qv::LineNumber start,
                                                                        qv::LineNumber end) override {
    return file_->read_lines_direct(start, end);
  }
  Result<std::vector<qv::line_meta::LineWithMeta>> get_lines_with_meta(qv::LineNumber start,
                                                                       qv::LineNumber end) override {
    return file_->get_lines_with_meta(start, end);
  }
  void release_pinned_resources() override { file_->release_pinned_resources(); }
  bool holds_file_descriptor() const override { return file_->holds_file_descriptor(); }
  Result<std::optional<qv::file_model::FileChange>> check_file_changed_on_disk() override {
    auto change = file_->check_file_changed_on_disk();
    if (rewrite_) std::exchange(rewrite_, nullptr)();
    return change;
  }

 private:
  std::unique_ptr<qv::file_model::BufferManager> file_;
  std::function<void()> rewrite_;
};

}  // namespace qv::testing
