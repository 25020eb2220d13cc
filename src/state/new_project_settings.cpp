/*
 * Checks a new project's settings against their limits and turns them into JSON.
 */
#include "state/new_project_settings.h"

#include <cmath>

#include "common/text.h"

namespace trevolin {

bool NativeNewProjectSettings::isValid() const {
  std::string_view t = text::trimmed(title);
  // Both ends of each range pass: a side of 16 or 4096 does, 15 or 4097 doesn't. A title of spaces
  // trims to empty and fails.
  return !t.empty() && text::utf16Length(t) <= kMaxTitleUnits && width >= kMinSide &&
         width <= kMaxSide && height >= kMinSide && height <= kMaxSide && std::isfinite(duration) &&
         duration >= kMinDuration && duration <= kMaxDuration &&
         (fps == 24 || fps == 30 || fps == 60);
}

Json NativeNewProjectSettings::toJson() const {
  return {{"title", title},       {"width", width}, {"height", height},
          {"duration", duration}, {"fps", fps},     {"transparent", transparent}};
}

}  // namespace trevolin
