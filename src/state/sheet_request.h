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

// What a kind of sheet is, one row per kind: the intake registers its operation from here, the
// state keeps it by its pages, the controller opens it by its rule. A new kind is a row here
// and its view (sheets/gtk_sheet_host.cpp).
struct SheetKind {
  NativeSheetRequest::Kind kind;
  // The operation that asks for it, and that its reply carries.
  std::string_view operation;
  // A creator sheet carries a scope and a record and belongs to the settings and community
  // pages (its own availability rule); the others belong to home and open while `opensWith`,
  // a chrome action, is allowed.
  bool creator;
  std::string_view opensWith;
};
inline constexpr SheetKind kSheetKinds[] = {
    {NativeSheetRequest::Kind::newProject, "presentNewProject", false, "home.create"},
    {NativeSheetRequest::Kind::mainMenu, "presentMainMenu", false, "home.menu"},
    {NativeSheetRequest::Kind::creatorProfile, "presentCreatorProfile", true, ""},
    {NativeSheetRequest::Kind::creatorStats, "presentCreatorStats", true, ""},
};
const SheetKind& sheetKind(NativeSheetRequest::Kind kind);

// The operation that asks for a sheet of this kind, and that its reply carries.
std::string_view operationName(NativeSheetRequest::Kind kind);

// The main-menu actions, in menu order.
inline constexpr std::string_view kMainMenuActions[] = {"create", "import", "templates", "plugin"};

// The project title proposed when the page proposes none, in the interface language.
std::string defaultProjectTitle(std::string_view language);

}  // namespace trevolin
