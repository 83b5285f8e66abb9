/*
 * Turns a result row into one line of JSON and back. The writer appends each piece to the caller's
 * string in the fixed key order and spacing that DirectRowReader matches literally, so a change to
 * either here needs the same change there, or rows fall back to the slower JSON tree. Both parse
 * functions try that direct reader first and build the tree only when it declines.
 */
#include "regex_analysis/model/result_line_json.h"

#include "json/parse.h"
#include "json/write.h"
#include "regex_analysis/model/record_json.h"
#include "regex_analysis/model/result_line_direct.h"

#include <fmt/format.h>

namespace qv::regex_analysis::model {
namespace {

using namespace std::string_view_literals;

// The key goes out unescaped, so it must hold no quote, backslash or control character.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// Starts with a comma, so the caller must have written a member already or remove the comma
// afterwards; an unset text adds nothing.
void append_optional_text(std::string& out, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  out += ',';
  append_key(out, key);
  json::append_quoted(out, *text);
}

void append_bool(std::string& out, std::string_view key, bool value) {
  out += ',';
  append_key(out, key);
  out += value ? "true" : "false";
}

void append_style(std::string& out, const CaptureCellStyle& style) {
  out += '{';
  size_t mark = out.size();
  append_optional_text(out, "fgColor", style.fg_color);
  append_optional_text(out, "bgColor", style.bg_color);
  // With only bgColor set, `{,"bgColor":"red"` becomes `{"bgColor":"red"`; with neither set,
  // nothing is erased and the result is `{}`.
  if (out.size() > mark) out.erase(mark, 1);  // the first member needs no comma
  out += '}';
}

}  // namespace

void append_result_line_json(std::string& out, const ResultLine& row) {
  out += "{\"lineNumber\":"sv;
  const fmt::format_int line_number(row.line_number().value);
  out.append(line_number.data(), line_number.size());
  out += ",\"originalText\":"sv;
  json::append_quoted(out, row.original_text());
  out += ",\"displayText\":"sv;
  json::append_quoted(out, row.display_text());
  out += ",\"decorations\":["sv;
  const std::vector<DecorationRange>& decorations = row.decorations();
  for (size_t i = 0; i < decorations.size(); ++i) {
    const DecorationRange& d = decorations[i];
    if (i) out += ',';
    // Doubled braces are fmt's escape for one: start 3 and end 7 give `{"start":3,"end":7`, left
    // open for the members below.
    fmt::format_to(std::back_inserter(out), "{{\"start\":{},\"end\":{}", d.start, d.end);
    append_optional_text(out, "fgColor", d.fg_color);
    append_optional_text(out, "bgColor", d.bg_color);
    append_bool(out, "bold", d.bold);
    append_bool(out, "italic", d.italic);
    append_bool(out, "underline", d.underline);
    out += '}';
  }
  out += "],\"captures\":["sv;
  for (size_t i = 0; i < row.capture_count(); ++i) {
    if (i) out += ',';
    json::append_quoted(out, row.capture(i));
  }
  out += "],\"captureStyles\":{"sv;
  bool first = true;
  for (const auto& [name, style] : row.capture_styles()) {
    if (!first) out += ',';
    first = false;
    json::append_quoted(out, name);
    out += ':';
    append_style(out, style);
  }
  out += '}';
  // The direct reader expects at least one entry after this key, so writing an empty object would
  // send the row to the tree parser.
  if (!row.scoped_captures().empty()) {
    out += ",\"scopedCaptures\":{"sv;
    first = true;
    for (const auto& [name, text] : row.scoped_captures()) {
      if (!first) out += ',';
      first = false;
      json::append_quoted(out, name);
      out += ':';
      json::append_quoted(out, text);
    }
    out += '}';
  }
  out += '}';
}

std::string result_line_json(const ResultLine& row) {
  std::string out;
  append_result_line_json(out, row);
  return out;
}

Result<ResultLine> parse_result_line(std::string_view text) {
  // Rows as written here (all of a spill file) skip the JSON tree.
  if (auto row = read_result_line_direct(text)) return std::move(*row);
  QV_TRY_ASSIGN(json::Value value, json::parse(text));
  return read_as<ResultLine>(value);
}

Status parse_result_line_head(std::string_view text, ResultLine& row) {
  if (read_result_line_head_direct(text, row)) return success();
  // The whole row must parse here, so damage after displayText is an error on this path; `row` is
  // assigned only once that succeeds.
  QV_TRY_ASSIGN(ResultLine full, parse_result_line(text));
  row = ResultLine(full.line_number(), full.display_text());
  return success();
}

}  // namespace qv::regex_analysis::model
