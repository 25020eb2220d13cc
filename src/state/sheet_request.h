#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "state/creator_profile.h"
#include "state/creator_stats.h"
#include "state/new_project_settings.h"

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

// What the user chose in the main menu.
struct NativeMainMenuChoice {
  std::string action;
  bool operator==(const NativeMainMenuChoice&) const = default;
};

// What a sheet's view ends it with: the record of its kind.
using NativeSheetResult =
    std::variant<NativeNewProjectSettings, NativeMainMenuChoice, NativeCreatorProfile>;

// What a kind of sheet is, one row per kind (sheet_request.cpp): the intake registers its
// operation and reads its requests by it, the controller opens and ends it by it, the state
// keeps it by its pages. A new kind is a row there, its record and its view.
struct SheetKind {
  NativeSheetRequest::Kind kind;
  // The operation that asks for it, and that its reply carries.
  std::string_view operation;
  // The pages of the home screen it belongs to: a chrome state on another page ends it.
  std::span<const std::string_view> pages;
  // The chrome action it opens with, on the scope the chrome shows, taking a blank title as the
  // default project title. None: the request names its scope, and the sheet opens while the
  // chrome shows that scope on one of its pages (`allowsCreatorSheet`).
  std::string_view opensWith;
  // Reads the request's own fields into `request` (its id and kind are set); false when they are
  // not exactly this kind's.
  bool (*decode)(const Json& body, NativeSheetRequest& request);
  // The reply's "data" for what the user chose, or none when it is not this kind's result or
  // not a valid one (the sheet stays open). No check: the sheet ends only by cancellation.
  std::optional<Json> (*reply)(const NativeSheetResult& result);
  // What the page is told when `decode` refuses the request, and when it cannot open now.
  std::string_view invalid;
  std::string_view unavailable;
};
std::span<const SheetKind> sheetKinds();
const SheetKind& sheetKind(NativeSheetRequest::Kind kind);

// The operation that asks for a sheet of this kind, and that its reply carries.
std::string_view operationName(NativeSheetRequest::Kind kind);

// The main-menu actions, in menu order.
inline constexpr std::string_view kMainMenuActions[] = {"create", "import", "templates", "plugin"};

// The project title proposed when the page proposes none, in the interface language.
std::string defaultProjectTitle(std::string_view language);

}  // namespace trevolin
