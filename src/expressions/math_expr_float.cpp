/*
 * Evaluates floating-point math text in a fixed chain of steps. tokenize() produces tokens that
 * point into a shared operator table, rewrite_commas() turns two-argument calls into infix form,
 * and check_tokens() and assign_roles() refuse malformed input and settle which "+" and "-" are
 * signs. Variables are recognised as tokens but then refused, so only constant expressions reach
 * the StackEvaluator. It computes the value with one stack of numbers and one of waiting
 * operators. Each step relies on the ones before it, and the first error ends the chain.
 */
#include "expressions/math_expr_float.h"

#include "expressions/math_number_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

namespace qv::expressions {
namespace {

// ---- the operator set ----

using Binary = double (*)(double, double);
using Unary = double (*)(double);

// One table entry serves as a binary operator, a function, or both. "+" and "-" fill both
// pointers, so neither query below is true for them and assign_roles() must decide each use.
struct MathOp {
  std::string_view name;
  int priority = 0;  // binary operators only; higher binds tighter
  Binary binary = nullptr;
  Unary unary = nullptr;
  bool is_function() const { return unary != nullptr && binary == nullptr; }
  bool is_binary_only() const { return binary != nullptr && unary == nullptr; }
};

// Zero has a sign too: 0 gives 1 and -0.0 gives -1. NaN is passed through.
double signum(double x) { return std::isnan(x) ? x : std::copysign(1.0, x); }

// The operators of "mathExpr" transformations, each name once.
const std::vector<MathOp>& ExtendedMathOps() {
  // Tokens keep pointers into this list, so it is built once and never changed. "/" ranks above
  // "*" and "-" above "+", so "2*6/4" computes 6/4 = 1.5 first. "%" shares the rank of "-", so
  // "7-5%3" is (7-5)%3 = 2. "log" is the natural logarithm, like "ln". "fract" keeps the sign:
  // -1.25 gives -0.25. With one NaN operand, "min" and "max" return the other one.
  static const std::vector<MathOp> ops{
      {"^", 4, [](double a, double b) { return std::pow(a, b); }, nullptr},
      {"/", 3, [](double a, double b) { return a / b; }, nullptr},
      {"*", 2, [](double a, double b) { return a * b; }, nullptr},
      {"-", 1, [](double a, double b) { return a - b; }, [](double x) { return -x; }},
      {"%", 1, [](double a, double b) { return std::fmod(a, b); }, nullptr},
      {"+", 0, [](double a, double b) { return a + b; }, [](double x) { return x; }},
      {"min", 0, [](double a, double b) { return std::fmin(a, b); }, nullptr},
      {"max", 0, [](double a, double b) { return std::fmax(a, b); }, nullptr},
      {"atan2", 0, [](double a, double b) { return std::atan2(a, b); }, nullptr},
      {"abs", 0, nullptr, [](double x) { return std::fabs(x); }},
      {"signum", 0, nullptr, signum},
      {"sign", 0, nullptr, signum},
      {"sin", 0, nullptr, [](double x) { return std::sin(x); }},
      {"cos", 0, nullptr, [](double x) { return std::cos(x); }},
      {"tan", 0, nullptr, [](double x) { return std::tan(x); }},
      {"asin", 0, nullptr, [](double x) { return std::asin(x); }},
      {"acos", 0, nullptr, [](double x) { return std::acos(x); }},
      {"atan", 0, nullptr, [](double x) { return std::atan(x); }},
      {"sinh", 0, nullptr, [](double x) { return std::sinh(x); }},
      {"cosh", 0, nullptr, [](double x) { return std::cosh(x); }},
      {"tanh", 0, nullptr, [](double x) { return std::tanh(x); }},
      {"asinh", 0, nullptr, [](double x) { return std::asinh(x); }},
      {"acosh", 0, nullptr, [](double x) { return std::acosh(x); }},
      {"atanh", 0, nullptr, [](double x) { return 0.5 * std::log1p(2 * x / (1 - x)); }},
      {"floor", 0, nullptr, [](double x) { return std::floor(x); }},
      {"ceil", 0, nullptr, [](double x) { return std::ceil(x); }},
      {"round", 0, nullptr, [](double x) { return std::round(x); }},
      {"trunc", 0, nullptr, [](double x) { return std::trunc(x); }},
      {"fract", 0, nullptr, [](double x) { return x - std::trunc(x); }},
      {"exp", 0, nullptr, [](double x) { return std::exp(x); }},
      {"sqrt", 0, nullptr, [](double x) { return std::sqrt(x); }},
      {"cbrt", 0, nullptr, [](double x) { return std::cbrt(x); }},
      {"ln", 0, nullptr, [](double x) { return std::log(x); }},
      {"log", 0, nullptr, [](double x) { return std::log(x); }},
      {"log2", 0, nullptr, [](double x) { return std::log2(x); }},
      {"log10", 0, nullptr, [](double x) { return std::log10(x); }},
  };
  return ops;
}

struct Constant {
  std::string_view name;
  double value;
};

// The Greek spellings are two-byte characters in UTF-8, which is why decode_at() handles that
// length.
constexpr Constant kConstants[] = {
    {"PI", std::numbers::pi}, {"\u03c0", std::numbers::pi},  {"E", std::numbers::e},
    {"e", std::numbers::e},   {"TAU", 2 * std::numbers::pi}, {"\u03c4", 2 * std::numbers::pi},
};

// ---- characters ----

// The code point of the (valid UTF-8) character at `at` and its length in bytes.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80 || at + 1 >= text.size()) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    // Joins five bits of the lead byte with six of the next: the bytes CF 80 give 0x3C0, the
    // letter pi.
    return {static_cast<char32_t>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3F)), 2};
  }
  return {lead, 1};  // only the two-byte Greek letters matter here
}

// ASCII letters, the underscore and the Greek ranges for small and capital alpha to omega.
bool is_name_start(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0x03B1 && c <= 0x03C9) ||
         (c >= 0x0391 && c <= 0x03A9);
}

bool continues_name(char32_t c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- tokens ----

enum class Kind { Open, Close, Comma, Number, Var, Op };

struct Token {
  Kind kind;
  double value = 0;
  std::string name;  // variable name, or the operator's name
  const MathOp* op = nullptr;
  bool unary_role = false;  // "+" and "-" used as signs
};

Token symbol(Kind kind) { return Token{kind, 0, {}, nullptr, false}; }
Token number(double value) { return Token{Kind::Number, value, {}, nullptr, false}; }
Token named(Kind kind, std::string_view name, const MathOp* op = nullptr) {
  return Token{kind, 0, std::string(name), op, false};
}

// Both kinds stand for a value, so the structural checks treat variables like numbers even though
// variables are refused later.
bool is_node(const Token& t) { return t.kind == Kind::Number || t.kind == Kind::Var; }
bool is_function(const Token& t) { return t.kind == Kind::Op && t.op->is_function(); }
bool is_binary_only(const Token& t) { return t.kind == Kind::Op && t.op->is_binary_only(); }

std::string token_text(const Token& t) {
  switch (t.kind) {
    case Kind::Open: return "(";
    case Kind::Close: return ")";
    case Kind::Comma: return ",";
    case Kind::Number: return float_token_text(t.value);
    case Kind::Var:
    case Kind::Op: return t.name;
  }
  return {};
}

std::string pair_text(const Token& left, const Token& right) {
  return ", left: " + token_text(left) + "; right: " + token_text(right);
}

// A word-like name (not a symbol) is not taken when a name character follows it: "e5", "sinx".
bool name_ends_at(std::string_view text, size_t end, std::string_view name) {
  // Only names that begin like a word need a boundary; a symbol such as "+" may touch whatever
  // follows.
  if (!is_name_start(decode_at(name, 0).first)) return true;
  return end >= text.size() || !continues_name(decode_at(text, end).first);
}

Result<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    // Only the plain space is skipped; a tab or line break ends in the error at the bottom of the
    // loop.
    if (c == ' ') {
      ++pos;
      continue;
    }
    if (c == '(' || c == ')' || c == ',') {
      tokens.push_back(symbol(c == '(' ? Kind::Open : c == ')' ? Kind::Close : Kind::Comma));
      ++pos;
      continue;
    }
    if (c == '{') {
      const size_t close = text.find('}', pos + 1);
      // Braces allow names with other characters, spaces included. Without a closing brace the "{"
      // falls through to the error below.
      if (close != std::string_view::npos) {
        tokens.push_back(named(Kind::Var, text.substr(pos + 1, close - pos - 1)));
        pos = close + 1;
        continue;
      }
    }
    if (is_digit(c) || (c == '.' && pos + 1 < text.size() && is_digit(text[pos + 1]))) {
      size_t end = pos;
      bool point = false;
      // Takes one decimal point at most, so "1.2.3" becomes 1.2 and .3. Exponents are not read:
      // "1e5" becomes the number 1 and a variable "e5", and assign_roles() refuses two values
      // without an operator.
      while (end < text.size() && (is_digit(text[end]) || (text[end] == '.' && !point))) {
        point = point || text[end] == '.';
        ++end;
      }
      double value = 0;
      std::from_chars(text.data() + pos, text.data() + end, value);
      tokens.push_back(number(value));
      pos = end;
      continue;
    }
    // The longest operator or constant name that stands here as a whole name.
    const std::string_view rest = text.substr(pos);
    const MathOp* best_op = nullptr;
    const Constant* best_constant = nullptr;
    size_t best_length = 0;
    for (const MathOp& op : ExtendedMathOps()) {
      if (op.name.size() > best_length && rest.starts_with(op.name) &&
          name_ends_at(text, pos + op.name.size(), op.name)) {
        best_op = &op;
        best_constant = nullptr;
        best_length = op.name.size();
      }
    }
    for (const Constant& constant : kConstants) {
      if (constant.name.size() > best_length && rest.starts_with(constant.name) &&
          name_ends_at(text, pos + constant.name.size(), constant.name)) {
        best_op = nullptr;
        best_constant = &constant;
        best_length = constant.name.size();
      }
    }
    if (best_op != nullptr) {
      tokens.push_back(named(Kind::Op, best_op->name, best_op));
      pos += best_length;
      continue;
    }
    if (best_constant != nullptr) {
      tokens.push_back(number(best_constant->value));
      pos += best_length;
      continue;
    }
    // A word that is neither an operator nor a constant becomes a variable. Thus "sinx" is one
    // name and not "sin" applied to "x".
    if (is_name_start(decode_at(text, pos).first)) {
      size_t end = pos;
      while (end < text.size()) {
        const auto [code, length] = decode_at(text, end);
        if (!continues_name(code)) break;
        end += length;
      }
      tokens.push_back(named(Kind::Var, text.substr(pos, end - pos)));
      pos = end;
      continue;
    }
    return errorf("don't know how to parse {}", rest);
  }
  return tokens;
}

// "min(a, b)" becomes "((a) min (b))": the nearest operator before the innermost unclosed "("
// moves to the comma.
Status rewrite_commas(std::vector<Token>& tokens) {
  // Each pass removes one comma and adds none, so the loop ends. Calls may nest, because the scans
  // below skip balanced parentheses.
  for (;;) {
    const auto comma = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Kind::Comma; });
    if (comma == tokens.end()) return success();
    const size_t comma_at = static_cast<size_t>(comma - tokens.begin());
    std::optional<size_t> open_at;
    int depth = 0;
    for (size_t i = comma_at; i-- > 0;) {
      if (tokens[i].kind == Kind::Close) ++depth;
      // The count drops only at an opening parenthesis, and the one met at depth zero encloses the
      // comma.
      if (tokens[i].kind == Kind::Open && depth-- == 0) {
        open_at = i;
        break;
      }
    }
    std::optional<size_t> op_at;
    for (size_t i = open_at.value_or(0); open_at && i-- > 0;) {
      if (tokens[i].kind == Kind::Op) {
        op_at = i;
        break;
      }
    }
    if (!op_at) {
      return error(
          "could not find operator for comma, could be operator with more than 2 args (not supported), missing "
          "operator, or paren mismatch");
    }
    std::optional<size_t> close_at;
    depth = 0;
    for (size_t i = comma_at + 1; i < tokens.size(); ++i) {
      if (tokens[i].kind == Kind::Open) ++depth;
      if (tokens[i].kind == Kind::Close && depth-- == 0) {
        close_at = i;
        break;
      }
    }
    // A copy, because the insertions below move the tokens and would leave a reference dangling.
    const Token op = tokens[*op_at];
    // Edit from the right so that the earlier positions stay valid.
    if (close_at) tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(*close_at), symbol(Kind::Close));
    // For "min ( 1 , 2 )" the closing parenthesis is doubled first, the comma then becomes ") min
    // (", another "(" goes in before 1, and the old name is erased, leaving "( ( 1 ) min ( 2 ) )".
    // With a third argument the moved operator is moved again, and assign_roles() then finds three
    // values for one operator.
    tokens[comma_at] = symbol(Kind::Close);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(comma_at) + 1, {op, symbol(Kind::Open)});
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(*open_at) + 1, symbol(Kind::Open));
    // Erased last: this is the leftmost position, and removing it earlier would shift all the
    // others.
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(*op_at));
  }
}

Status check_neighbours(const Token& l, const Token& r) {
  // There is no implied multiplication: "2(3)" and "(2)3" are refused here, and "(2)(3)" later by
  // the count in assign_roles().
  if ((is_node(l) && r.kind == Kind::Open) || (l.kind == Kind::Close && is_node(r))) {
    return error("wlog a number/variable cannot be on the right of a closing parenthesis" + pair_text(l, r));
  }
  if (is_node(l) && is_function(r)) {
    return error("a number/variable cannot be on the left of a unary operator" + pair_text(l, r));
  }
  // Signs do not fall under this rule, since "-" is not binary only; "2*-3" passes.
  if (is_binary_only(l) && is_binary_only(r)) {
    return errorf("a binary operator cannot be next to the binary operator, violated by '{}' left of '{}'", l.name,
                  r.name);
  }
  if (is_function(l) && is_binary_only(r)) {
    return errorf("a unary operator cannot be on the left of a binary one, violated by '{}' left of '{}'", l.name,
                  r.name);
  }
  if (l.kind == Kind::Op && r.kind == Kind::Close) {
    return errorf("an operator cannot be on the left of a closing paren, violated by '{}'", l.name);
  }
  // This also catches a one-argument function given two: "sin(1, 2)" has become "((1) sin (2))" by
  // now.
  if (l.kind == Kind::Close && is_function(r)) {
    return errorf("a unary operator cannot be on the right of a closing paren, violated by '{}'", r.name);
  }
  if (l.kind == Kind::Open && r.kind == Kind::Close) {
    return error("wlog an opening paren cannot be next to a closing paren" + pair_text(l, r));
  }
  return success();
}

Status check_tokens(const std::vector<Token>& tokens) {
  if (tokens.empty()) return error("cannot parse empty string");
  for (size_t i = 0; i + 1 < tokens.size(); ++i) QV_TRY_STATUS(check_neighbours(tokens[i], tokens[i + 1]));
  int open = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // A running balance that must not fall below zero, so ")(" is refused although its counts
    // match. The reported position counts tokens after the comma rewriting.
    open += tokens[i].kind == Kind::Open ? 1 : tokens[i].kind == Kind::Close ? -1 : 0;
    if (open < 0) return errorf("too many closing parentheses until position {}", i);
  }
  if (open != 0) return error("parentheses mismatch");
  if (tokens.back().kind == Kind::Op) return error("the last element cannot be an operator");
  return success();
}

// Decides which "+" and "-" are signs, and checks that the values are one more than the binary
// operators.
Status assign_roles(std::vector<Token>& tokens) {
  size_t binary_ops = 0;
  size_t nodes = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (is_node(t)) ++nodes;
    if (t.kind != Kind::Op || t.op->is_function()) continue;
    const Token* before = i == 0 ? nullptr : &tokens[i - 1];
    const bool after_operator = before != nullptr && before->kind == Kind::Op;
    if (t.op->is_binary_only()) {
      if (after_operator) {
        return errorf("a binary operator cannot be on the right of another operator, violated by '{}' right of '{}'",
                      t.name, before->name);
      }
      ++binary_ops;
      continue;
    }
    // At the start, after another operator or after "(" there is no left operand, so the token is
    // a sign. In "2--3" the first "-" is binary and the second a sign, which makes one operator
    // for two values.
    t.unary_role = before == nullptr || after_operator || before->kind == Kind::Open;
    if (!t.unary_role) ++binary_ops;
  }
  // Every binary operator joins two values into one, so a complete expression has exactly one
  // value more than operators. Signs and functions do not change the number of values and are not
  // counted.
  if (nodes != binary_ops + 1) {
    return errorf("we have {} ops and {} node. we always need one more node than op.", binary_ops, nodes);
  }
  return success();
}

Status check_no_variables(const std::vector<Token>& tokens) {
  std::set<std::string> names;
  for (const Token& t : tokens) {
    if (t.kind == Kind::Var) names.insert(t.name);
  }
  if (names.empty()) return success();
  // The set counts different names, so "x+x" reports one variable. The second number is fixed at 0
  // because no values are passed in.
  return errorf("expression contains {} vars which is different to the length {} of the passed slice", names.size(), 0);
}

// Operator-precedence evaluation with explicit stacks, so that deep nesting needs no recursion.
// Signs and functions apply to the operand that follows them, before any binary operator.
class StackEvaluator {
 public:
  Result<double> run(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
      switch (t.kind) {
        case Kind::Number:
          // A number completes an operand, so the signs and functions waiting directly before it
          // are applied at once. That makes "-2^2" equal (-2)^2 = 4.
          values_.push_back(t.value);
          apply_prefixes();
          break;
        case Kind::Open: pending_.push_back(Pending{nullptr, false}); break;
        case Kind::Close:
          // Reduces back to the matching "(", so a group is a single value before anything outside
          // can use it.
          QV_TRY_STATUS(reduce_while([](const Pending& p) { return p.op != nullptr; }));
          if (pending_.empty()) return malformed();
          pending_.pop_back();  // its "("
          // The group is now an operand as a whole, so a function or sign in front of its "("
          // applies to the result.
          apply_prefixes();
          break;
        case Kind::Op:
          if (t.op->is_function() || t.unary_role) {
            pending_.push_back(Pending{t.op, true});
          } else {
            const int priority = t.op->priority;
            // First finishes the waiting operators of equal or higher priority. Because equal ones
            // are included, chains group from the left: "2^3^2" is (2^3)^2 = 64. An open "(" stops
            // the reduction.
            QV_TRY_STATUS(reduce_while(
                [priority](const Pending& p) { return p.op != nullptr && !p.prefix && p.op->priority >= priority; }));
            pending_.push_back(Pending{t.op, false});
          }
          break;
        case Kind::Var:
        case Kind::Comma: return malformed();
      }
    }
    // Nothing follows that could bind tighter, so all waiting operators are applied; a "(" still
    // on the stack is reported as malformed.
    QV_TRY_STATUS(reduce_while([](const Pending&) { return true; }));
    if (values_.size() != 1) return malformed();
    return values_.back();
  }

 private:
  struct Pending {
    const MathOp* op;  // null for "("
    bool prefix;
  };

  static Error malformed() { return error("cannot evaluate the expression: an operator has no operand"); }

  void apply_prefixes() {
    // The innermost prefix is on top and goes first: "sin -1" negates 1 and then takes the sine.
    // The loop needs a value on the stack, and both callers have just completed one.
    while (!pending_.empty() && pending_.back().prefix) {
      values_.back() = pending_.back().op->unary(values_.back());
      pending_.pop_back();
    }
  }

  template <typename Condition>
  Status reduce_while(Condition condition) {
    while (!pending_.empty() && condition(pending_.back())) {
      const Pending top = pending_.back();
      // The earlier checks count values but do not prove that each operator has its own operands:
      // "(*2)(1)" has two values and one operator, yet only one value is present when "*" is
      // applied.
      if (top.op == nullptr || top.prefix || values_.size() < 2) return malformed();
      pending_.pop_back();
      // The right operand was pushed last and is taken first; the result then replaces the left
      // one, which keeps "7-5" from becoming 5-7.
      const double right = values_.back();
      values_.pop_back();
      values_.back() = top.op->binary(values_.back(), right);
    }
    return success();
  }

  std::vector<double> values_;
  std::vector<Pending> pending_;
};

}  // namespace

Result<double> eval_extended_math(std::string_view text) {
  QV_TRY_ASSIGN(std::vector<Token> tokens, tokenize(text));
  // Commas must go before the other steps. The checks have no rule for them, and in "min(1, -2)"
  // the "-" is taken as a sign only because the rewriting puts "(" in front of it.
  QV_TRY_STATUS(rewrite_commas(tokens));
  QV_TRY_STATUS(check_tokens(tokens));
  QV_TRY_STATUS(assign_roles(tokens));
  // Placed after the structural checks, so a malformed expression with variables is reported for
  // its structure first.
  QV_TRY_STATUS(check_no_variables(tokens));
  return StackEvaluator().run(tokens);
}

}  // namespace qv::expressions
