#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/creator_profile.h"
#include "state/creator_stats.h"

namespace trevolin {

// The one native sheet the page asked for and that is on screen.
struct NativeSheetRequest {
  enum class Kind { newProject, mainMenu, creatorProfile, creatorStats };

  std::string id;
  std::string scopeID;
  Kind kind = Kind::newProject;
  std::string title;
  std::optional<NativeCreatorProfile> profile;
  std::optional<NativeCreatorStats> stats;

  bool operator==(const NativeSheetRequest&) const = default;
};

// The operation that asks for a sheet of this kind, and that its reply carries.
std::string_view operationName(NativeSheetRequest::Kind kind);

// The main-menu actions, in menu order.
inline constexpr std::string_view kMainMenuActions[] = {"create", "import", "templates", "plugin"};

// The project title proposed when the page proposes none, in the interface language.
std::string defaultProjectTitle(std::string_view language);

}  // namespace trevolin
