#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/web_page.h"
#include "common/main_queue.h"
#include "state/key_value_store.h"

namespace trevolin::bench {

// A store that keeps nothing, so a run leaves nothing behind.
class NullStore final : public KeyValueStore {
 public:
  std::optional<Json> value(std::string_view) const override { return std::nullopt; }
  bool setValue(std::string_view, Json) override { return true; }
  bool removeValue(std::string_view) override { return true; }
};

// Counts the replies the page would receive and keeps the first failure.
class CountingPage final : public WebPage {
 public:
  void loadIndex() override {}
  void evaluateScript(const std::string& script) override {
    ++replies;
    if (failed.empty() && script.find("\"ok\":false") != std::string::npos) {
      failed = script.substr(0, 300);
    }
  }
  void runFlush(const std::string&, std::function<void()>) override {}
  void applyInterfaceStyle(InterfaceStyle) override {}

  int replies = 0;
  std::string failed;
};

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
