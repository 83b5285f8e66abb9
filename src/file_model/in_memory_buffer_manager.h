#pragma once
// The text source of a text held whole in memory (pasted text, command output): split into lines
// once, so every read is a lookup. Lengths count characters, not bytes.
#include "file_model/text_buffer.h"

#include <string_view>

namespace qv::file_model {

class InMemoryBufferManager final : public AnnotatedTextBuffer {
 public:
  // Lines end at LF, a CR right before it going with it; no empty line after a final LF.
  static std::unique_ptr<InMemoryBufferManager> from_text(std::string file_id, std::string source_label,
                                                          std::string_view text);

  FileMetadata metadata() const override;
  void write_line_lengths(LineNumber start, LineNumber end, char* out) const override;
  qv::Result<std::vector<LineDescriptor>> get_lines(LineNumber start, LineNumber end) override;
  qv::Result<std::vector<LineDescriptor>> read_lines_direct(LineNumber start, LineNumber end) override;
  qv::Result<std::vector<line_meta::LineWithMeta>> get_lines_with_meta(LineNumber start, LineNumber end) override;
  void release_pinned_resources() override {}
  bool holds_file_descriptor() const override { return false; }
  qv::Result<std::optional<FileChange>> check_file_changed_on_disk() override { return std::optional<FileChange>(); }

 private:
  InMemoryBufferManager() = default;
  std::vector<LineDescriptor> copy_lines(LineNumber start, LineNumber end) const;

  std::string file_id_;
  std::string source_label_;
  std::vector<std::string> lines_;
  std::uint64_t text_size_ = 0;
  std::uint32_t max_line_length_ = 0;
};

}  // namespace qv::file_model
