#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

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

// The value of an operation, or the error it raised; Result<> when there is no value. An error
// converts implicitly, so a failing path reads `return NativeError{"…"};`.
template <typename T = void>
class Result : public tl::expected<T, NativeError> {
  using Base = tl::expected<T, NativeError>;

 public:
  using Base::Base;
  Result(NativeError error) : Base(tl::unexpect, std::move(error)) {}  // NOLINT: implicit by design
  Result(const Base& other) : Base(other) {}                           // NOLINT
  Result(Base&& other) : Base(std::move(other)) {}                     // NOLINT
};

}  // namespace trevolin
