#pragma once

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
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

// The smallest of a few runs' figures.
inline double smallest(const std::vector<double>& samples) {
  return *std::min_element(samples.begin(), samples.end());
}

// The machine's cores, and those this process may run on (fewer under taskset).
inline void printCores() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  int allowed = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : -1;
  std::printf("cores: %ld online, %d for this run\n", sysconf(_SC_NPROCESSORS_ONLN), allowed);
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
