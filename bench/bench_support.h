#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_queue.h"

namespace trevolin::bench {

// The median of a run's samples.
inline double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Whether a reply script the page received says the request failed.
inline bool isFailure(const std::string& script) {
  return script.find("\"ok\":false") != std::string::npos;
}

// A main queue whose thread sleeps until work arrives, as a real main loop does (no spinning).
class SleepingMain {
 public:
  SleepingMain() {
    queue.setWake([this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      signal_.notify_one();
    });
  }
  SleepingMain(const SleepingMain&) = delete;
  SleepingMain& operator=(const SleepingMain&) = delete;

  // Runs what arrives until `done`.
  void runUntil(const std::function<bool()>& done) {
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, [this] { return woken_; });
        woken_ = false;
      }
      queue.runPending();
    }
  }

  MainQueue queue;

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool woken_ = false;
};

}  // namespace trevolin::bench
