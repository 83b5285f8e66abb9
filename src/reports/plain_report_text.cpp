#include "reports/plain_report_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qv::reports {
namespace {

struct TagReplacement {
  std::string_view tag;
  std::string_view text;
};

// No tag here starts another but "</td>" of "</td><td>" ("</td>" alone is no replacement), and
// none can overlap another: replacing them all in one pass gives what replacing each in turn does.
constexpr std::array<TagReplacement, 28> kReplacements = {{
    {"<br>", "\n"},  {"<br/>", "\n"}, {"<br />", "\n"},     {"</p>", "\n"},       {"</div>", "\n"}, {"</li>", "\n"},
    {"</tr>", "\n"}, {"</h1>", "\n"}, {"</h2>", "\n"},      {"</h3>", "\n"},      {"</h4>", "\n"},  {"</h5>", "\n"},
    {"</h6>", "\n"}, {"<BR>", "\n"},  {"<BR/>", "\n"},      {"<BR />", "\n"},     {"</P>", "\n"},   {"</DIV>", "\n"},
    {"</LI>", "\n"}, {"</TR>", "\n"}, {"</H1>", "\n"},      {"</H2>", "\n"},      {"</H3>", "\n"},  {"</H4>", "\n"},
    {"</H5>", "\n"}, {"</H6>", "\n"}, {"</td><td>", " | "}, {"</TD><TD>", " | "},
}};

constexpr size_t kWrittenChunkBytes = size_t{64} << 10;

bool starts_a_replacement(std::string_view text) {
  return std::any_of(kReplacements.begin(), kReplacements.end(),
                     [&](const TagReplacement& r) { return r.tag.starts_with(text); });
}

const TagReplacement* replacement_for(std::string_view tag) {
  const auto* found =
      std::find_if(kReplacements.begin(), kReplacements.end(), [&](const TagReplacement& r) { return r.tag == tag; });
  return found == kReplacements.end() ? nullptr : found;
}

}  // namespace

void PlainReportText::append(std::string_view text) {
  for (const char c : text) replace_tags(c);
}

void PlainReportText::replace_tags(char c) {
  if (tag_.empty() && c != '<') {
    strip_tags(std::string_view(&c, 1));
    return;
  }
  tag_ += c;
  if (const TagReplacement* replacement = replacement_for(tag_)) {
    tag_.clear();
    strip_tags(replacement->text);
    return;
  }
  if (starts_a_replacement(tag_)) return;
  // No replacement starts at the held "<": it goes on as it is, and a replacement may start after it.
  const std::string rest = tag_.substr(1);
  tag_.clear();
  strip_tags("<");
  for (const char next : rest) replace_tags(next);
}

void PlainReportText::strip_tags(std::string_view text) {
  for (const char c : text) {
    if (c == '<') {
      inside_tag_ = true;
    } else if (c == '>') {
      inside_tag_ = false;
    } else if (!inside_tag_) {
      tidy(c);
    }
  }
}

void PlainReportText::tidy(char c) {
  if (c == '\n') {
    spaces_.clear();
    ++line_feeds_;
    return;
  }
  if (std::isspace(static_cast<unsigned char>(c))) {
    spaces_ += c;
    return;
  }
  write_line_feeds();
  written_ += spaces_;
  spaces_.clear();
  written_ += c;
  if (written_.size() >= kWrittenChunkBytes) {
    out_ << written_;
    written_.clear();
  }
}

void PlainReportText::write_line_feeds() {
  // Three line feeds become two, left to right: a run of n keeps 2 of every 3 and the rest.
  written_.append(line_feeds_ / 3 * 2 + line_feeds_ % 3, '\n');
  line_feeds_ = 0;
}

void PlainReportText::finish() {
  const std::string held = std::move(tag_);
  tag_.clear();
  strip_tags(held);
  spaces_.clear();
  write_line_feeds();
  out_ << written_;
  written_.clear();
}

}  // namespace qv::reports
