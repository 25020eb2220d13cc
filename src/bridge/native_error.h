#pragma once

#include <string>
#include <utility>
#include <variant>

namespace trevolin {

// A failure that reaches the page as the "error" of a failure reply.
struct NativeError {
  // Network-level failures of the kinds a page may retry (time-out, host not found, cannot
  // connect, connection lost, DNS failure, no network).
  enum class Kind { native, network };

  std::string message;
  Kind kind = Kind::native;

  static NativeError network(std::string message) { return {std::move(message), Kind::network}; }
  const std::string& description() const { return message; }
};

// The value of an operation, or the error it raised.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT: implicit by design
  Result(NativeError error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const NativeError& error() const { return std::get<NativeError>(state_); }

 private:
  std::variant<T, NativeError> state_;
};

}  // namespace trevolin
