#pragma once
// A log line as typed tokens and as a signature: literal texts, whitespace and variable slots.
// Lines with equal signatures share a shape; signatures travel to the page as lists of short
// part keys ("L:text", "S", "V:int", ...). Everything here is pure and uses no regex: the
// tokenizer runs on every analysed line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::discovery {

enum class TokenKind { Word, Int, Float, Hex, HexBytes, Ident, Dotted, Path, Punct, Whitespace, Other };

struct Token {
  std::string text;
  TokenKind kind = TokenKind::Other;
  bool operator==(const Token&) const = default;
};

// Every character of the line lands in exactly one token; a whitespace run becomes " ", and the
// whitespace inside a run of hex bytes ("de ad be ef") becomes single spaces.
std::vector<Token> tokenize(std::string_view line);

enum class VarKind { Int, Float, Hex, HexBytes, Path /* dotted words */, DirPath /* file paths */, Ident };

struct SigPart {
  enum class Type { Literal, Space, Var };
  Type type = Type::Space;
  std::string text;            // Literal only
  VarKind var = VarKind::Int;  // Var only

  static SigPart literal(std::string text) { return {Type::Literal, std::move(text), VarKind::Int}; }
  static SigPart space() { return {Type::Space, {}, VarKind::Int}; }
  static SigPart variable(VarKind kind) { return {Type::Var, {}, kind}; }

  bool is_literal() const { return type == Type::Literal; }
  bool is_space() const { return type == Type::Space; }
  bool is_var() const { return type == Type::Var; }
  bool operator==(const SigPart& other) const;
};

using Signature = std::vector<SigPart>;

struct SignatureHash {
  size_t operator()(const Signature& signature) const;
};

// Never begins or ends with Space and never holds two Spaces in a row; each literal token is a
// part of its own.
Signature tokens_to_signature(const std::vector<Token>& tokens);

std::string sig_part_to_key(const SigPart& part);
// None for any text that is not exactly one of the keys sig_part_to_key writes.
std::optional<SigPart> sig_part_from_key(std::string_view key);
std::vector<std::string> sig_part_keys(const Signature& signature);

// The literal texts before the first variable, joined by single spaces (discovery ranks by it).
std::string sig_prefix_key(const Signature& signature);

// Removes the Space parts at the end of a signature.
void drop_trailing_spaces(Signature& signature);

}  // namespace qv::regex_analysis::discovery
