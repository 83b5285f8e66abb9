#pragma once
// Strict JSON parsing: one value, then only white space. Errors carry the line and column.
#include "base/result.h"
#include "json/value.h"

#include <string_view>

namespace qv::json {

// Parses `text` into a positioned document. Errors read like
// "EOF while parsing a value at line 1 column 0" or "trailing characters at line 2 column 1".
Result<Value> parse(std::string_view text);

// Appends " at line L column C" to a message, the form every reading error takes.
std::string at(std::string_view message, Position position);

}  // namespace qv::json
