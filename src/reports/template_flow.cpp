/*
 * Keeps template HTML valid where block elements are put between its parts. Template text is
 * gathered in a buffer while its tags are tracked in a stack of open elements. A block closes the
 * inline and paragraph-like elements around it, sends the buffer out and then writes itself; the
 * next text opens those elements again. The last text reaches the output only through finish.
 */
#include "reports/template_flow.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qv::reports {
namespace {

// Elements whose content is phrasing only, so a block cannot stand in them.
constexpr std::array<std::string_view, 32> kPhrasingOnly = {
    "p",    "h1", "h2",   "h3",   "h4",   "h5",   "h6",  "pre", "span", "strong", "b",
    "em",   "i",  "u",    "s",    "code", "a",    "sub", "sup", "mark", "small",  "big",
    "font", "q",  "abbr", "cite", "kbd",  "samp", "var", "del", "ins",  "label"};

constexpr std::array<std::string_view, 14> kVoid = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                    "input", "link", "meta", "param", "source", "track", "wbr"};

template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void TemplateFlow::text(std::string_view html) {
  // Elements closed for the last block that the template closes right away stay closed.
  while (closed_ > 0) {
    // For "<p>", a block, then "</p>", the paragraph is already closed, so this end tag is dropped
    // together with its stack entry.
    const std::string end_tag = "</" + open_.back().name + ">";
    if (!html.starts_with(end_tag)) break;
    html.remove_prefix(end_tag.size());
    open_.pop_back();
    --closed_;
  }
  if (html.empty()) return;
  // Opened again outermost first, with the tags as first written, so their attributes return too.
  for (size_t i = open_.size() - closed_; i < open_.size(); ++i) held_ += open_[i].open_tag;
  closed_ = 0;
  held_ += html;
  track(html);
}

void TemplateFlow::block(const std::function<void(TextSink&)>& write) {
  // Counts the elements that may stay open. With div, p, span open it ends at 1: the div stays, p
  // and span are closed.
  size_t keep = open_.size();
  while (keep > 0 && among(kPhrasingOnly, open_[keep - 1].name)) --keep;
  // Runs from the innermost outwards and skips those still closed from the block before.
  for (size_t i = open_.size() - closed_; i > keep; --i) {
    const OpenElement& element = open_[i - 1];
    // Nothing was written since this tag was opened, so it is taken back. That can bring the next
    // outer tag to the end of the buffer, to be taken back in turn.
    if (held_.ends_with(element.open_tag)) {
      held_.resize(held_.size() - element.open_tag.size());
    } else {
      held_ += "</" + element.name + ">";
    }
  }
  closed_ = open_.size() - keep;
  out_ << held_;
  held_.clear();
  write(out_);
}

void TemplateFlow::finish() {
  out_ << held_;
  held_.clear();
}

void TemplateFlow::track(std::string_view html) {
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    // Tags inside a comment do not count; a comment without an end stops the scan.
    if (html.substr(at, 4) == "<!--") {
      const size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const size_t gt = html.find('>', at);
    if (gt == std::string_view::npos) return;
    const bool closing = at + 1 < gt && html[at + 1] == '/';
    size_t from = at + (closing ? 2 : 1);
    std::string name;
    while (from < gt && std::isalnum(static_cast<unsigned char>(html[from]))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[from++])));
    }
    const bool self_closed = html[gt - 1] == '/';
    if (!name.empty() && closing) {
      const auto match = std::find_if(open_.rbegin(), open_.rend(), [&](const auto& e) { return e.name == name; });
      // Also drops the elements opened inside the matched one: "</ul>" with ul, li, b open removes
      // all three. An end tag that matches nothing open is ignored.
      if (match != open_.rend()) open_.erase(std::next(match).base(), open_.end());
    } else if (!name.empty() && !self_closed && !among(kVoid, name)) {
      open_.push_back({name, std::string(html.substr(at, gt + 1 - at))});
    }
    at = gt + 1;
  }
}

}  // namespace qv::reports
