#pragma once
// A parsed JSON document that keeps what record readers need for exact errors: the position of
// every value and key, members in their order with repeated keys kept, and numbers as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::json {

// Line (1-based) and column (characters consumed on that line) after a token, as the messages
// "... at line 3 column 7" count them.
struct Position {
  size_t line = 1;
  size_t column = 0;
};

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;             // Kind::Integer: a negative integer
  uint64_t unsigned_ = 0;          // Kind::Unsigned: a non-negative integer
  double floating = 0;             // Kind::Float: written with a fraction or an exponent
  std::string text;                // Kind::String: the decoded string; numbers: the digits as written
  std::vector<Value> items;        // Kind::Array elements, or Kind::Object member values
  std::vector<std::string> keys;   // Kind::Object keys, parallel to items; repeats kept
  std::vector<Position> key_ends;  // Kind::Object: position after each key
  Position end;                    // position after the value's last character

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_number() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }

  // The last member named `key`, as a map with repeated keys reads; nullptr when absent.
  const Value* find(const std::string& key) const;
};

}  // namespace qv::json
