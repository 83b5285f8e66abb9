#pragma once
// Every operation returns its value or a human-readable error text. The few failures a caller acts
// on carry a kind beside the text, so that rewording a message changes no behaviour.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qv {

// The cases of failure that callers tell apart; every other failure is General.
enum class ErrorKind {
  General,
  FileChangedOnDisk,  // a file read in place was rewritten, truncated or replaced since its open
  SourceLentOut,      // an open file's text source is lent to a run, or the file was closed
  Stopped,            // a visitor asked a read to end early; nothing failed
  Escaped,            // a failure escaped the code doing the work and ended it there
};

// The error side of a Result: the text shown to the user unchanged, and its kind.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::General;
};

inline Error error(std::string text) { return Error{std::move(text)}; }
inline Error error(ErrorKind kind, std::string text) { return Error{std::move(text), kind}; }

template <typename... Args>
Error errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(state_).text; }
  std::string&& error() && { return std::move(std::get<1>(state_).text); }
  Error take_error() && { return std::get<1>(std::move(state_)); }
  ErrorKind error_kind() const { return std::get<1>(state_).kind; }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& { return failure_->text; }
  std::string&& error() && { return std::move(failure_->text); }
  Error take_error() && { return std::move(*failure_); }
  ErrorKind error_kind() const { return failure_->kind; }

 private:
  std::optional<Error> failure_;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace qv

// Propagates the error of an expression yielding a Result from the current function.
#define QV_TRY_STATUS(expr)                                                  \
  do {                                                                       \
    auto qv_try_result_ = (expr);                                            \
    if (!qv_try_result_.ok()) return std::move(qv_try_result_).take_error(); \
  } while (false)

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)
// Binds the value of a Result expression to `decl`, or returns its error.
#define QV_TRY_ASSIGN(decl, expr) QV_TRY_ASSIGN_IMPL(QV_CONCAT(qv_try_, __LINE__), decl, expr)
#define QV_TRY_ASSIGN_IMPL(tmp, decl, expr)          \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
