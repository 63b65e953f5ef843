#pragma once
// Errors are values: a kind that callers test and a message "kind: text" that
// routes answer with. Wrapping adds context in front and keeps the kind.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarro::base {

// A kind is a stable text such as "invalid command"; compare kinds, not messages.
struct Kind {
  std::string_view text;
  friend bool operator==(Kind a, Kind b) { return a.text == b.text; }
};

class Error {
 public:
  Error() = default;
  // Makes "kind: detail" (or just "kind" when detail is empty).
  static Error make(Kind kind, std::string_view detail = {});
  // An error whose message is exactly the given text (no kind prefix added).
  static Error plain(Kind kind, std::string message);

  Kind kind() const { return Kind{kind_}; }
  const std::string& message() const { return message_; }
  const char* what() const { return message_.c_str(); }
  bool is(Kind k) const { return kind_ == k.text; }

  // "%w" wrapping: "<context>: <message>" (or the format given, with the
  // message substituted by the caller); the kind stays testable.
  Error wrap(std::string_view context) const;
  Error withMessage(std::string message) const;

 private:
  std::string kind_;
  std::string message_;
};

inline bool is(const Error& e, Kind k) { return e.is(k); }

// Kinds shared across packages: a package refuses with these (adding its own
// text as the detail) rather than defining a kind of the same name, so one
// mapping of kinds to replies serves every feature.
inline constexpr Kind ErrIO{"io"};
inline constexpr Kind ErrParse{"parse"};
// Refused input; the detail says what is wrong.
inline constexpr Kind ErrInvalid{"invalid"};
// An id or name that nothing has.
inline constexpr Kind ErrNotFound{"not found"};
// Input over its limit.
inline constexpr Kind ErrTooLarge{"too large"};
// The request clashes with the current state (busy, already there, in use).
inline constexpr Kind ErrConflict{"conflict"};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error err) : v_(std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation that yields nothing: empty optional means success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error err) : err_(std::move(err)) {}
  static Status Ok() { return {}; }
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

}  // namespace quarro::base
