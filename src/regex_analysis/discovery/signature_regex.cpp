/*
 * Walks the parts of a signature once, left to right, and appends the expression text for each. A
 * literal also becomes the context from which later variables take their group names, and a count
 * per name keeps repeated names apart. Nothing is kept between calls.
 */
#include "regex_analysis/discovery/signature_regex.h"

#include "text/unicode.h"

#include <fmt/format.h>

#include <map>
#include <string_view>

namespace qv::regex_analysis::discovery {
namespace {

constexpr std::string_view kEscaped = "\\.+*?()|[]{}^$#&-~!=";

// Works byte by byte. The characters listed are ASCII, so no byte of a longer UTF-8 character is
// ever taken for one.
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (kEscaped.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

// Inner groups are non-capturing, so the named group around the piece stays the only capture.
std::string_view group_pattern(VarKind kind) {
  switch (kind) {
    case VarKind::Int: return "\\d+";
    case VarKind::Float: return "\\d+(?:\\.\\d+)?";
    case VarKind::Hex: return "0[xX][0-9A-Fa-f]+";
    case VarKind::HexBytes: return "(?:[0-9A-Fa-f]{2}\\s*)+";
    case VarKind::Path: return "[A-Za-z_]\\w*(?:\\.[A-Za-z_]\\w*)*";
    case VarKind::DirPath: return "[/\\\\~][\\w/\\\\.~_-]+";
    case VarKind::Ident: return "[A-Za-z_]\\w*";
  }
  return {};
}

// "at" must be the whole literal, since as a substring it would also hit words such as "data".
bool names_address(std::string_view context) {
  return context.find("addr") != std::string_view::npos || context == "at";
}

// `context` is the lower-cased text of the nearest literal before the variable, if any.
std::string_view base_name(VarKind kind, const std::optional<std::string>& context, size_t index) {
  switch (kind) {
    case VarKind::Int:
      if (!context) return "n";
      if (context->ends_with("port")) return "port";
      if (names_address(*context)) return "addr";
      if (context->find("len") != std::string::npos || context->find("size") != std::string::npos) return "len";
      return "n";
    // The index counts whitespace and literals too: a float at part 4 is "time", at part 5 "val".
    case VarKind::Float: return index < 5 ? "time" : "val";
    case VarKind::Hex: return context && names_address(*context) ? "addr" : "val";
    case VarKind::HexBytes: return "payload";
    case VarKind::Path: return "path";
    case VarKind::DirPath: return "file";
    case VarKind::Ident: return "id";
  }
  return "n";
}

}  // namespace

std::string sig_to_regex_inner(const Signature& parts, bool merged) {
  std::string out = "^";
  std::map<std::string_view, size_t> uses;
  // Only a literal replaces the context; whitespace and variables leave it, so two variables in a
  // row are named from the same literal.
  std::optional<std::string> context;
  for (size_t index = 0; index < parts.size(); ++index) {
    const SigPart& part = parts[index];
    switch (part.type) {
      case SigPart::Type::Space: out += "\\s+"; break;
      case SigPart::Type::Literal:
        append_escaped(out, part.text);
        context = text::to_lower_full(part.text);
        break;
      case SigPart::Type::Var: {
        const std::string_view base = base_name(part.var, context, index);
        // The first use keeps the bare name and later ones get a number: three plain integers
        // become n, n2, n3. Base names hold no digits, so a numbered name cannot equal another
        // base.
        const size_t use = ++uses[base];
        const std::string name = use == 1 ? std::string(base) : fmt::format("{}{}", base, use);
        out += fmt::format("(?P<{}>{})", name, group_pattern(part.var));
        break;
      }
    }
  }
  if (!merged) out += '$';
  return out;
}

}  // namespace qv::regex_analysis::discovery
