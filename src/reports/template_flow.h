#pragma once
// The HTML of a template written around the blocks that its tokens become (tables, text blocks,
// markers, charts). A block may not stand inside a paragraph, a heading, preformatted text or an
// inline element (browsers would close the paragraph early), so the elements of the template
// that are open where a block comes are closed before it and opened again after it, and one that
// would be left empty by that is not written at all.
#include "reports/text_sink.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

class TemplateFlow {
 public:
  explicit TemplateFlow(TextSink& out) : out_(out) {}
  TemplateFlow(const TemplateFlow&) = delete;
  TemplateFlow& operator=(const TemplateFlow&) = delete;

  // The template's own HTML, in the order the template has it; a tag is never cut between calls.
  void text(std::string_view html);
  // A block element written by `write` at this point of the template.
  void block(const std::function<void(TextSink&)>& write);
  // Writes what is held back.
  void finish();

 private:
  struct OpenElement {
    std::string name;      // lower case
    std::string open_tag;  // as the template wrote it
  };
  void track(std::string_view html);

  TextSink& out_;
  std::vector<OpenElement> open_;  // the template's open elements, outermost first
  size_t closed_ = 0;              // how many of the innermost are closed in the output for a block
  std::string held_;               // template text not yet written, so a just-opened tag can be taken back
};

}  // namespace qv::reports
