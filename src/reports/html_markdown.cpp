/*
 * Converts report HTML to markdown in one left-to-right scan with a byte cursor, building no tree.
 * At each "<" the main loop tries the block kinds in a fixed order; the branch that matches writes
 * its markdown and moves the cursor past what it read, and a tag that no branch takes is skipped
 * while its text is kept. Tables, results blocks and paragraphs go through helpers of their own.
 * Tags are matched as literal lower-case text. A heading, list or table without an end tag runs to
 * the end of the input.
 */
#include "reports/html_markdown.h"

#include "reports/report_tokens.h"
#include "text/unicode.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace qv::reports {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kMaxCellBytes = 120;
// The ellipsis takes 3 bytes in UTF-8, so a cut cell is at most 117 + 3 = 120 bytes.
constexpr size_t kCutCellBytes = 117;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode(text)); }

// `at` must not be past the end, since substr would throw. Close to the end the shorter piece
// simply fails to match.
bool starts_at(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Moves a byte position back to the start of the character it falls in.
size_t char_boundary(std::string_view text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string table_cell_text(std::string_view content) {
  // A bare "|" would start another column. Escaping comes before the length test, so the added
  // backslashes count towards the limit.
  std::string cell = replace_all(trimmed(strip_tags(content)), "|", "\\|");
  if (cell.size() > kMaxCellBytes) {
    // With a two-byte character on bytes 116 and 117, the cut moves back to 116 and drops that
    // character whole instead of leaving half of it.
    cell.resize(char_boundary(cell, kCutCellBytes));
    cell += "\u2026";
  }
  return cell;
}

// The cells of one row, found by their opening and closing tags.
std::vector<std::string> row_cells(std::string_view row, std::string_view open, std::string_view close) {
  std::vector<std::string> cells;
  size_t at = 0;
  // `open` comes without its ">", such as "<td", so cells with attributes are found too. A cell
  // that is never closed takes the rest of the row and ends the search.
  while ((at = row.find(open, at)) != npos) {
    const size_t gt = row.find('>', at);
    const size_t content = gt == npos ? row.size() : gt + 1;
    const size_t end = row.find(close, content);
    cells.push_back(table_cell_text(row.substr(content, (end == npos ? row.size() : end) - content)));
    at = end == npos ? row.size() : end + close.size();
  }
  return cells;
}

// The fenced block of a results text between "<pre>" and "</pre>".
std::string fenced_lines(std::string_view pre_text) {
  std::string out = "```\n";
  // Decoding comes before the split and no tags are stripped, so "&lt;" in a log line ends up as a
  // plain "<".
  const std::string decoded = decode_entities(pre_text);
  size_t from = 0;
  while (from <= decoded.size()) {
    size_t to = decoded.find('\n', from);
    if (to == std::string::npos) to = decoded.size();
    std::string_view line = std::string_view(decoded).substr(from, to - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The trim is only a test for blank lines, which are dropped. Kept lines retain their leading
    // spaces, so columns stay aligned.
    if (!text::trim_unicode(line).empty()) {
      out += line;
      out += '\n';
    }
    from = to + 1;
  }
  return out + "```\n\n";
}

// Bold, italic and code runs of a paragraph as one line of markdown.
std::string inline_markdown(std::string_view content) {
  // The tags are matched whole, so a "<b" with attributes is not emphasis: its tag is dropped
  // further down and its text kept.
  static constexpr std::pair<std::string_view, std::string_view> kEmphasis[] = {
      {"<b>", "</b>"}, {"<strong>", "</strong>"}, {"<i>", "</i>"}, {"<em>", "</em>"}};
  std::string out;
  size_t at = 0;
  while (at < content.size()) {
    if (content[at] != '<') {
      const size_t next = std::min(content.find('<', at), content.size());
      out += decode_entities(content.substr(at, next - at));
      at = next;
      continue;
    }
    bool handled = false;
    for (const auto& [open, close] : kEmphasis) {
      if (!starts_at(content, at, open)) continue;
      const size_t end = content.find(close, at + open.size());
      // Emphasis that is never closed falls through to the tag skipping below, and its text is
      // read as plain text.
      if (end == npos) break;
      const std::string_view marker = open == "<b>" || open == "<strong>" ? "**" : "*";
      out += marker;
      out += decode_entities(strip_tags(content.substr(at + open.size(), end - at - open.size())));
      out += marker;
      at = end + close.size();
      handled = true;
      break;
    }
    if (handled) continue;
    if (starts_at(content, at, "<code>")) {
      if (const size_t end = content.find("</code>", at + 6); end != npos) {
        out += '`' + decode_entities(content.substr(at + 6, end - at - 6)) + '`';
        at = end + 7;
        continue;
      }
    }
    const size_t gt = content.find('>', at);
    // A line break becomes a space because the paragraph has to stay on one line of markdown.
    if (starts_at(content, at, "<br")) {
      out += ' ';
      at = gt == npos ? at + 3 : gt + 1;
      continue;
    }
    if (gt == npos) {  // a "<" that never closes: the rest is text
      out += decode_entities(content.substr(at));
      break;
    }
    at = gt + 1;
  }
  return out;
}

// The opening tag at `at` (to its first ">") names a results block of this class.
bool results_block(std::string_view body, size_t at, std::string_view css_class) {
  // The class name is looked for anywhere in the opening tag, so its place among other classes and
  // the style of quotes make no difference.
  if (!starts_at(body, at, "<div")) return false;
  const size_t gt = body.find('>', at);
  return body.substr(at, (gt == npos ? body.size() : gt) - at).find(css_class) != npos;
}

}  // namespace

std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""},
      {"&#39;", "'"}, {"&nbsp;", " "}, {"&#x27;", "'"}, {"&apos;", "'"}};
  // One pass: the text an entity stands for is never read again, so "&amp;lt;" is "&lt;".
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t amp = std::min(text.find('&', at), text.size());
    out.append(text.substr(at, amp - at));
    if (amp == text.size()) break;
    const std::string_view rest = text.substr(amp);
    // Every entry ends in ";", so none is the start of another and the order of the table does not
    // matter.
    const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                      [&](const auto& known) { return rest.starts_with(known.first); });
    if (entity != std::end(kEntities)) {
      out += entity->second;
      at = amp + entity->first.size();
    } else {
      // An unknown entity such as "&copy;" passes through unchanged: the "&" is copied and reading
      // goes on right after it.
      out += '&';
      at = amp + 1;
    }
  }
  return out;
}

std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t at = 0;
  while (at < html.size()) {
    if (html[at] == '<') {
      if (const size_t gt = html.find('>', at); gt != npos) {
        at = gt + 1;
        continue;
      }
    }
    // Reached for text, or for a "<" with no ">" after it, which is kept as text. Searching from
    // at + 1 steps over that "<"; searching from `at` would find it again and loop forever. "a <
    // b" comes out unchanged.
    const size_t next = std::min(html.find('<', at + 1), html.size());
    out.append(html.substr(at, next - at));
    at = next;
  }
  // Entities are decoded last, so "&lt;b&gt;" ends as the text "<b>" and is not removed as a tag.
  return decode_entities(out);
}

MarkdownTable convert_table(std::string_view html) {
  // The first end marker closes the stretch. `consumed` is set even when no row is found, because
  // html_to_markdown moves its cursor by it.
  const std::string_view end_marker = html.starts_with("<div") ? "</div>" : "</table>";
  const size_t end = html.find(end_marker);
  const size_t consumed = end == npos ? html.size() : end + end_marker.size();
  const std::string_view stretch = html.substr(0, consumed);

  std::vector<std::string> header;
  std::vector<std::vector<std::string>> body;
  size_t at = 0;
  while ((at = stretch.find("<tr", at)) != npos) {
    const size_t close = stretch.find("</tr>", at);
    const size_t row_end = close == npos ? stretch.size() : close + 5;
    const std::string_view row = stretch.substr(at, row_end - at);
    // One "<th" makes the whole row a header row, of which only the "<th" cells are read. A later
    // header row replaces an earlier one.
    if (row.find("<th") != npos) {
      if (auto cells = row_cells(row, "<th", "</th>"); !cells.empty()) header = std::move(cells);
    } else if (auto cells = row_cells(row, "<td", "</td>"); !cells.empty()) {
      body.push_back(std::move(cells));
    }
    at = row_end;
  }
  // A markdown table needs a header line, so without a header row the first body row is moved up
  // to serve as one.
  if (header.empty() && !body.empty()) {
    header = std::move(body.front());
    body.erase(body.begin());
  }
  MarkdownTable table{std::string(), consumed};
  if (header.empty()) return table;
  std::string& md = table.markdown;
  md += "|";
  for (const auto& cell : header) md += " " + cell + " |";
  md += "\n|";
  for (size_t i = 0; i < header.size(); ++i) md += " --- |";
  md += "\n";
  for (const auto& row : body) {
    md += "|";
    // Each row is fitted to the header's width. Under three headers, a row of two cells gets an
    // empty third one, and a fourth cell would be left out.
    for (size_t i = 0; i < header.size(); ++i) md += " " + (i < row.size() ? row[i] : std::string()) + " |";
    md += "\n";
  }
  return table;
}

std::string html_to_markdown(std::string_view html) {
  // Only a bare "<body>" is recognised; otherwise reading starts at the beginning. The end is the
  // last "</body>", ignored when it lies before the start.
  size_t start = html.find("<body>");
  start = start == npos ? 0 : start + 6;
  size_t stop = html.rfind("</body>");
  if (stop == npos || stop < start) stop = html.size();
  const std::string_view body = html.substr(start, stop - start);

  std::string out;
  out.reserve(body.size());
  size_t at = 0;
  const auto write_heading = [&](int level, std::string_view content) {
    out.append(static_cast<size_t>(level), '#');
    out += ' ';
    out += trimmed(strip_tags(content));
    out += "\n\n";
  };
  while (at < body.size()) {
    if (body[at] != '<') {
      const size_t next = std::min(body.find('<', at), body.size());
      // Trimming keeps the line breaks and indentation between block tags out of the markdown.
      out += trimmed(decode_entities(body.substr(at, next - at)));
      at = next;
      continue;
    }
    const size_t gt = body.find('>', at);
    // Without a ">" this is one past the "<", which may be the end of the body but never beyond
    // it.
    const size_t content = gt == npos ? at + 1 : gt + 1;

    // Comments are tested first because they may hold tags that the branches below would convert.
    // One that is never closed falls through to those branches.
    if (starts_at(body, at, "<!--")) {
      if (const size_t end = body.find("-->", at + 4); end != npos) {
        at = end + 3;
        continue;
      }
    }
    bool heading = false;
    for (int level = 1; level <= 6 && !heading; ++level) {
      // The digit in the pattern keeps "<hr" and "<head" out. "<h2>Totals</h2>" becomes "##
      // Totals" and a blank line.
      const std::string open = "<h" + std::to_string(level);
      if (!starts_at(body, at, open)) continue;
      heading = true;
      const std::string close = "</h" + std::to_string(level) + ">";
      const size_t end = body.find(close, content);
      write_heading(level, body.substr(content, (end == npos ? body.size() : end) - std::min(content, body.size())));
      at = end == npos ? body.size() : end + close.size();
    }
    if (heading) continue;
    if (results_block(body, at, "report-text")) {
      const size_t pre = body.find("<pre>", at);
      const size_t pre_end = pre == npos ? npos : body.find("</pre>", pre + 5);
      // Without a complete "<pre>" block the branch is left with the cursor unmoved, so the div's
      // tag is skipped later and its content is read like any other.
      if (pre_end != npos) {
        out += fenced_lines(body.substr(pre + 5, pre_end - pre - 5));
        const size_t div_end = body.find("</div>", pre + 5);
        at = div_end == npos ? body.size() : div_end + 6;
        continue;
      }
    }
    if (starts_at(body, at, "<table") || results_block(body, at, "report-table")) {
      const MarkdownTable table = convert_table(body.substr(at));
      out += table.markdown;
      out += "\n\n";
      at += table.consumed;
      continue;
    }
    if (starts_at(body, at, "<ul") || starts_at(body, at, "<ol")) {
      const bool numbered = starts_at(body, at, "<ol");
      const std::string_view close = numbered ? "</ol>" : "</ul>";
      const size_t end = body.find(close, std::min(content, body.size()));
      const std::string_view items = body.substr(std::min(content, body.size()),
                                                 (end == npos ? body.size() : end) - std::min(content, body.size()));
      // Makes sure a blank line precedes the list: nothing is added at the start or after a blank
      // line, one newline after a single newline, and two after running text.
      if (out.ends_with("\n\n") || out.empty()) {
      } else if (out.ends_with("\n")) {
        out += "\n";
      } else {
        out += "\n\n";
      }
      size_t item = 0;
      int number = 0;
      while ((item = items.find("<li", item)) != npos) {
        const size_t item_gt = items.find('>', item);
        const size_t item_start = item_gt == npos ? items.size() : item_gt + 1;
        const size_t item_end = std::min(items.find("</li>", item_start), items.size());
        const std::string text = trimmed(decode_entities(strip_tags(items.substr(item_start, item_end - item_start))));
        // Empty items are left out and use up no number: "a", "", "b" gives "1. a" and "2. b".
        // Numbering starts at 1 for each list.
        if (!text.empty()) out += numbered ? std::to_string(++number) + ". " + text + "\n" : "- " + text + "\n";
        item = std::max(item_end, item + 3);
      }
      out += "\n";
      at = end == npos ? body.size() : end + close.size();
      continue;
    }
    if (starts_at(body, at, "<p")) {
      if (const size_t end = body.find("</p>", at + 2); end != npos) {
        const std::string_view paragraph = body.substr(std::min(content, end), end - std::min(content, end));
        const size_t pre = paragraph.find("<pre>");
        const size_t pre_end = pre == npos ? npos : paragraph.find("</pre>", pre + 5);
        // Results blocks and tables inside a paragraph are tested before the inline case, which
        // would lose their line structure.
        if (paragraph.find("report-text") != npos && pre_end != npos) {
          out += fenced_lines(paragraph.substr(pre + 5, pre_end - pre - 5));
        } else if (paragraph.find("report-table") != npos || paragraph.find("<table") != npos) {
          const std::string table = convert_table(paragraph).markdown;
          if (!table.empty()) out += table + "\n\n";
        } else if (const std::string line = trimmed(inline_markdown(paragraph)); !line.empty()) {
          out += line + "\n\n";
        }
        at = end + 4;
        continue;
      }
    }
    if (starts_at(body, at, "<br")) {
      // Outside a paragraph a break stays a line break, unlike in inline_markdown.
      out += "\n";
      at = gt == npos ? at + 3 : gt + 1;
      continue;
    }
    if (gt == npos) {  // a "<" that never closes: the rest is text
      out += trimmed(decode_entities(body.substr(at)));
      break;
    }
    // Skips just the tag; the following turns of the loop read what it encloses.
    at = gt + 1;
  }
  return out;
}

}  // namespace qv::reports
