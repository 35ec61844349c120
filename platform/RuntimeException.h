#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Root of the framework's exception family. Every exception carries its message and the stack
// (one text per frame) captured where it was made.
class RuntimeException : public std::exception {
 public:
  RuntimeException();
  explicit RuntimeException(std::string message);
  ~RuntimeException() override = default;

  const std::string& Message() const { return message_; }
  void Message(std::string message) { message_ = std::move(message); }

  // Nil when no stack was captured.
  const std::optional<std::vector<std::string>>& Stack() const { return stack_; }
  void Stack(std::optional<std::vector<std::string>> stack) { stack_ = std::move(stack); }

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::optional<std::vector<std::string>> stack_;
};

// Use of an object that is not there.
class NilObjectException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
};

// Text that is not JSON, or a member read on something that has no members.
class JSONException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
};

// Raised by the kit's wrappers around desktop services.
class NSExceptionQVX : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
};

// A type-tested cast that failed.
class IllegalCastException : public RuntimeException {
 public:
  using RuntimeException::RuntimeException;
};

// Throws NilObjectException when p is empty; returns p otherwise.
template <typename P>
P&& NotNil(P&& p, const char* what = "object") {
  if (!p) throw NilObjectException(std::string("nil ") + what);
  return std::forward<P>(p);
}
