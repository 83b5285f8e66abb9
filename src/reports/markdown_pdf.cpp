/*
 * Lays out markdown as a PDF by letting md4c parse it and replaying the callbacks into a
 * ReportPdfBuilder. One object carries the state between callbacks: open lists, quote and emphasis
 * depth, and whether text currently belongs to a code block, a table cell or a paragraph. Text is
 * gathered there and handed to the builder when its block ends or a list or item begins, which
 * keeps the blocks in document order. After the parse the builder is finished, and its output goes
 * to the caller's sink or into a string.
 */
#include "reports/markdown_pdf.h"

#include "reports/html_markdown.h"
#include "reports/pdf_builder.h"
#include "reports/table_html.h"

#include <md4c.h>

#include <algorithm>
#include <vector>

namespace qv::reports {

namespace {

// One open list. `next` is the number the coming item gets, so a list that starts at 3 counts 3,
// 4, 5.
struct ListLevel {
  bool numbered = false;
  unsigned next = 1;
};

// Turns md4c's block and span callbacks into builder blocks.
class MarkdownToBuilder {
 public:
  // Holds a reference only, so the builder must outlive this object.
  explicit MarkdownToBuilder(ReportPdfBuilder& builder) : builder_(builder) {}

  int enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // Text of the enclosing item is written before the new level is pushed; afterwards it
        // would get the deeper indent.
        flush();
        lists_.push_back(
            {type == MD_BLOCK_OL, type == MD_BLOCK_OL ? static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start : 1});
        break;
      case MD_BLOCK_LI: {
        flush();
        ListLevel& list = lists_.back();
        // The marker is the first run of the item, so it shares a line with the item's first text.
        // Further paragraphs of the same item have no marker.
        runs_.push_back(TextRun::plain(list.numbered ? std::to_string(list.next++) + ". " : "\u2022 "));
        break;
      }
      case MD_BLOCK_QUOTE: ++quote_depth_; break;
      case MD_BLOCK_CODE:
        code_.clear();
        in_code_ = true;
        break;
      case MD_BLOCK_TABLE:
        headers_.clear();
        rows_.clear();
        break;
      case MD_BLOCK_THEAD: in_head_ = true; break;
      case MD_BLOCK_TR: row_.clear(); break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        cell_.clear();
        in_cell_ = true;
        break;
      default: break;
    }
    // Any value but 0 makes md4c stop and md_parse return that value.
    return 0;
  }

  int leave_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        flush();
        lists_.pop_back();
        break;
      case MD_BLOCK_LI:
      case MD_BLOCK_P: flush(); break;
      case MD_BLOCK_QUOTE:
        // Flushed before the depth drops, so text still waiting keeps the quote's indent.
        flush();
        --quote_depth_;
        break;
      case MD_BLOCK_H: {
        // Only the text of the runs is kept, as the builder makes the whole heading bold. Levels 5
        // and 6 are written as level 4.
        std::string text;
        for (const auto& run : runs_) text += run.text;
        runs_.clear();
        builder_.add_heading(text, std::min<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level, 4));
        break;
      }
      case MD_BLOCK_CODE: {
        in_code_ = false;
        size_t from = 0;
        // Each line becomes its own paragraph, empty ones included. A final newline adds no extra
        // line: "a\nb\n" gives two paragraphs.
        while (from < code_.size()) {
          size_t to = code_.find('\n', from);
          if (to == std::string::npos) to = code_.size();
          builder_.add_plain_paragraph(code_.substr(from, to - from), builder_.config().log_font_size, {0, 0, 0});
          from = to + 1;
        }
        builder_.add_plain_paragraph(std::string(), std::nullopt, {2, 0, 0});
        // add_plain_paragraph does not count as content, so without this a document holding only
        // code would also get the "(empty report)" line.
        builder_.mark_content();
        break;
      }
      case MD_BLOCK_HR: builder_.add_blank_line(); break;
      case MD_BLOCK_THEAD: in_head_ = false; break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        in_cell_ = false;
        row_.push_back(cell_);
        break;
      case MD_BLOCK_TR:
        if (in_head_)
          headers_ = row_;
        else
          rows_.push_back(row_);
        break;
      case MD_BLOCK_TABLE:
        builder_.add_table_colored(headers_, rows_, compute_col_widths_pct(headers_, rows_), {}, std::nullopt);
        break;
      default: break;
    }
    return 0;
  }

  int span(MD_SPANTYPE type, bool enter) {
    // Depths rather than flags, so closing an inner bold span inside another leaves the text bold
    // until the outer one closes.
    const int step = enter ? 1 : -1;
    if (type == MD_SPAN_STRONG) bold_ += step;
    if (type == MD_SPAN_EM) italic_ += step;
    if (type == MD_SPAN_U) underline_ += step;
    return 0;
  }

  int text(MD_TEXTTYPE type, std::string_view text) {
    std::string piece;
    switch (type) {
      case MD_TEXT_NULLCHAR: piece = "\uFFFD"; break;
      case MD_TEXT_BR:
      case MD_TEXT_SOFTBR: piece = in_code_ ? "\n" : " "; break;
      // Entities that decode_entities does not know stay as written.
      case MD_TEXT_ENTITY: piece = decode_entities(text); break;
      case MD_TEXT_HTML: piece = strip_tags(text); break;
      default: piece = std::string(text); break;
    }
    if (in_code_) {
      code_ += piece;
    } else if (in_cell_) {
      // Cells are plain strings, so bold, italic and underline inside a table are not carried
      // over.
      cell_ += piece;
    } else {
      TextRun run = TextRun::plain(std::move(piece));
      run.bold = bold_ > 0;
      run.italic = italic_ > 0 || quote_depth_ > 0;
      run.underline = underline_ > 0;
      runs_.push_back(std::move(run));
    }
    return 0;
  }

 private:
  void flush() {
    // Four per open list or quote: an item two lists deep inside one quote gets 12. The cap keeps
    // the value within uint8_t.
    const auto indent = static_cast<uint8_t>(std::min<size_t>(4 * (lists_.size() + quote_depth_), 255));
    builder_.push_runs_impl(std::move(runs_), Alignment::Left, indent, 1);
    // A moved-from vector has unspecified content, so it is cleared before reuse. With no runs
    // waiting, push_runs_impl adds nothing, which makes repeated flushes harmless.
    runs_.clear();
  }

  ReportPdfBuilder& builder_;
  std::vector<TextRun> runs_;
  std::vector<ListLevel> lists_;
  int quote_depth_ = 0;
  int bold_ = 0;
  int italic_ = 0;
  int underline_ = 0;
  bool in_code_ = false;
  std::string code_;
  bool in_head_ = false;
  bool in_cell_ = false;
  std::string cell_;
  std::vector<std::string> row_;
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

MarkdownToBuilder& self(void* user) { return *static_cast<MarkdownToBuilder*>(user); }

}  // namespace

Status write_markdown_pdf(std::string_view markdown, const PdfByteSink& sink) {
  auto builder = ReportPdfBuilder::try_new_with_config(PdfConfig{}, sink);
  if (!builder) return errorf("md4c-pdf: {}", builder.error());
  MarkdownToBuilder blocks(*builder);
  MD_PARSER parser{};
  // With the underline flag, "_x_" is underlined and "*x*" stays italic. The no-HTML flag makes
  // md4c treat raw tags as ordinary text.
  parser.flags = MD_FLAG_TABLES | MD_FLAG_UNDERLINE | MD_FLAG_NOHTML;
  // md4c takes plain function pointers, so these lambdas capture nothing and find the object
  // through `user`, the last argument of md_parse.
  parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* user) { return self(user).enter_block(type, detail); };
  parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* user) { return self(user).leave_block(type, detail); };
  parser.enter_span = [](MD_SPANTYPE type, void*, void* user) { return self(user).span(type, true); };
  parser.leave_span = [](MD_SPANTYPE type, void*, void* user) { return self(user).span(type, false); };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    return self(user).text(type, std::string_view(text, size));
  };
  if (const int code = md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &blocks); code != 0) {
    return errorf("md4c-pdf: the markdown could not be parsed (code {})", code);
  }
  if (Status finished = std::move(*builder).finish_streamed(); !finished.ok()) {
    return errorf("md4c-pdf: {}", finished.error());
  }
  return success();
}

Result<std::string> render_markdown_to_pdf_bytes(std::string_view markdown) {
  std::string bytes;
  // On failure the bytes gathered so far are dropped and only the error is returned.
  QV_TRY_STATUS(write_markdown_pdf(markdown, [&bytes](std::string_view more) {
    bytes.append(more);
    return success();
  }));
  return bytes;
}

}  // namespace qv::reports
