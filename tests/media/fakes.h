/*
 * A save dialog double: present() records the suggested name and parks the callback, and the test
 * later resolves it through answer() or drops it uncalled through dismiss().
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/files.h"

namespace trevolin::media::fakes {

// A save dialog the test answers in place of the user.
class ScriptedSaveDialog final : public SaveDialog {
 public:
  bool hasWindow() const override { return window; }
  void present(const std::string& name,
               std::function<void(std::optional<std::string>)> done) override {
    suggested.push_back(name);
    pending = std::move(done);
  }
  void dismiss() override {
    pending = nullptr;
    ++dismissed;
  }
  void answer(std::optional<std::string> destination) {
    // Moved out and cleared before the call, so a callback that presents again parks a new one
    // that is not wiped afterwards.
    auto done = std::move(pending);
    pending = nullptr;
    done(std::move(destination));
  }
  bool window = true;
  int dismissed = 0;
  std::vector<std::string> suggested;
  std::function<void(std::optional<std::string>)> pending;
};

}  // namespace trevolin::media::fakes
