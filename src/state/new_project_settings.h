#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json.h"

namespace trevolin {

// The result of the new-project sheet.
struct NativeNewProjectSettings {
  // What a project may be: the title in UTF-16 code units once trimmed, each side in pixels,
  // the duration in seconds, and one of the frame rates 24, 30 and 60.
  static constexpr std::size_t kMaxTitleUnits = 100;
  static constexpr int64_t kMinSide = 16;
  static constexpr int64_t kMaxSide = 4096;
  static constexpr double kMinDuration = 0.1;
  static constexpr double kMaxDuration = 60;

  std::string title;
  int64_t width = 0;
  int64_t height = 0;
  double duration = 0;
  int64_t fps = 0;
  bool transparent = false;

  bool isValid() const;
  Json toJson() const;
  bool operator==(const NativeNewProjectSettings&) const = default;
};

}  // namespace trevolin
