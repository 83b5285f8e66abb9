#include "file_model/text_buffer.h"

namespace qv::file_model {

std::vector<line_meta::LineWithMeta> AnnotatedTextBuffer::decorate(std::vector<LineDescriptor> lines) const {
  std::vector<line_meta::LineWithMeta> out;
  out.reserve(lines.size());
  for (LineDescriptor& line : lines) {
    const auto found = line_meta_.empty() ? line_meta_.end() : line_meta_.find(line.line_number);
    if (found == line_meta_.end()) {
      out.push_back({line.line_number, std::move(line.text), {}});
      continue;
    }
    auto [text, ranges] = line_meta::apply_meta_actions(line.text, found->second);
    out.push_back({line.line_number, std::move(text), std::move(ranges)});
  }
  return out;
}

}  // namespace qv::file_model
