/*
 * A recursive-descent reader that turns JSON text into a Value tree and gives the line and column
 * where it fails. A Parser is used for one text: parse_value picks a branch from the first
 * character, and arrays and objects call it again for their items with a depth one greater. The
 * functions share one cursor that only moves forward, and on success each leaves it just after
 * what it read. The first failure returns through all the levels, so a partly filled tree is not
 * handed out.
 */
#include "json/parse.h"

#include "json/outside.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv::json {

std::string at(std::string_view message, Position position) {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

// Searches from the back, so the last of several equal keys wins. The index of a key is also that
// of its value; a value without keys gives null.
const Value* Value::find(const std::string& key) const {
  for (size_t i = keys.size(); i-- > 0;) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Value> parse_document() {
    Value value;
    // The outermost value starts at depth 0. Only whitespace may follow it, so "1 2" fails with
    // "trailing characters".
    if (auto status = parse_value(value, 0); !status) return std::move(status).take_error();
    skip_whitespace();
    if (pos_ < text_.size()) return fail_here_next("trailing characters");
    return value;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;

  // The column counts the bytes consumed on the current line: 0 at its start, 1 after its first
  // byte. A multibyte character adds more than one.
  Position position() const { return Position{line_, pos_ - line_start_}; }

  // Error at the character about to be read (it counts as consumed, as the reference reader does).
  Error fail_here_next(std::string_view message) {
    if (pos_ < text_.size()) advance();
    return error(at(message, position()));
  }
  // For the end of the text, or for faults seen after their characters were consumed; the position
  // stays where it is.
  Error fail_here(std::string_view message) { return error(at(message, position())); }

  void advance() {
    // A consumed line break already belongs to the next line, so the position after it is column 0
    // there.
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  void skip_whitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }

  // Here depth is the number of arrays and objects around this value; the limit is checked where a
  // container opens, so scalars need no check.
  Status parse_value(Value& out, size_t depth) {
    skip_whitespace();
    if (at_end()) return fail_here("EOF while parsing a value");
    const char c = text_[pos_];
    switch (c) {
      case '{': return parse_object(out, depth);
      case '[': return parse_array(out, depth);
      case '"':
        out.kind = Value::Kind::String;
        QV_TRY_STATUS(parse_string(out.text));
        // The end position lies just past the value's last character.
        out.end = position();
        return success();
      case 't': return parse_literal(out, "true", Value::Kind::Bool, true);
      case 'f': return parse_literal(out, "false", Value::Kind::Bool, false);
      case 'n': return parse_literal(out, "null", Value::Kind::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return fail_here_next("expected value");
    }
  }

  Status parse_literal(Value& out, std::string_view word, Value::Kind kind, bool truth) {
    // Compares byte by byte so that the error points at the first wrong one: "trux" fails at
    // column 4. What follows a complete word is left to the caller.
    for (const char expected : word) {
      if (at_end()) return fail_here("EOF while parsing a value");
      if (text_[pos_] != expected) return fail_here_next("expected ident");
      advance();
    }
    out.kind = kind;
    out.boolean = truth;
    out.end = position();
    return success();
  }

  Status parse_number(Value& out) {
    const size_t start = pos_;
    bool is_float = false;
    if (text_[pos_] == '-') advance();
    if (at_end()) return fail_here("EOF while parsing a value");
    if (text_[pos_] == '0') {
      advance();
      // A leading zero must stand alone before the fraction or exponent: "01" fails at column 2,
      // while "0.1" and "0e1" pass.
      if (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') return fail_here_next("invalid number");
    } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
      while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') advance();
    } else {
      return fail_here_next("invalid number");
    }
    if (!at_end() && text_[pos_] == '.') {
      is_float = true;
      advance();
      if (at_end()) return fail_here("EOF while parsing a value");
      // A point needs a digit after it, so "1." and "1.e5" are refused.
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_here_next("invalid number");
      while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') advance();
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) advance();
      if (at_end()) return fail_here("EOF while parsing a value");
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_here_next("invalid number");
      while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') advance();
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    // The number's spelling is kept beside the converted value, so digits that a double would
    // round away are not lost.
    out.text = std::string(digits);
    out.end = position();
    // A fraction or exponent makes a Float even when the value is whole: 1.0 and 1e2 are Float, 1
    // is Unsigned.
    if (!is_float) {
      if (digits[0] == '-') {
        int64_t v = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc() && p == digits.data() + digits.size()) {
          // Integer is the kind of negative values only. unsigned_ is filled as well, but for -1
          // it holds the wrapped value 18446744073709551615, so kind must be consulted first.
          out.kind = v < 0 ? Value::Kind::Integer : Value::Kind::Unsigned;
          out.integer = v;
          out.unsigned_ = static_cast<uint64_t>(v);  // -0 reads as 0
          return success();
        }
      } else {
        uint64_t v = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // from_chars reports a value that does not fit through ec: 18446744073709551615 is
        // accepted here, and one more falls through to the double below.
        if (ec == std::errc() && p == digits.data() + digits.size()) {
          out.kind = Value::Kind::Unsigned;
          out.unsigned_ = v;
          return success();
        }
      }
      // Integers beyond 64 bits read as doubles, as the common readers do.
    }
    out.kind = Value::Kind::Float;
    out.floating = std::strtod(out.text.c_str(), nullptr);
    // A spelling too large for a double, such as 1e400 or an integer of 400 digits, becomes
    // infinite and is refused.
    if (!std::isfinite(out.floating)) return fail_here("number out of range");
    return success();
  }

  Result<uint32_t> parse_hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const char c = text_[pos_];
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return fail_here_next("invalid escape");
      advance();
      // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 14 and ends at
      // 14 * 16 + 9 = 233.
      v = v * 16 + d;
    }
    return v;
  }

  // At the opening quote; leaves the position after the closing quote.
  Status parse_string(std::string& out) {
    advance();
    out.clear();
    while (true) {
      const size_t run_start = pos_;
      while (pos_ < text_.size()) {
        // The unsigned type matters: where char is signed, bytes of multibyte UTF-8 would be
        // negative and count as control characters.
        const auto u = static_cast<unsigned char>(text_[pos_]);
        if (u == '"' || u == '\\' || u < 0x20) break;
        ++pos_;  // no line breaks inside a run
      }
      // Copies the plain stretch in one piece; the byte that ended it is handled below. The bytes
      // are not checked for valid UTF-8.
      out.append(text_.substr(run_start, pos_ - run_start));
      if (at_end()) return fail_here("EOF while parsing a string");
      const char c = text_[pos_];
      if (c == '"') {
        advance();
        return success();
      }
      if (c != '\\') return fail_here_next("control character (\\u0000-\\u001F) found while parsing a string");
      advance();
      if (at_end()) return fail_here("EOF while parsing a string");
      const char e = text_[pos_];
      // The escape letter is consumed before the switch, so the default case reports it with
      // fail_here; fail_here_next would count one character too many.
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          QV_TRY_ASSIGN(uint32_t cp, parse_hex4());
          // A low surrogate is valid only as the second half of a pair, which is read further
          // down.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return fail_here("unexpected end of hex escape");
            }
            advance();
            advance();
            QV_TRY_ASSIGN(uint32_t low, parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, cp);
          break;
        }
        default: return fail_here("invalid escape");
      }
    }
  }

  Status parse_array(Value& out, size_t depth) {
    // Bounds the recursion and with it the stack use: depths 0 to 127 may open a container, so 128
    // levels pass and the next one fails.
    if (depth >= kMaxNesting) return fail_here_next("recursion limit exceeded");
    advance();
    out.kind = Value::Kind::Array;
    skip_whitespace();
    // The empty array is settled before the loop, which demands a value on each round.
    if (!at_end() && text_[pos_] == ']') {
      advance();
      out.end = position();
      return success();
    }
    while (true) {
      out.items.emplace_back();
      // The reference to the new item stays valid during the recursion, because the nested call
      // grows only that item's own lists, not this one.
      QV_TRY_STATUS(parse_value(out.items.back(), depth + 1));
      skip_whitespace();
      if (at_end()) return fail_here("EOF while parsing a list");
      const char c = text_[pos_];
      if (c == ',') {
        advance();
        skip_whitespace();
        // Checked here so that [1,] is reported as a trailing comma; parse_value would only say
        // "expected value".
        if (!at_end() && text_[pos_] == ']') return fail_here_next("trailing comma");
        continue;
      }
      if (c == ']') {
        advance();
        out.end = position();
        return success();
      }
      return fail_here_next("expected `,` or `]`");
    }
  }

  Status parse_object(Value& out, size_t depth) {
    if (depth >= kMaxNesting) return fail_here_next("recursion limit exceeded");
    advance();
    out.kind = Value::Kind::Object;
    skip_whitespace();
    if (!at_end() && text_[pos_] == '}') {
      advance();
      out.end = position();
      return success();
    }
    while (true) {
      // The whitespace here may already have been skipped before the loop or after a comma; a
      // second skip changes nothing.
      skip_whitespace();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (text_[pos_] != '"') return fail_here_next("key must be a string");
      std::string key;
      QV_TRY_STATUS(parse_string(key));
      // keys, key_ends and items grow together, one entry per member, and find relies on their
      // equal indexes. Repeated keys are kept, not merged.
      out.keys.push_back(std::move(key));
      // Taken before the whitespace and colon, so it marks the spot right after the key's closing
      // quote.
      out.key_ends.push_back(position());
      skip_whitespace();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (text_[pos_] != ':') return fail_here_next("expected `:`");
      advance();
      out.items.emplace_back();
      QV_TRY_STATUS(parse_value(out.items.back(), depth + 1));
      skip_whitespace();
      if (at_end()) return fail_here("EOF while parsing an object");
      const char c = text_[pos_];
      if (c == ',') {
        advance();
        skip_whitespace();
        // Without this, {"a":1,} would fail with "key must be a string".
        if (!at_end() && text_[pos_] == '}') return fail_here_next("trailing comma");
        continue;
      }
      if (c == '}') {
        advance();
        out.end = position();
        return success();
      }
      return fail_here_next("expected `,` or `}`");
    }
  }
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace qv::json
