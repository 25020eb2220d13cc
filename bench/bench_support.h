#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/web_page.h"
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

}  // namespace trevolin::bench
