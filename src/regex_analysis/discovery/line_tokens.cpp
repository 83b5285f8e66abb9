/*
 * Splits a line into typed tokens, reduces them to a signature in which numbers, paths and
 * identifiers become variable slots, and converts signature parts to and from text keys. tokenize
 * scans from left to right first and joins neighbouring hex pairs afterwards, because a pair is
 * recognised by its finished token. Signatures serve as hash map keys, so the equality and the
 * hash defined here have to change together.
 */
#include "regex_analysis/discovery/line_tokens.h"

#include "regex_analysis/discovery/char_classes.h"

#include <array>
#include <functional>

namespace qv::regex_analysis::discovery {
namespace {

using chars::is_digit;
using chars::is_hex_digit;
using chars::is_letter;
using chars::is_space;

// The dot is included so that "a.b" is read as one run; word() then decides what the run is.
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.'; }
bool is_home_path_char(char c) {
  return is_letter(c) || is_digit(c) || c == '/' || c == '_' || c == '.' || c == '~' || c == '-';
}
bool is_windows_path_char(char c) {
  return is_letter(c) || is_digit(c) || c == '\\' || c == '_' || c == '.' || c == ':' || c == '-';
}

// Characters missing here, such as '.' and ';', become Other; both kinds stay literal text in a
// signature.
constexpr std::string_view kPunctuation = "[](){}:=,<>|+-*/\\'\"@#$%^&~`";

// The number of bytes of the UTF-8 sequence led by `text[pos]` (a byte >= 0x80); a broken
// sequence is taken byte by byte.
size_t utf8_sequence_length(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t taken = 1;
  // Stops at the first byte that is not a continuation byte, so E2 82 at the end of the line gives
  // 2 although the lead byte announces 3.
  while (taken < length && pos + taken < text.size() &&
         (static_cast<unsigned char>(text[pos + taken]) & 0xC0) == 0x80) {
    ++taken;
  }
  return taken;
}

// Reads the viewed line once. pos_ is the first unread byte, and each step moves it forward by at
// least one, which is what ends the loop in run(). run() moves the tokens out, so a Scanner serves
// for a single run.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}

  std::vector<Token> run() {
    while (pos_ < line_.size()) step();
    return std::move(tokens_);
  }

 private:
  // Gives '\0' past the end, so step() can look ahead without a bounds check.
  char at(size_t offset) const { return pos_ + offset < line_.size() ? line_[pos_ + offset] : '\0'; }

  template <typename Pred>
  size_t run_end(size_t from, Pred pred) const {
    while (from < line_.size() && pred(line_[from])) ++from;
    return from;
  }

  void emit(size_t end, TokenKind kind) {
    tokens_.push_back({std::string(line_.substr(pos_, end - pos_)), kind});
    pos_ = end;
  }

  // The order of the branches matters. The 0x test precedes the digit test, or "0x1F" would split
  // into Int "0" and Ident "x1F"; the path tests precede punctuation, which also holds '~', '/'
  // and '\'.
  void step() {
    const char c = at(0);
    if (is_space(c)) {
      pos_ = run_end(pos_, is_space);
      if (tokens_.empty() || tokens_.back().kind != TokenKind::Whitespace)
        tokens_.push_back({" ", TokenKind::Whitespace});
    } else if (c == '0' && (at(1) == 'x' || at(1) == 'X')) {
      emit(run_end(pos_ + 2, is_hex_digit), TokenKind::Hex);
    } else if (is_digit(c)) {
      number();
    } else if (is_letter(c) || c == '_') {
      word();
    } else if (c == '~' && at(1) == '/') {
      emit(run_end(pos_, is_home_path_char), TokenKind::Path);
    } else if (c == '\\' && is_letter(at(1))) {
      // In "C:\logs\a.txt" the path token is "\logs\a.txt"; "C" and ":" have already become a Word
      // and a Punct, so they stay literal.
      emit(run_end(pos_, is_windows_path_char), TokenKind::Path);
    } else if (c == '/' && (is_letter(at(1)) || is_digit(at(1)))) {
      emit(run_end(pos_, is_home_path_char), TokenKind::Path);
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      emit(pos_ + utf8_sequence_length(line_, pos_), TokenKind::Other);
    } else {
      emit(pos_ + 1, kPunctuation.find(c) != std::string_view::npos ? TokenKind::Punct : TokenKind::Other);
    }
  }

  void number() {
    size_t end = run_end(pos_, is_digit);
    if (end + 1 < line_.size() && line_[end] == '.' && is_digit(line_[end + 1])) {
      emit(run_end(end + 1, is_digit), TokenKind::Float);
    } else {
      emit(end, TokenKind::Int);
    }
  }

  void word() {
    size_t end = run_end(pos_, is_word_char);
    bool scoped = false;
    // Keeps a scoped name such as "a::b" in one token. A letter must follow the colons, so "a::1"
    // ends after "a".
    while (end + 2 < line_.size() && line_[end] == ':' && line_[end + 1] == ':' && is_letter(line_[end + 2])) {
      scoped = true;
      end = run_end(end + 2, is_word_char);
    }
    if (line_[end - 1] == '.') --end;  // a full stop ending the word is scanned again on its own
    const std::string_view text = line_.substr(pos_, end - pos_);
    TokenKind kind;
    // Dots are tested first: "a.b" is Dotted, "n::a.b" is Ident. Without a dot, "user_1" is Ident
    // and "user" is Word, the one kind from here whose text survives into the signature.
    if (text.find('.') != std::string_view::npos) {
      kind = scoped ? TokenKind::Ident : TokenKind::Dotted;
    } else {
      const bool ident_like = scoped || text.find('_') != std::string_view::npos ||
                              text.find_first_of("0123456789") != std::string_view::npos;
      kind = ident_like ? TokenKind::Ident : TokenKind::Word;
    }
    emit(end, kind);
  }

  std::string_view line_;
  size_t pos_ = 0;
  std::vector<Token> tokens_;
};

// Three kinds are accepted because the scanner sees "be" as Word, "12" as Int and "a1" as Ident.
bool is_hex_pair(const Token& token) {
  return (token.kind == TokenKind::Word || token.kind == TokenKind::Int || token.kind == TokenKind::Ident) &&
         token.text.size() == 2 && is_hex_digit(token.text[0]) && is_hex_digit(token.text[1]);
}

// Joins runs of two or more whitespace-separated hex pairs into one HexBytes token.
std::vector<Token> join_hex_bytes(std::vector<Token> tokens) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (size_t i = 0; i < tokens.size();) {
    if (!is_hex_pair(tokens[i])) {
      out.push_back(std::move(tokens[i++]));
      continue;
    }
    size_t last = i;
    // Pairs sit two tokens apart with whitespace between them: for "de ad be ef" last goes 0, 2,
    // 4, 6 and scanning resumes at 7. A pair on its own keeps its token kind.
    while (last + 2 < tokens.size() && tokens[last + 1].kind == TokenKind::Whitespace &&
           is_hex_pair(tokens[last + 2])) {
      last += 2;
    }
    if (last == i) {
      out.push_back(std::move(tokens[i++]));
      continue;
    }
    Token joined{tokens[i].text, TokenKind::HexBytes};
    for (size_t k = i + 2; k <= last; k += 2) {
      joined.text += ' ';
      joined.text += tokens[k].text;
    }
    out.push_back(std::move(joined));
    i = last + 1;
  }
  return out;
}

// Both key conversions read this table, so a new VarKind needs a row here; without one its key
// would be empty and could not be read back.
constexpr std::array<std::pair<VarKind, std::string_view>, 7> kVarKeys{{
    {VarKind::Int, "V:int"},
    {VarKind::Float, "V:float"},
    {VarKind::Hex, "V:hex"},
    {VarKind::HexBytes, "V:hexbytes"},
    {VarKind::Path, "V:path"},
    {VarKind::DirPath, "V:dirpath"},
    {VarKind::Ident, "V:ident"},
}};

}  // namespace

std::vector<Token> tokenize(std::string_view line) { return join_hex_bytes(Scanner(line).run()); }

bool SigPart::operator==(const SigPart& other) const {
  if (type != other.type) return false;
  if (type == Type::Literal) return text == other.text;
  if (type == Type::Var) return var == other.var;
  return true;
}

// Uses the type, the text of a literal and the kind of a variable, the same fields that
// SigPart::operator== compares, so equal signatures hash alike. The running hash is mixed into
// each step, which makes the order of the parts count.
size_t SignatureHash::operator()(const Signature& signature) const {
  size_t hash = signature.size();
  for (const SigPart& part : signature) {
    size_t item = static_cast<size_t>(part.type) * 31;
    if (part.is_literal()) item ^= std::hash<std::string>{}(part.text);
    if (part.is_var()) item += static_cast<size_t>(part.var) + 1;
    hash ^= item + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  }
  return hash;
}

// Keeps the text of words, punctuation and other characters and reduces the rest to its kind:
// "Error 42 at 0x1F" gives Error, space, Int, space, at, space, Hex.
Signature tokens_to_signature(const std::vector<Token>& tokens) {
  Signature parts;
  parts.reserve(tokens.size());
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::Word:
      case TokenKind::Punct:
      case TokenKind::Other: parts.push_back(SigPart::literal(token.text)); break;
      case TokenKind::Whitespace:
        if (parts.empty() || !parts.back().is_space()) parts.push_back(SigPart::space());
        break;
      case TokenKind::Int: parts.push_back(SigPart::variable(VarKind::Int)); break;
      case TokenKind::Float: parts.push_back(SigPart::variable(VarKind::Float)); break;
      case TokenKind::Hex: parts.push_back(SigPart::variable(VarKind::Hex)); break;
      case TokenKind::HexBytes: parts.push_back(SigPart::variable(VarKind::HexBytes)); break;
      // The names cross over here: a Dotted token becomes VarKind::Path, and a Path token becomes
      // VarKind::DirPath.
      case TokenKind::Dotted: parts.push_back(SigPart::variable(VarKind::Path)); break;
      case TokenKind::Path: parts.push_back(SigPart::variable(VarKind::DirPath)); break;
      case TokenKind::Ident: parts.push_back(SigPart::variable(VarKind::Ident)); break;
    }
  }
  // Runs of spaces were collapsed above, so at most one Space can stand in front and a single
  // erase is enough.
  if (!parts.empty() && parts.front().is_space()) parts.erase(parts.begin());
  drop_trailing_spaces(parts);
  return parts;
}

// The "L:" prefix keeps literals apart from the other keys: the word S becomes "L:S", while a
// space is "S".
std::string sig_part_to_key(const SigPart& part) {
  switch (part.type) {
    case SigPart::Type::Literal: return "L:" + part.text;
    case SigPart::Type::Space: return "S";
    case SigPart::Type::Var: break;
  }
  for (const auto& [kind, key] : kVarKeys) {
    if (kind == part.var) return std::string(key);
  }
  return {};
}

std::optional<SigPart> sig_part_from_key(std::string_view key) {
  if (key.starts_with("L:")) return SigPart::literal(std::string(key.substr(2)));
  if (key == "S") return SigPart::space();
  for (const auto& [kind, text] : kVarKeys) {
    if (text == key) return SigPart::variable(kind);
  }
  return std::nullopt;
}

std::vector<std::string> sig_part_keys(const Signature& signature) {
  std::vector<std::string> keys;
  keys.reserve(signature.size());
  for (const SigPart& part : signature) keys.push_back(sig_part_to_key(part));
  return keys;
}

// Space parts are passed over and one blank is put between literals, so "Error: code 42" gives
// "Error : code". A signature that starts with a variable has an empty key and so sorts first in
// the ranking.
std::string sig_prefix_key(const Signature& signature) {
  std::string key;
  bool first = true;
  for (const SigPart& part : signature) {
    if (part.is_var()) break;
    if (!part.is_literal()) continue;
    if (!first) key += ' ';
    key += part.text;
    first = false;
  }
  return key;
}

void drop_trailing_spaces(Signature& signature) {
  while (!signature.empty() && signature.back().is_space()) signature.pop_back();
}

}  // namespace qv::regex_analysis::discovery
