/*
 * Lays the editor's JSON state out as a PDF and records the result on the report's node. Each
 * top-level node goes to the renderer for its type; those for paragraphs, headings, quotes and
 * list items gather styled runs in an inline flow, which writes them as lines and breaks off
 * wherever a report token becomes a block. Errors travel back as statuses and end the document at
 * the first one. The session command at the end copies the tree, lays out from the copy into a
 * file, and then returns to the live session to store path, state and autosave outcome.
 */
#include "reports/template_pdf.h"

#include "fs/path_display.h"
#include "json/outside.h"
#include "reports/editor_state.h"
#include "reports/report_autosave.h"
#include "reports/report_generation.h"
#include "reports/table_plain.h"
#include "reports/text_sink.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <functional>

namespace qv::reports::hgt_lexical_pdf {

using editor_state::array_member;
using editor_state::count_member;
using editor_state::string_member;
using editor_state::type_of;
using nlohmann::json;

namespace {

// Bits of a text node's "format" number. They combine, so 9 is bold and underlined.
constexpr uint64_t kBold = 1;
constexpr uint64_t kItalic = 2;
constexpr uint64_t kUnderline = 8;

// A missing or other format, "justify" included, is laid out to the left.
Alignment alignment_of(const json& node) {
  const std::string_view format = string_member(node, "format").value_or("");
  if (format == "right") return Alignment::Right;
  if (format == "center") return Alignment::Center;
  return Alignment::Left;
}

std::string_view style_of(const json& node) { return string_member(node, "style").value_or(""); }

// Gives one run the colours and size from the node's style text and the three font flags from its
// format bits; other bits have no effect here.
TextRun styled_run(std::string text, const json& node) {
  TextRun run = TextRun::plain(std::move(text));
  const std::string_view style = style_of(node);
  run.color = parse_lexical_color(style);
  run.background = parse_lexical_bg_color(style);
  run.font_size = parse_lexical_font_size(style);
  const uint64_t format = count_member(node, "format").value_or(0);
  run.bold = (format & kBold) != 0;
  run.italic = (format & kItalic) != 0;
  run.underline = (format & kUnderline) != 0;
  return run;
}

bool any_text(const std::vector<TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const TextRun& run) { return !run.text.empty(); });
}

// "255", "+9": ASCII digits with an optional leading "+", in range; none otherwise.
std::optional<uint64_t> unsigned_number(std::string_view text, uint64_t max) {
  // from_chars accepts no leading plus, so one is taken off first; "++9" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters such as in "25x", and from_chars itself reports a
  // number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// The pieces of a text between separators, each trimmed.
std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  // The bound includes the end of the text, so "a;" gives "a" and an empty piece, and an empty
  // text gives one empty piece. Callers have to cope with empty pieces.
  while (from <= text.size()) {
    size_t to = text.find(separator, from);
    if (to == std::string_view::npos) to = text.size();
    pieces.push_back(text::trim_unicode(text.substr(from, to - from)));
    from = to + 1;
  }
  return pieces;
}

// `property` includes its colon. The first hex or complete rgb value decides, even when it turns
// out to be invalid; declarations in another notation are passed over and the search goes on.
std::optional<CellColor> parse_color_property(std::string_view style, std::string_view property) {
  for (const std::string_view piece : split_trimmed(style, ';')) {
    if (piece.size() < property.size() || !piece.starts_with(property)) continue;
    const std::string_view value = text::trim_unicode(piece.substr(property.size()));
    if (value.empty()) continue;
    if (value.starts_with("#")) return CellColor::from_hex(value);
    if (value.size() >= 5 && value.starts_with("rgb(") && value.ends_with(")")) {
      // Cuts off "rgb(" and ")", five characters: "rgb(255, 0, 9)" leaves "255, 0, 9" and the
      // parts 255, 0 and 9. Parts after the third are ignored.
      const std::vector<std::string_view> parts = split_trimmed(value.substr(4, value.size() - 5), ',');
      if (parts.size() < 3) continue;
      const auto r = unsigned_number(parts[0], 255);
      const auto g = unsigned_number(parts[1], 255);
      const auto b = unsigned_number(parts[2], 255);
      if (!r || !g || !b) return std::nullopt;
      return CellColor{static_cast<uint8_t>(*r), static_cast<uint8_t>(*g), static_cast<uint8_t>(*b)};
    }
  }
  return std::nullopt;
}

// Points per unit of the CSS lengths the editor writes, as a browser reads them: 16 px to 1 rem
// (and to 1 em, the editor's base size), 0.75 pt to 1 px. A bare number counts as points.
std::optional<double> points_per_unit(std::string_view unit) {
  if (unit.empty() || unit == "pt") return 1.0;
  if (unit == "px") return 0.75;
  if (unit == "rem" || unit == "em") return 12.0;
  return std::nullopt;
}

// Any report token; after the common tokens are filled in, what is left is a content token or an
// unknown one, and `render_pragma` lays out the one and drops the other.
constexpr std::string_view kAnyTokenPattern = R"re(\{\{report:[^}]*\}\})re";

// A text that is one report token and nothing else.
bool is_whole_token(std::string_view text) {
  // The first "}}" has to be the one at the end, so two tokens in a row are not taken for one. The
  // prefix check before it ensures the subtraction cannot wrap.
  return text.starts_with("{{report:") && text.find("}}") == text.size() - 2;
}

// The inline content of one block as lines of runs. A report token inside the text ends the line
// there, becomes a block of its own, and the text after it starts a new line, so a tag the editor
// put at the caret is expanded in place and never printed as written.
class InlineFlow {
 public:
  using LineWriter = std::function<void(std::vector<TextRun>)>;

  // Holds references to the builder and the context, so a flow must not outlive the render call
  // that made it.
  InlineFlow(ReportPdfBuilder& builder, const TemplatePdfContext& context, LineWriter write_line)
      : builder_(builder), context_(context), write_line_(std::move(write_line)) {}

  void add_run(TextRun run) { runs_.push_back(std::move(run)); }

  // A text node's text, common tokens filled in, split at the content tokens it holds.
  void add_text(std::string_view raw, const json& node) {
    // The common tokens go first; left in place, they would match the pattern below and be cut out
    // as blocks.
    const std::string text = replace_common_tokens(raw, context_.tokens, false);
    // A view into `text`, as are the pieces taken from it, so the string must live as long as the
    // loop.
    const std::string_view rest(text);
    text::MatchCursor cursor(fixed_regex(kAnyTokenPattern), rest);
    text::Captures token;
    size_t copied = 0;
    while (cursor.next(token)) {
      const auto whole = *token.span(0);
      // With "A {{report:x}} B" the run "A " is added and flushed, the token is rendered, and " B"
      // waits as the start of the next line.
      if (whole.start > copied)
        runs_.push_back(styled_run(std::string(rest.substr(copied, whole.start - copied)), node));
      // The line before the token has to be written first, or it would land below the token's
      // block.
      flush();
      // The first failure is kept and no later token is rendered; text is still gathered, and the
      // caller learns of the error through status().
      if (status_.ok()) status_ = render_pragma(builder_, rest.substr(whole.start, whole.end - whole.start), context_);
      // Set even if the token drew nothing, so a paragraph around it does not add its blank line.
      emitted_ = true;
      copied = whole.end;
    }
    // `copied` is 0 only if no token was found, and then the whole text becomes a run, even an
    // empty one. A text that ends with a token adds nothing more.
    if (copied == 0 || copied < rest.size()) runs_.push_back(styled_run(std::string(rest.substr(copied)), node));
  }

  // Writes the runs gathered so far as one line when any of them holds text.
  void flush() {
    if (any_text(runs_)) {
      write_line_(std::move(runs_));
      emitted_ = true;
    }
    // Also drops runs without text, and puts the moved-from vector back into a known empty state
    // before it is filled again.
    runs_.clear();
  }

  // For callers that write to the builder themselves, such as the blank line of a line break in a
  // paragraph.
  void mark_emitted() { emitted_ = true; }
  bool emitted() const { return emitted_; }
  const Status& status() const { return status_; }

 private:
  ReportPdfBuilder& builder_;
  const TemplatePdfContext& context_;
  LineWriter write_line_;
  std::vector<TextRun> runs_;
  // Whether this block has put out a line, a token or a break; it starts false for each flow.
  bool emitted_ = false;
  Status status_ = success();
};

Status render_paragraph(ReportPdfBuilder& builder, const json& node, const TemplatePdfContext& context) {
  // Six units per level, capped at 255: level 2 gives 12 and level 50 gives 255 instead of 300.
  // The remainder comes first, so level 256 counts as 0.
  const uint64_t level = count_member(node, "indent").value_or(0) % 256;
  const auto indent = static_cast<uint8_t>(std::min<uint64_t>(level * 6, 255));
  const json* children = array_member(node, "children");
  const std::string whole(text::trim_unicode(children ? collect_plain_text(*children) : std::string()));
  // Joining the children's text first also finds a token that the editor split over several text
  // nodes; add_text sees one node at a time and would miss it.
  if (is_whole_token(whole)) return render_pragma(builder, whole, context);

  const Alignment alignment = alignment_of(node);
  InlineFlow flow(builder, context,
                  [&](std::vector<TextRun> runs) { builder.push_runs_impl(std::move(runs), alignment, indent, 1); });
  if (children) {
    for (const json& child : *children) {
      const std::string_view type = type_of(child);
      if (type == "linebreak") {
        // The gathered line must go out before the blank line, or the two would change places.
        flow.flush();
        builder.add_blank_line();
        flow.mark_emitted();
      } else if (type == "text") {
        flow.add_text(string_member(child, "text").value_or(""), child);
      }
    }
  }
  flow.flush();
  // An empty paragraph still takes up a line, as it does in the editor.
  if (!flow.emitted()) builder.add_blank_line();
  return flow.status();
}

Status render_heading(ReportPdfBuilder& builder, const json& node, const TemplatePdfContext& context) {
  std::string_view tag = string_member(node, "tag").value_or("h3");
  while (tag.starts_with("h")) tag.remove_prefix(1);
  // Used when the tag has no number. "h2" is cut to "2" and gives 15; 5 and above, and also 0,
  // give 11.
  uint8_t size = 13;
  if (const auto level = unsigned_number(tag, UINT64_MAX)) {
    size = *level == 1 ? 18 : *level == 2 ? 15 : *level == 3 ? 13 : *level == 4 ? 12 : 11;
  }
  const Alignment alignment = alignment_of(node);
  InlineFlow flow(builder, context, [&](std::vector<TextRun> runs) {
    for (TextRun& run : runs) {
      // A size from the text's own style wins over the heading's size, while bold is forced on all
      // runs.
      run.font_size = run.font_size.value_or(size);
      run.bold = true;
    }
    // Runs for each flushed line, so a heading split by a token gets the empty paragraphs before
    // and after both of its parts.
    builder.add_plain_paragraph(std::string(), std::nullopt, {3, 0, 0});
    builder.push_runs_impl(std::move(runs), alignment, 0, 0);
    builder.add_plain_paragraph(std::string(), std::nullopt, {0, 2, 0});
    builder.mark_content();
  });
  if (const json* children = array_member(node, "children")) {
    for (const json& child : *children) {
      const std::string_view text = string_member(child, "text").value_or("");
      // Only direct text children count; line breaks and nested nodes in a heading are skipped.
      if (type_of(child) == "text" && !text.empty()) flow.add_text(text, child);
    }
  }
  flow.flush();
  return flow.status();
}

// A quote as written, its styles left out; a report tag in it is expanded where it stands.
Status render_quote(ReportPdfBuilder& builder, const json& node, const TemplatePdfContext& context) {
  // Joins the runs into one string, which drops colours, sizes and font flags. A quote part that
  // is only whitespace is not written.
  InlineFlow flow(builder, context, [&](const std::vector<TextRun>& runs) {
    std::string text;
    for (const TextRun& run : runs) text += run.text;
    if (!text::trim_unicode(text).empty()) builder.add_blockquote(text);
  });
  // A lambda cannot name itself, so it receives itself as `self` to go down into nested nodes.
  const auto walk = [&](const auto& self, const json& children) -> void {
    for (const json& child : children) {
      const std::string_view type = type_of(child);
      if (type == "linebreak") {
        // Stays within the gathered text, so a line break does not split the quote into two
        // blocks.
        flow.add_run(TextRun::plain("\n"));
      } else if (type == "text") {
        flow.add_text(string_member(child, "text").value_or(""), child);
      } else if (const json* inner = array_member(child, "children")) {
        self(self, *inner);
      }
    }
  };
  if (const json* children = array_member(node, "children")) walk(walk, *children);
  flow.flush();
  return flow.status();
}

// A table cell has no room for a block: a report tag in it becomes the text a plain-text report
// shows for it.
// The first failure to read rows is kept in `read`.
std::string cell_tags_as_text(std::string_view text, const TemplatePdfContext& context, Status& read) {
  return replace_matches(text, fixed_regex(kAnyTokenPattern), [&](const text::Captures& tag) {
    auto plain = replace_report_tokens_plain(tag.text_or_empty(0), context.tree, context.markers, context.tokens);
    if (!plain) {
      // The failed token becomes empty text and the remaining ones are still replaced; the caller
      // has to check `read` before it uses the result.
      if (read.ok()) read = std::move(plain).take_error();
      return std::string();
    }
    return std::string(text::trim_unicode(*plain));
  });
}

Status render_table(ReportPdfBuilder& builder, const json& node, const TemplatePdfContext& context) {
  // Stays unset until a header row is found, which tells "none yet" apart from a row already
  // taken.
  std::optional<std::vector<std::string>> header;
  std::vector<std::vector<std::string>> rows;
  Status read = success();
  const json* children = array_member(node, "children");
  if (!children) return read;
  for (const json& row : *children) {
    if (type_of(row) != "tablerow") continue;
    std::vector<std::string> cells;
    bool has_header_cell = false;
    if (const json* row_cells = array_member(row, "children")) {
      for (const json& cell : *row_cells) {
        if (type_of(cell) != "tablecell") continue;
        // One header cell makes the whole row a header. Only the first such row is used, even if
        // body rows stand before it; later ones become ordinary rows.
        has_header_cell = has_header_cell || (count_member(cell, "headerState").value_or(0) & 1) != 0;
        std::string text;
        if (const json* parts = array_member(cell, "children")) {
          for (const json& part : *parts) {
            const json* inner = array_member(part, "children");
            if (type_of(part) == "text") {
              text += replace_common_tokens(string_member(part, "text").value_or(""), context.tokens, false);
            } else if (type_of(part) == "paragraph") {
              // Paragraphs of a cell are joined by a space: "a" and "b" show as "a b".
              if (!text.empty()) text += ' ';
              text += replace_common_tokens(inner ? collect_plain_text(*inner) : std::string(), context.tokens, false);
            } else if (const std::string plain = inner ? collect_plain_text(*inner) : std::string(); !plain.empty()) {
              text += replace_common_tokens(plain, context.tokens, false);
            }
          }
        }
        // Tokens are replaced before the break opportunities go in, since a zero-width space
        // inside a token would change its text.
        cells.push_back(softbreak_cell(cell_tags_as_text(text, context, read)));
      }
    }
    // Drops rows without cells, which also ensures that the header chosen below has at least one.
    if (cells.empty()) continue;
    if (has_header_cell && !header)
      header = std::move(cells);
    else
      rows.push_back(std::move(cells));
  }
  // Checked before anything is drawn, so a read failure leaves no part of the table in the PDF.
  QV_TRY_STATUS(read);
  if (!header) {
    if (rows.empty()) return success();
    // Without a marked header the first row takes its place and leaves the body, or it would show
    // twice.
    header = std::move(rows.front());
    rows.erase(rows.begin());
  }
  const size_t n = header->size();
  // Equal shares in whole percent: 3 columns get 33 each, and more than 100 columns get 0. `n` is
  // at least 1 here, as rows without cells were dropped.
  const std::vector<uint32_t> weights(n, n <= 100 ? static_cast<uint32_t>(100 / n) : 0);
  builder.add_table_colored(*header, rows, weights, {}, std::nullopt);
  return success();
}

}  // namespace

// Joins text in document order, with a line feed for a line break and nothing between nested
// nodes. Tokens stay as written; callers replace them.
std::string collect_plain_text(const json& children) {
  std::string out;
  if (!children.is_array()) return out;
  for (const json& child : children) {
    const std::string_view type = type_of(child);
    if (type == "linebreak") {
      out += '\n';
    } else if (type == "text") {
      out += string_member(child, "text").value_or("");
    } else if (const json* inner = array_member(child, "children")) {
      out += collect_plain_text(*inner);
    }
  }
  return out;
}

std::string softbreak_cell(std::string_view text) { return add_pdf_break_opportunities(text); }

// The match is made at the start of a declaration, so "background-color:" is not taken for the
// text colour.
std::optional<CellColor> parse_lexical_color(std::string_view style) { return parse_color_property(style, "color:"); }

std::optional<CellColor> parse_lexical_bg_color(std::string_view style) {
  return parse_color_property(style, "background-color:");
}

std::optional<uint8_t> parse_lexical_font_size(std::string_view style) {
  for (const std::string_view piece : split_trimmed(style, ';')) {
    // 10 is the length of "font-size:". The first such declaration decides: if its value cannot be
    // read, later ones are not tried.
    if (piece.size() < 10 || !piece.starts_with("font-size:")) continue;
    std::string_view value = text::trim_unicode(piece.substr(10));
    // Takes the letters at the end as the unit: "1.5rem" splits into 1.5 and rem, which gives 18
    // points. In "50%" the sign is no letter, stays with the number and makes it fail.
    size_t digits = value.size();
    while (digits > 0 && std::isalpha(static_cast<unsigned char>(value[digits - 1]))) --digits;
    std::string unit(value.substr(digits));
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    value = value.substr(0, digits);
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    const std::optional<double> scale = points_per_unit(unit);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(number) || !scale) {
      return std::nullopt;
    }
    // Rounded before the clamp: 13px is 9.75 and gives 10, 300pt gives 255, a negative size 0. The
    // clamp must come before the cast, as a value outside the range of uint8_t cannot be
    // converted.
    return static_cast<uint8_t>(std::clamp(std::round(number * *scale), 0.0, 255.0));
  }
  return std::nullopt;
}

namespace {

// Gathers the text of one list item, going down through other containers. Nested lists are left
// out because render_list draws them after the item's own line.
void collect_item_inline(const json& children, InlineFlow& flow) {
  if (!children.is_array()) return;
  for (const json& child : children) {
    const std::string_view type = type_of(child);
    if (type == "linebreak") {
      // A space instead of a flush, so a line break does not split the item's line.
      flow.add_run(TextRun::plain(" "));
    } else if (type == "text") {
      if (const std::string_view text = string_member(child, "text").value_or(""); !text.empty()) {
        flow.add_text(text, child);
      }
    } else if (type != "list" && child.is_object()) {
      if (const json* inner = array_member(child, "children")) collect_item_inline(*inner, flow);
    }
  }
}

}  // namespace

Status render_list(ReportPdfBuilder& builder, const json& list, const TemplatePdfContext& context) {
  const bool numbered = string_member(list, "listType").value_or("") == "number";
  const json* children = array_member(list, "children");
  if (!children) return success();
  uint64_t position = 0;
  for (const json& item : *children) {
    // Counts each child, even one that is no list item, and serves as the number when the item has
    // no value of its own.
    ++position;
    if (type_of(item) != "listitem") continue;
    const uint64_t number = count_member(item, "value").value_or(position);
    InlineFlow flow(builder, context,
                    [&](std::vector<TextRun> runs) { builder.push_runs_impl(std::move(runs), Alignment::Left, 4, 1); });
    // The marker starts the item's first line; text after a content token continues without one.
    flow.add_run(TextRun::plain(numbered ? fmt::format("{}. ", number) : "\u2022 "));
    const json* item_children = array_member(item, "children");
    if (item_children) collect_item_inline(*item_children, flow);
    // The item's line has to be out before its nested lists are drawn, which is why they wait for
    // a second loop over the same children.
    flow.flush();
    QV_TRY_STATUS(flow.status());
    if (!item_children) continue;
    for (const json& nested : *item_children) {
      if (type_of(nested) == "list") QV_TRY_STATUS(render_list(builder, nested, context));
    }
  }
  return success();
}

Status render_top_level_node(ReportPdfBuilder& builder, const json& node, const TemplatePdfContext& context) {
  // Node types without a renderer draw nothing and count as success.
  const std::string_view type = type_of(node);
  if (type == "list") return render_list(builder, node, context);
  if (type == "quote") {
    return render_quote(builder, node, context);
  }
  if (type == "table") {
    return render_table(builder, node, context);
  } else if (type == "heading") {
    return render_heading(builder, node, context);
  } else if (type == "paragraph") {
    return render_paragraph(builder, node, context);
  } else if (type == "layout-columns") {
    // The region's blocks follow each other down the page.
    Status rendered = success();
    editor_state::for_each_column_block(node, [&](const json& block) {
      // The callback cannot stop the walk, so after a failure the remaining blocks are skipped
      // here and the first error is kept.
      if (rendered.ok()) rendered = render_top_level_node(builder, block, context);
    });
    return rendered;
  }
  return success();
}

// Parses first and creates the builder only for readable JSON. Each error returned from here
// carries the same prefix, whichever step it comes from.
Status write_editor_state_pdf(std::string_view editor_state_json, const PdfConfig& config,
                              const TemplatePdfContext& context, const PdfByteSink& sink) {
  const auto wrapped = [](const std::string& text) { return errorf("HgtLexicalPdf: {}", text); };
  auto parsed = qv::json::parse_outside(editor_state_json);
  if (!parsed) return wrapped("EditorState JSON parse: " + parsed.error());
  auto builder = ReportPdfBuilder::try_new_with_config(config, sink);
  if (!builder) return wrapped("ReportPdfBuilder: " + builder.error());
  // The type is checked first because [] with a key throws on a JSON array or string.
  const json* root = parsed->is_object() && parsed->contains("root") ? &(*parsed)["root"] : nullptr;
  const json* children = root ? array_member(*root, "children") : nullptr;
  if (!children) return wrapped("EditorState missing root.children");
  for (const json& node : *children) {
    // The first failure ends the document; the builder is then dropped without being finished.
    if (Status rendered = render_top_level_node(*builder, node, context); !rendered.ok())
      return wrapped(rendered.error());
  }
  if (Status finished = std::move(*builder).finish_streamed(); !finished.ok()) return wrapped(finished.error());
  return success();
}

Result<std::string> editor_state_to_pdf(std::string_view editor_state_json, const PdfConfig& config,
                                        const TemplatePdfContext& context) {
  std::string bytes;
  // Collects the streamed bytes in memory. On failure the status is returned and the bytes
  // gathered so far are dropped.
  QV_TRY_STATUS(write_editor_state_pdf(editor_state_json, config, context, [&bytes](std::string_view more) {
    bytes.append(more);
    return success();
  }));
  return bytes;
}

}  // namespace qv::reports::hgt_lexical_pdf

namespace qv::reports {

using regex_analysis::with_session;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ReportGeneratedState;
using regex_analysis::model::ReportOutputFormat;

// Works in three stages: copy the session's tree, lay the PDF out from the copy, then enter the
// session again to record the result. An error in the first two returns before the live tree is
// changed.
Result<std::optional<std::string>> ra_generate_pdf_from_editor_state(
    regex_analysis::SessionRegistry& sessions, file_model::Session& open_files, const std::string& session_id,
    const std::string& report_node_id, const std::string& editor_state_json,
    const std::map<std::string, std::string>& graph_svgs, const std::optional<PdfConfig>& pdf_config,
    const std::optional<std::string>& autosave_base_dir) {
  QV_TRY_ASSIGN(const std::optional<std::string> log_path, resolve_session_log_path(session_id, sessions, open_files));
  // Filled by the layout and read when the result is recorded. An id is kept, not a pointer,
  // because the layout's node belongs to the copy and has to be found again in the live tree.
  std::string generated_id;
  std::filesystem::path output;
  // The PDF is laid out from a copy of the tree, the lock released.
  QV_TRY_ASSIGN(const RegexTree copy, regex_analysis::copy_session_tree(sessions, session_id));
  const auto lay_out = [&, &tree = copy]() -> Status {
    const RegexNode* report = tree.find_node(report_node_id);
    if (!report) return errorf("Report node '{}' not found", report_node_id);
    const RegexNode* generated = first_child_of_kind(tree, *report, NodeKind::ReportGenerated);
    if (!generated) return error("Report generated node missing");
    generated_id = generated->id;
    // The token list starts empty and is filled further down, which must happen before the PDF is
    // written.
    hgt_lexical_pdf::TemplatePdfContext context{tree, report_markers(tree, log_path), {}, graph_svgs};
    QV_TRY_ASSIGN(output, report_output_file(session_id, report_node_id, ReportOutputFormat::Pdf));
    if (auto made = create_report_output_dir(session_id); !made) return errorf("mkdir: {}", made.error());
    PdfConfig config = pdf_config.value_or(PdfConfig{});
    // The caller's config, or the default, is the base; the report's page settings are applied on
    // top of it.
    apply_report_page_settings(config, *report);
    context.tokens = build_report_token_context(tree, log_path);
    // Keeps the layout's own error outside the file writer. It is checked before `written`, so a
    // layout failure is not reported as a write failure.
    Status produced = success();
    const Status written = write_report_file_streamed(output, [&](TextSink& file) {
      produced =
          hgt_lexical_pdf::write_editor_state_pdf(editor_state_json, config, context, [&file](std::string_view bytes) {
            file << bytes;
            return success();
          });
      return produced;
    });
    if (!produced.ok()) return produced;
    if (!written.ok()) return errorf("PDF write: {}", written.error());
    return success();
  };
  QV_TRY_STATUS(lay_out());
  return with_session(sessions, session_id, [&](auto& entry) -> Result<std::optional<std::string>> {
    auto& tree = entry.tree;
    // The tree may have changed during the layout. If the node is gone, nothing is recorded on it,
    // though the file has been written.
    if (RegexNode* generated = tree.find_node(generated_id)) {
      if (!generated->report_generated) generated->report_generated.emplace();
      ReportGeneratedState& state = *generated->report_generated;
      state.status = "generated";
      state.output_path = path_display::display(output);
      state.pdf_path = state.output_path;
      state.output_mime = "application/pdf";
      state.output_format = ReportOutputFormat::Pdf;
      state.generated_at = generated_at_now();
      // Clears the error of an earlier run, so the state does not show it beside the new file.
      state.error.reset();
    }
    // Comes after the state is filled in, so the autosave works on a tree that already names the
    // new PDF.
    const AutosaveOutcome autosave = try_report_autosave(tree, generated_id, log_path, autosave_base_dir, output);
    // Looked up again after the autosave, which was handed the tree; its path is stored only if
    // the node and its state still exist.
    if (RegexNode* generated = tree.find_node(generated_id); generated && generated->report_generated) {
      generated->report_generated->autosave_path = autosave.saved_path;
    }
    // An autosave problem comes back as the value of a successful result, since the PDF itself has
    // been produced.
    return autosave.warning;
  });
}

}  // namespace qv::reports
