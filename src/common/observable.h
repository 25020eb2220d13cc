#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace trevolin {

// Ends a subscription when it goes away (or on reset()).
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (end_) std::exchange(end_, nullptr)();
  }

 private:
  std::function<void()> end_;
};

// A value that tells its subscribers about every assignment. Assigned and observed on the
// main thread only.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;

  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Every assignment notifies, also one of an equal value.
  void set(T value) {
    value_ = std::move(value);
    // Work on a snapshot, so that listeners may subscribe or unsubscribe while notified.
    auto snapshot = *listeners_;
    for (auto& [id, listener] : snapshot) {
      if (listeners_->count(id)) listener(value_);
    }
  }

  [[nodiscard]] Subscription subscribe(Listener listener) {
    uint64_t id = nextId_++;
    listeners_->emplace(id, std::move(listener));
    return Subscription([weak = std::weak_ptr(listeners_), id] {
      if (auto listeners = weak.lock()) listeners->erase(id);
    });
  }

 private:
  T value_;
  std::shared_ptr<std::map<uint64_t, Listener>> listeners_ =
      std::make_shared<std::map<uint64_t, Listener>>();
  uint64_t nextId_ = 0;
};

}  // namespace trevolin
