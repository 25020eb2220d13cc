#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace trevolin {

// Lets `burst` things through at once and one more each `interval` after that: a page may do
// a few in a row, never a flood. Not thread-safe; its owner keeps it on one thread.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(std::size_t burst, std::chrono::milliseconds interval)
      : burst_(burst), interval_(interval) {}

  // Whether one more may go at `now`.
  bool allows(Clock::time_point now) const {
    if (burst_ == 0) return false;
    if (!due_ || *due_ <= now) return true;
    return *due_ - now <= interval_ * static_cast<long>(burst_ - 1);
  }
  // Counts one that went at `now`.
  void take(Clock::time_point now) {
    Clock::time_point from = due_ && *due_ > now ? *due_ : now;
    due_ = from + interval_;
  }

 private:
  std::size_t burst_;
  std::chrono::milliseconds interval_;
  // When the limit is back to where it was before the first one went (none: untouched).
  std::optional<Clock::time_point> due_;
};

}  // namespace trevolin
