/*
 * Evaluates integer expressions over captured values, going from text to result without a syntax
 * tree. eval() replaces the "$name" references by number text, the Lexer turns the expanded text
 * into tokens closed by Eof, and the Parser computes values while it reads them. Operators end in
 * apply_infix() and named functions in call_function(), which share the same helpers for powers
 * and size limits. The first error stops the work and travels up as a Result. Two separate readers
 * turn a base list and a capture text into the forms that captures need.
 */
#include "expressions/bigint_expr.h"

#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace qv::expressions::bigint_expr {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }
// A character that continues a capture reference after its name.
bool continues_reference(char c) { return is_word_char(c) || c == '.'; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// ---- capture references ----

// Every whole reference "$" + name of a capture, longest names first so that "$10" is never
// read as "$1" followed by "0".
std::string substitute_refs(std::string_view text, const CaptureValues& captures) {
  // Pointers into the map avoid copying the numbers; they stay valid because the map is not
  // changed here.
  std::vector<const CaptureValues::value_type*> by_length;
  for (const auto& entry : captures) {
    // An empty name would give the needle "$", which matches in front of every other reference.
    if (!entry.first.empty()) by_length.push_back(&entry);
  }
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
  std::string result(text);
  for (const auto* entry : by_length) {
    const std::string needle = "$" + entry->first;
    std::string replaced;
    size_t from = 0;
    bool changed = false;
    for (size_t at = result.find(needle); at != std::string::npos; at = result.find(needle, from)) {
      const size_t end = at + needle.size();
      // The match is only the start of a longer name, so it is copied unchanged. With "1" captured
      // but not "1.2", "$1.2" stays whole here and zero_unknown_refs() later makes it 0, instead
      // of leaving the value of "$1" followed by ".2".
      if (end < result.size() && continues_reference(result[end])) {
        replaced.append(result, from, end - from);
      } else {
        replaced.append(result, from, at - from);
        replaced += entry->second.to_string();
        changed = true;
      }
      from = end;
    }
    // Without a replacement the pieces gathered so far are dropped and result stays as it was.
    if (!changed) continue;
    replaced.append(result, from);
    result = std::move(replaced);
  }
  return result;
}

// A reference to a capture the row does not have counts as 0.
std::string zero_unknown_refs(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A "$" without a word character after it stays in the text, and the lexer then refuses it as
    // an unexpected character.
    if (text[i] == '$' && i + 1 < text.size() && is_word_char(text[i + 1])) {
      // Skips the "$" and the first name character, then the loop takes the rest, dots included,
      // so "$a.1" becomes one 0 and not "0.1".
      i += 2;
      while (i < text.size() && continues_reference(text[i])) ++i;
      result += '0';
    } else {
      result += text[i++];
    }
  }
  return result;
}

// ---- tokens ----

enum class TokenKind {
  Number,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  StarStar,
  And,
  Or,
  Xor,
  Shl,
  Shr,
  LParen,
  RParen,
  Comma,
  Ident,
  Eof,
};

struct Token {
  TokenKind kind = TokenKind::Eof;
  BigInteger number;
  std::string ident;
};

// How a token is written in messages.
std::string describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::Number: return "Number(" + token.number.to_string() + ")";
    case TokenKind::Ident: return "Ident(\"" + token.ident + "\")";
    case TokenKind::Plus: return "Plus";
    case TokenKind::Minus: return "Minus";
    case TokenKind::Star: return "Star";
    case TokenKind::Slash: return "Slash";
    case TokenKind::Percent: return "Percent";
    case TokenKind::StarStar: return "StarStar";
    case TokenKind::And: return "And";
    case TokenKind::Or: return "Or";
    case TokenKind::Xor: return "Xor";
    case TokenKind::Shl: return "Shl";
    case TokenKind::Shr: return "Shr";
    case TokenKind::LParen: return "LParen";
    case TokenKind::RParen: return "RParen";
    case TokenKind::Comma: return "Comma";
    case TokenKind::Eof: return "Eof";
  }
  return "Eof";
}

std::string describe(TokenKind kind) { return describe(Token{kind, {}, {}}); }

int digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than every radix used here, so a character that is no digit ends the run in
  // read_digits().
  return 99;
}

// The UTF-8 character starting at `at`, for a message about it.
std::string_view character_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length, and a stray continuation byte counts as one byte. For a
  // character cut off at the end of the text, substr() shortens the result.
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.substr(at, length);
}

// Walks the text once. pos_ is the next unread byte, and each reader moves it past what it took.
// The class holds only a view, so the text must outlive tokenize(); the tokens own their names and
// numbers.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Result<std::vector<Token>> tokenize() {
    std::vector<Token> tokens;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++pos_;
        continue;
      }
      // A sign is not part of a literal: "-5" gives Minus and Number. Digits are tested before
      // letters, so "2x" gives Number 2 and Ident x, which the parser refuses because no operator
      // stands between them.
      if (is_ascii_digit(c)) {
        QV_TRY_ASSIGN(BigInteger value, read_number());
        tokens.push_back(Token{TokenKind::Number, std::move(value), {}});
        continue;
      }
      if (is_ascii_letter(c) || c == '_') {
        const size_t start = pos_;
        while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
        tokens.push_back(Token{TokenKind::Ident, {}, std::string(text_.substr(start, pos_ - start))});
        continue;
      }
      QV_TRY_ASSIGN(const TokenKind kind, read_symbol());
      tokens.push_back(Token{kind, {}, {}});
    }
    // The closing Eof lets the parser look at the current token without testing for the end of the
    // list.
    tokens.push_back(Token{TokenKind::Eof, {}, {}});
    return tokens;
  }

 private:
  bool next_is(char c) const { return pos_ + 1 < text_.size() && text_[pos_ + 1] == c; }

  Result<TokenKind> read_symbol() {
    const char c = text_[pos_];
    auto single = [this](TokenKind kind) {
      ++pos_;
      return kind;
    };
    auto doubled = [this](TokenKind kind) {
      pos_ += 2;
      return kind;
    };
    switch (c) {
      case '+': return single(TokenKind::Plus);
      case '-': return single(TokenKind::Minus);
      // The longer operator is tried first; otherwise "**" would be read as two multiplications.
      case '*': return next_is('*') ? doubled(TokenKind::StarStar) : single(TokenKind::Star);
      case '/': return single(TokenKind::Slash);
      case '%': return single(TokenKind::Percent);
      case '&': return single(TokenKind::And);
      case '|': return single(TokenKind::Or);
      case '^': return single(TokenKind::Xor);
      case '(': return single(TokenKind::LParen);
      case ')': return single(TokenKind::RParen);
      case ',': return single(TokenKind::Comma);
      case '<':
        // A lone "<" or ">" is an error, since the language has no comparisons.
        if (!next_is('<')) return error("Expected '<<'");
        return doubled(TokenKind::Shl);
      case '>':
        if (!next_is('>')) return error("Expected '>>'");
        return doubled(TokenKind::Shr);
      default: return errorf("Unexpected character '{}'", character_at(text_, pos_));
    }
  }

  Result<BigInteger> read_number() {
    struct Prefixed {
      char lower;
      int radix;
      const char* name;
    };
    static constexpr std::array<Prefixed, 3> kPrefixes{{{'x', 16, "hex"}, {'b', 2, "binary"}, {'o', 8, "octal"}}};
    if (text_[pos_] == '0' && pos_ + 1 < text_.size()) {
      // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form and leaves
      // digits alone, so "0X1F" and "0x1F" read alike.
      const char marker = static_cast<char>(text_[pos_ + 1] | 0x20);
      for (const auto& prefix : kPrefixes) {
        if (marker != prefix.lower) continue;
        pos_ += 2;
        // Reading stops at the first character outside the radix: "0b12" gives 1 and then a
        // separate Number 2, which the parser refuses.
        const std::string_view digits = read_digits(prefix.radix);
        if (digits.empty()) return errorf("Invalid {} literal: {}", prefix.name, digits);
        // The dereference relies on a run that is not empty and holds only digits of this radix;
        // the test above and read_digits() see to both.
        return *BigInteger::parse_digits(digits, prefix.radix);
      }
    }
    // tokenize() calls this only at a decimal digit, so the run has at least one character.
    // Leading zeros do not select octal: "010" is ten.
    return *BigInteger::parse_digits(read_digits(10), 10);
  }

  // The longest run of digits of `radix` at the read position; no separators.
  std::string_view read_digits(int radix) {
    const size_t start = pos_;
    while (pos_ < text_.size() && digit_value(text_[pos_]) < radix) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// ---- functions and operators ----

Error too_large() { return errorf("Result too large: more than {} bits", kMaxValueBits); }

// The limit itself is allowed: a value of exactly kMaxValueBits bits passes.
Status check_bits(uint64_t bits) {
  if (bits > kMaxValueBits) return too_large();
  return success();
}

// The message shows the name as the user wrote it, not the lower-case form used for matching.
Status check_arity(std::string_view name, const std::vector<BigInteger>& args, size_t required) {
  if (args.size() != required) return errorf("{}() requires {} argument(s), got {}", name, required, args.size());
  return success();
}

Result<BigInteger> to_unsigned(std::string_view name, const BigInteger& value) {
  if (value.sign() < 0) return errorf("{}(): argument must be non-negative", name);
  return value;
}

// Euclid's algorithm on non-negative values: gcd(a, 0) is a, gcd(0, 0) is 0.
BigInteger gcd(const BigInteger& a, const BigInteger& b) { return BigInteger::gcd(a, b); }

// The exponent of "**" and pow(): below 2^32.
std::optional<uint64_t> power_exponent(const BigInteger& exponent) {
  const auto value = exponent.to_u64();
  if (!value || *value >= (uint64_t{1} << 32)) return std::nullopt;
  return value;
}

Result<BigInteger> checked_pow(const BigInteger& base, uint64_t exponent) {
  if (base.bit_length() <= 1 || exponent == 0) return base.pow(exponent);  // 0, 1, -1 or x^0
  // |base| >= 2^(bits - 1), so the power has more than (bits - 1) * exponent bits.
  const unsigned __int128 lower_bound = static_cast<unsigned __int128>(base.bit_length() - 1) * exponent;
  // Refuses a hopeless power before any work is spent on it. For 256 ** 8192 the base has 9 bits,
  // the bound is 8 * 8192 = 65536, and the result would need 65537 bits. The 128-bit type keeps
  // the product from wrapping.
  if (lower_bound >= kMaxValueBits) return too_large();
  BigInteger result = base.pow(exponent);
  // The bound above is only a lower one: 3 ** 60000 gives 1 * 60000 and passes it, yet the power
  // has about 95,000 bits.
  QV_TRY_STATUS(check_bits(result.bit_length()));
  return result;
}

Result<BigInteger> checked_product(const BigInteger& a, const BigInteger& b) {
  // Zero leaves first, because the bit estimate below holds only for factors other than zero.
  if (a.sign() == 0 || b.sign() == 0) return BigInteger(0);
  // A product has at least bits(a) + bits(b) - 1 bits.
  QV_TRY_STATUS(check_bits(a.bit_length() + b.bit_length() - 1));
  BigInteger result = a * b;
  // The product can have one bit more than the estimate: 2 * 2 = 4 has the estimated 3 bits, but 3
  // * 3 = 9 has 4.
  QV_TRY_STATUS(check_bits(result.bit_length()));
  return result;
}

Result<uint64_t> shift_amount(const BigInteger& amount, std::string_view op) {
  const auto value = amount.to_u64();
  if (!value) return errorf("{}: shift amount must be non-negative", op);
  return *value;
}

Result<BigInteger> apply_infix(const Token& op, const BigInteger& a, const BigInteger& b) {
  switch (op.kind) {
    // Sums and differences are not checked against the limit; each can grow by at most one bit
    // over its larger operand.
    case TokenKind::Plus: return a + b;
    case TokenKind::Minus: return a - b;
    case TokenKind::Star: return checked_product(a, b);
    case TokenKind::Slash:
      if (b.sign() == 0) return error("Division by zero");
      return BigInteger::quotient(a, b);
    case TokenKind::Percent:
      if (b.sign() == 0) return error("Modulo by zero");
      return BigInteger::remainder(a, b);
    case TokenKind::StarStar: {
      const auto exponent = power_exponent(b);
      if (!exponent) return error("**: exponent must be non-negative integer \u2264 2^32");
      return checked_pow(a, *exponent);
    }
    case TokenKind::And: return a & b;
    case TokenKind::Or: return a | b;
    case TokenKind::Xor: return a ^ b;
    case TokenKind::Shl: {
      QV_TRY_ASSIGN(const uint64_t amount, shift_amount(b, "<<"));
      // Zero stays zero under any shift, so it is returned before the size test could refuse a
      // large amount.
      if (a.sign() == 0) return a;
      // The amount is tested alone first, so that a huge one is refused before it enters the sum,
      // which could otherwise wrap.
      if (amount > kMaxValueBits || a.bit_length() + amount > kMaxValueBits) return too_large();
      return a.shifted_left(amount);
    }
    case TokenKind::Shr: {
      QV_TRY_ASSIGN(const uint64_t amount, shift_amount(b, ">>"));
      // A right shift does not lengthen the value, so it needs no size test.
      return a.shifted_right(amount);
    }
    default: return errorf("Unknown operator {}", describe(op));
  }
}

Result<BigInteger> call_function(std::string_view name, const std::vector<BigInteger>& args) {
  // Function names match in any letter case, so "ABS(1)" works.
  const std::string lower = ascii_lower(name);
  if (lower == "abs") {
    QV_TRY_STATUS(check_arity(name, args, 1));
    return args[0].abs();
  }
  if (lower == "sqrt") {
    QV_TRY_STATUS(check_arity(name, args, 1));
    QV_TRY_ASSIGN(const BigInteger value, to_unsigned(name, args[0]));
    return value.sqrt_floor();
  }
  if (lower == "pow") {
    QV_TRY_STATUS(check_arity(name, args, 2));
    const auto exponent = power_exponent(args[1]);
    if (!exponent) return error("pow(): exponent must be a non-negative integer \u2264 2^32");
    return checked_pow(args[0], *exponent);
  }
  if (lower == "min" || lower == "max") {
    QV_TRY_STATUS(check_arity(name, args, 2));
    const bool first_is_smaller = args[0] <= args[1];
    // The comparison of the two flags serves both names. For max(3, 7) the left side is false and
    // first_is_smaller is true, so they differ and args[1] = 7 is taken; min(3, 7) has true on
    // both sides and takes args[0] = 3.
    return (lower == "min") == first_is_smaller ? args[0] : args[1];
  }
  if (lower == "gcd") {
    QV_TRY_STATUS(check_arity(name, args, 2));
    QV_TRY_ASSIGN(const BigInteger a, to_unsigned(name, args[0]));
    QV_TRY_ASSIGN(const BigInteger b, to_unsigned(name, args[1]));
    return gcd(a, b);
  }
  if (lower == "not") {
    // The complement needs an explicit width, because an integer of unlimited size has no top bit
    // to stop at.
    QV_TRY_STATUS(check_arity(name, args, 2));
    const auto bits = args[1].to_u64();
    if (!bits || *bits == 0) return error("not(): bit width must be a positive integer");
    QV_TRY_ASSIGN(const BigInteger x, to_unsigned(name, args[0]));
    // Must come before the mask is built, since the mask is itself a number of that many bits.
    QV_TRY_STATUS(check_bits(*bits));
    const BigInteger mask = BigInteger(1).shifted_left(*bits) - BigInteger(1);
    // Flips the low bits and drops those above the width. not(5, 4) has mask 15 and gives 10;
    // not(21, 4) first gives 26, and the final mask cuts that to 10 as well.
    return (x ^ mask) & mask;
  }
  if (lower == "log2") {
    QV_TRY_STATUS(check_arity(name, args, 1));
    QV_TRY_ASSIGN(const BigInteger x, to_unsigned(name, args[0]));
    if (x.sign() == 0) return error("log2(0) is undefined");
    // The position of the highest set bit is the logarithm rounded down: 10 is 1010 in binary, has
    // 4 bits and gives 3.
    return BigInteger(static_cast<__int128>(x.bit_length() - 1));
  }
  return errorf("Unknown function '{}'. Supported: abs, sqrt, pow, min, max, gcd, not, log2", name);
}

// ---- parser: evaluates while it reads ----

struct BindingPower {
  // Compared with the minimum power of the running chain; a lower value ends that chain.
  int left;
  // The minimum power for parsing the right operand. One more than left makes an operator group
  // from the left, one less from the right.
  int right;
};

// Larger numbers bind tighter, from "|" up to "**". Tokens that are not infix operators give none,
// which ends an operand chain at ")", "," or Eof.
std::optional<BindingPower> infix_power(TokenKind kind) {
  switch (kind) {
    case TokenKind::Or: return BindingPower{2, 3};
    case TokenKind::Xor: return BindingPower{4, 5};
    case TokenKind::And: return BindingPower{6, 7};
    case TokenKind::Shl:
    case TokenKind::Shr: return BindingPower{8, 9};
    case TokenKind::Plus:
    case TokenKind::Minus: return BindingPower{10, 11};
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Percent: return BindingPower{12, 13};
    case TokenKind::StarStar: return BindingPower{15, 14};  // right to left, always taken
    default: return std::nullopt;
  }
}

// Precedence climbing over the token list, with values in place of tree nodes. pos_ only moves
// forward. The tokens do not change after construction, so references into them stay valid while
// pos_ advances.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Result<BigInteger> parse_all() {
    QV_TRY_ASSIGN(BigInteger value, parse_expr(0));
    if (current().kind != TokenKind::Eof) {
      // The position counts tokens from 0, not characters.
      return errorf("Unexpected token '{}' at position {}", describe(current()), pos_);
    }
    return value;
  }

 private:
  const Token& current() const {
    // A fallback for a list without a closing Eof. No rule steps past Eof, so lists from the Lexer
    // do not reach it.
    static const Token kEnd{TokenKind::Eof, {}, {}};
    return pos_ < tokens_.size() ? tokens_[pos_] : kEnd;
  }

  Result<BigInteger> parse_expr(int min_power) {
    // Every bracket, argument and right operand passes through here, so this one counter bounds
    // the recursion.
    if (++depth_ > kMaxNesting) return errorf("Expression nested too deeply (more than {} levels)", kMaxNesting);
    auto result = parse_operand_chain(min_power);
    // A finished right operand gives its level back, so "1+1+1" stays shallow however long it
    // gets, while "2**2**2" goes one level deeper with each "**".
    --depth_;
    return result;
  }

  Result<BigInteger> parse_operand_chain(int min_power) {
    BigInteger left;
    // The minus takes only the primary after it and so binds tighter than any infix operator: "-2
    // ** 2" is (-2) ** 2 = 4. A second minus directly behind it is refused, but "-(-3)" is read.
    if (current().kind == TokenKind::Minus) {
      ++pos_;
      QV_TRY_ASSIGN(const BigInteger operand, parse_primary());
      left = operand.negated();
    } else {
      QV_TRY_ASSIGN(left, parse_primary());
    }
    for (;;) {
      const Token& op = current();
      const auto power = infix_power(op.kind);
      // In "10-4-3" the right side of the first "-" is parsed with minimum 11. The second "-" has
      // left power 10 and ends it, so 10-4 = 6 is computed first and then 6-3 = 3.
      if (!power || power->left < min_power) return left;
      ++pos_;
      // For "2**3**2" the minimum is 14 and the next "**" has left power 15, so 3**2 = 9 is taken
      // first and the result is 2**9 = 512.
      QV_TRY_ASSIGN(const BigInteger right, parse_expr(power->right));
      QV_TRY_ASSIGN(left, apply_infix(op, left, right));
    }
  }

  Result<BigInteger> parse_primary() {
    const Token& token = current();
    switch (token.kind) {
      case TokenKind::Number: ++pos_; return token.number;
      case TokenKind::LParen: {
        ++pos_;
        QV_TRY_ASSIGN(BigInteger value, parse_expr(0));
        QV_TRY_STATUS(expect(TokenKind::RParen));
        return value;
      }
      case TokenKind::Ident:
        // A name is accepted only as a call. Captures have already become numbers, so any other
        // name is most likely a reference written without its "$".
        if (pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].kind == TokenKind::LParen) {
          pos_ += 2;
          return parse_call(token.ident);
        }
        return errorf("Unknown identifier '{}' \u2014 did you forget '$'?", token.ident);
      case TokenKind::Eof: return error("Unexpected end of expression");
      default: return errorf("Unexpected token {}", describe(token));
    }
  }

  // After the name and its "(".
  Result<BigInteger> parse_call(const std::string& name) {
    std::vector<BigInteger> args;
    // An empty list is read without error here; call_function() then reports the wrong argument
    // count.
    if (current().kind == TokenKind::RParen) {
      ++pos_;
    } else {
      for (;;) {
        QV_TRY_ASSIGN(BigInteger arg, parse_expr(0));
        args.push_back(std::move(arg));
        // After a comma another expression must follow, so "min(1,)" fails on the ")".
        if (current().kind != TokenKind::Comma) break;
        ++pos_;
      }
      QV_TRY_STATUS(expect(TokenKind::RParen));
    }
    // All arguments are evaluated before the name is looked up, so an error inside an argument is
    // reported ahead of an unknown function.
    return call_function(name, args);
  }

  Status expect(TokenKind kind) {
    if (current().kind != kind) return errorf("Expected {}, got {}", describe(kind), describe(current()));
    ++pos_;
    return success();
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  size_t depth_ = 0;
};

}  // namespace

Result<BigInteger> eval(std::string_view text, const CaptureValues& captures) {
  // Known references must go first, because the second step turns every one that is left into 0.
  // The resulting string has to live until the lexer is done, since the lexer only views it.
  const std::string expanded = zero_unknown_refs(substitute_refs(text, captures));
  QV_TRY_ASSIGN(std::vector<Token> tokens, Lexer(expanded).tokenize());
  return Parser(std::move(tokens)).parse_all();
}

CaptureBases parse_capture_bases(std::string_view text) {
  CaptureBases bases;
  size_t from = 0;
  // The bound includes text.size(), so the last piece is handled even when empty. A search that
  // finds no ";" is cut to the text's end, and from then moves one past it and ends the loop.
  while (from <= text.size()) {
    const size_t end = std::min(text.find(';', from), text.size());
    const std::string_view piece = text::trim_unicode(text.substr(from, end - from));
    from = end + 1;
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = text::trim_unicode(piece.substr(0, equals));
    while (!key.empty() && key.front() == '$') key.remove_prefix(1);
    // Keys are accepted with or without "$", so "$1=HEX" and "1=hex" give the same entry; a key of
    // nothing but "$" is dropped.
    if (key.empty()) continue;
    // A later entry for the same key replaces the earlier one. The base name is not checked here;
    // parse_capture_value() reads an unknown one as decimal.
    bases[std::string(key)] = text::to_lower_full(text::trim_unicode(piece.substr(equals + 1)));
  }
  return bases;
}

std::optional<BigInteger> parse_capture_value(std::string_view text, std::string_view base) {
  std::string_view rest = text::trim_unicode(text);
  // Zero means that no prefix was found, and only then does base decide. "0b1010" with base "hex"
  // is therefore binary ten, although all its characters are also hexadecimal digits.
  int radix = 0;
  if (rest.size() >= 2) {
    const std::string_view prefix = rest.substr(0, 2);
    if (prefix == "0x" || prefix == "0X" || prefix == "&h" || prefix == "&H")
      radix = 16;
    else if (prefix == "0b" || prefix == "0B" || prefix == "&b" || prefix == "&B")
      radix = 2;
    else if (prefix == "0o" || prefix == "0O")
      radix = 8;
    if (radix != 0) rest.remove_prefix(2);
  }
  if (radix == 0) {
    radix = base == "hex" || base == "hexadecimal" ? 16 : base == "octal" ? 8 : base == "binary" ? 2 : 10;
  }
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  return BigInteger::parse_digits(rest, radix);
}

}  // namespace qv::expressions::bigint_expr
