/*
 * Converts the rich-text editor's JSON tree to an HTML fragment written into one growing string.
 * The entry point finds the children of the root and passes each to the block writer, which
 * chooses the element by node type and leaves the content to the inline, list and table writers.
 * These call each other for nested nodes, so the output keeps the order of the document. Input
 * that is not JSON state is handed back as it came.
 */
#include "reports/template_html.h"

#include "json/outside.h"
#include "reports/editor_state.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace qv::reports::hgt_lexical_html {

namespace {

using editor_state::array_member;
using editor_state::count_member;
using editor_state::string_member;
using editor_state::type_of;
using nlohmann::json;

void inline_children(const json& node, std::string& out) {
  if (const json* children = array_member(node, "children")) {
    for (const json& child : *children) inline_node_to_html(child, out);
  }
}

// Meant for element content: quotes stay as they are. Report tokens hold none of the three
// characters in their braces, so the braces come through.
std::string escape_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void table_to_html(const json& node, std::string& out) {
  out += "<table><tbody>";
  if (const json* rows = array_member(node, "children")) {
    for (const json& row : *rows) {
      if (type_of(row) != "tablerow") continue;
      out += "<tr>";
      if (const json* cells = array_member(row, "children")) {
        for (const json& cell : *cells) {
          if (type_of(cell) != "tablecell") continue;
          // Only the lowest bit decides: 1 and 3 give a header cell, 0 and 2 a data cell.
          const char* tag = (count_member(cell, "headerState").value_or(0) & 1) ? "th" : "td";
          out += fmt::format("<{}>", tag);
          if (const json* blocks = array_member(cell, "children")) {
            // A paragraph adds just its inline content, without a tag of its own, and nothing is
            // put between two paragraphs of a cell.
            for (const json& block : *blocks) {
              if (type_of(block) == "paragraph")
                inline_children(block, out);
              else
                inline_node_to_html(block, out);
            }
          }
          out += fmt::format("</{}>", tag);
        }
      }
      out += "</tr>";
    }
  }
  out += "</tbody></table>";
}

}  // namespace

std::string template_doc_to_html(std::string_view doc) {
  const std::string_view trimmed = text::trim_unicode(doc);
  // Text that does not start with a brace counts as HTML and is returned untrimmed; a blank
  // document comes back as it is too.
  if (trimmed.empty() || trimmed.front() != '{') return std::string(doc);
  const Result<json> parsed = qv::json::parse_outside(trimmed);
  // Once the text starts with a brace it is held to be editor state, so a failed parse or a
  // missing root gives an empty fragment rather than the raw text.
  if (!parsed || !parsed->is_object()) return {};
  const json& value = *parsed;
  const auto root = value.find("root");
  if (root == value.end() || !root->is_object()) return {};
  const json* children = array_member(*root, "children");
  if (!children) return {};
  std::string out;
  for (const json& child : *children) top_level_node_to_html(child, out);
  return out;
}

std::string block_style_attr(const json& node) {
  std::vector<std::string> parts;
  const std::string_view format = string_member(node, "format").value_or("");
  // Other values, "left" among them, add no declaration.
  if (format == "center" || format == "right" || format == "justify")
    parts.push_back(fmt::format("text-align: {}", format));
  if (const uint64_t indent = count_member(node, "indent").value_or(0); indent > 0) {
    // 40 px per level, so indent 2 gives 80px.
    parts.push_back(fmt::format("padding-left: {}px", indent * 40));
  }
  // Added for each node, so the attribute is never empty; it makes browsers keep runs of spaces
  // and line feeds.
  parts.emplace_back("white-space: pre-wrap");
  return fmt::format(R"( style="{}")", fmt::join(parts, "; "));
}

void top_level_node_to_html(const json& node, std::string& out) {
  // A type not handled below writes nothing, and its children are skipped with it.
  const std::string_view type = type_of(node);
  if (type == "list") {
    list_to_html(node, out);
  } else if (type == "quote") {
    out += fmt::format("<blockquote{}>", block_style_attr(node));
    inline_children(node, out);
    out += "</blockquote>";
  } else if (type == "table") {
    table_to_html(node, out);
  } else if (type == "heading" || type == "paragraph") {
    const std::string tag(type == "paragraph" ? "p" : string_member(node, "tag").value_or("h3"));
    out += fmt::format("<{}{}>", tag, block_style_attr(node));
    inline_children(node, out);
    out += fmt::format("</{}>", tag);
  } else if (type == "layout-columns") {
    // The editor's own rendering: the region's blocks flow into two columns.
    out += R"(<div class="report-column-layout" style="column-count:2;column-gap:24px">)";
    // Blocks go back through this function, so a list or table in a column is written as it would
    // be outside one.
    editor_state::for_each_column_block(node, [&](const json& block) { top_level_node_to_html(block, out); });
    out += "</div>";
  }
}

void inline_node_to_html(const json& node, std::string& out) {
  const std::string_view type = type_of(node);
  if (type == "linebreak") {
    out += "<br>";
    return;
  }
  if (type != "text") {
    // Other inline nodes add no tag of their own; only their content is written.
    inline_children(node, out);
    return;
  }
  std::string html = escape_text(string_member(node, "text").value_or(""));
  // The bits combine, and each later check wraps the earlier result: 3 gives strong around em
  // around the text.
  const uint64_t format = count_member(node, "format").value_or(0);
  if (format & 8) html = fmt::format("<u>{}</u>", html);
  if (format & 4) html = fmt::format("<s>{}</s>", html);
  if (format & 2) html = fmt::format("<em>{}</em>", html);
  if (format & 1) html = fmt::format("<strong>{}</strong>", html);
  std::vector<std::string_view> declarations;
  std::string_view style = string_member(node, "style").value_or("");
  while (true) {
    const size_t semicolon = style.find(';');
    // For the last piece `semicolon` is npos and substr takes the rest. Empty pieces are dropped,
    // so "color: red;; " yields one declaration.
    const std::string_view piece = text::trim_unicode(style.substr(0, semicolon));
    if (!piece.empty()) declarations.push_back(piece);
    if (semicolon == std::string_view::npos) break;
    style.remove_prefix(semicolon + 1);
  }
  // The span goes outside the format tags, and is left out when no declaration remains.
  if (!declarations.empty()) html = fmt::format(R"(<span style="{}">{}</span>)", fmt::join(declarations, "; "), html);
  out += html;
}

void list_to_html(const json& node, std::string& out) {
  // A missing listType compares unequal to "number" and gives a bulleted list.
  const char* tag = string_member(node, "listType") == std::optional<std::string_view>("number") ? "ol" : "ul";
  out += fmt::format("<{}>", tag);
  if (const json* items = array_member(node, "children")) {
    for (const json& item : *items) {
      if (type_of(item) != "listitem") continue;
      out += "<li>";
      if (const json* children = array_member(item, "children")) {
        for (const json& child : *children) {
          // A nested list is written inside its item, at its place among the item's other
          // children.
          if (type_of(child) == "list")
            list_to_html(child, out);
          else
            inline_node_to_html(child, out);
        }
      }
      out += "</li>";
    }
  }
  out += fmt::format("</{}>", tag);
}

}  // namespace qv::reports::hgt_lexical_html
