#pragma once

#include <chrono>
#include <functional>

namespace trevolin::testing {

// Iterates the default GLib main context until `done` holds or `limit` passes; returns done().
bool runMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace trevolin::testing
