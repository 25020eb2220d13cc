/*
 * Ties each kind of sheet to one row of a constant table, so code that handles a sheet can follow
 * the row instead of branching on the kind. The row's decoder turns a JSON body into a request,
 * filling only the fields its kind uses. Once the user has chosen, the row's reply function picks
 * its own type out of the result variant, checks the value and builds the JSON. An empty optional
 * stands for a refusal.
 */
#include "state/sheet_request.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"
#include "state/localized.h"

namespace trevolin {
namespace {

// What the page is told, byte for byte, of a request it cannot have: by the sheets of the home
// page, and by the creator sheets.
constexpr std::string_view kInvalidSheet = "Invalid sheet request";
constexpr std::string_view kFinishDialogFirst = "Finish the current dialog first";
constexpr std::string_view kInvalidCreatorSheet = "Invalid creator sheet request";
constexpr std::string_view kCreatorSheetUnavailable = "Creator sheet is no longer available";

constexpr std::string_view kHomePage[] = {"home"};
constexpr std::string_view kCreatorPages[] = {"settings", "community"};

bool decodeNewProject(const Json& body, NativeSheetRequest& request) {
  // The key check runs first, so the lookup on a const Json never meets a missing key.
  if (!json::hasExactKeys(body, {"id", "operation", "title"}) || !body["title"].is_string()) {
    return false;
  }
  request.title = body["title"].get<std::string>();
  // Counted untrimmed: 100 units pass and 101 fail, and a surrogate pair counts as two. An empty
  // title passes too.
  return text::utf16Length(request.title) <= NativeNewProjectSettings::kMaxTitleUnits;
}

bool decodeMainMenu(const Json& body, NativeSheetRequest&) {
  return json::hasExactKeys(body, {"id", "operation"});
}

// A creator sheet's request names the scope it is for and holds its record under `key`.
bool decodeCreatorScope(const Json& body, NativeSheetRequest& request, std::string_view key) {
  if (!json::hasExactKeys(body, {"id", "operation", "scopeID", key}) ||
      !body["scopeID"].is_string()) {
    return false;
  }
  request.scopeID = body["scopeID"].get<std::string>();
  return true;
}

bool decodeCreatorProfileRequest(const Json& body, NativeSheetRequest& request) {
  if (!decodeCreatorScope(body, request, "profile")) return false;
  // The scope is already stored when a bad record is refused, so the request is usable only if
  // this returns true.
  request.profile = decodeCreatorProfile(body["profile"]);
  return request.profile.has_value();
}

bool decodeCreatorStatsRequest(const Json& body, NativeSheetRequest& request) {
  if (!decodeCreatorScope(body, request, "stats")) return false;
  request.stats = decodeCreatorStats(body["stats"]);
  return request.stats.has_value();
}

std::optional<Json> newProjectReply(const NativeSheetResult& result) {
  const auto* settings = std::get_if<NativeNewProjectSettings>(&result);
  // get_if gives null when the variant holds another kind's record, so a mismatch becomes no reply
  // rather than an exception.
  if (!settings || !settings->isValid()) return std::nullopt;
  return settings->toJson();
}

std::optional<Json> mainMenuReply(const NativeSheetResult& result) {
  const auto* choice = std::get_if<NativeMainMenuChoice>(&result);
  if (!choice || std::find(std::begin(kMainMenuActions), std::end(kMainMenuActions),
                           choice->action) == std::end(kMainMenuActions)) {
    return std::nullopt;
  }
  return Json{{"action", choice->action}};
}

std::optional<Json> creatorProfileReply(const NativeSheetResult& result) {
  const auto* profile = std::get_if<NativeCreatorProfile>(&result);
  if (!profile || !profile->isValid()) return std::nullopt;
  return profile->toJson();
}

using Kind = NativeSheetRequest::Kind;
// Rows are initialised by position, so their values must follow the field order of SheetKind. The
// statistics row has a null reply, which has to be tested before it is called.
constexpr SheetKind kSheetKinds[] = {
    {Kind::newProject, "presentNewProject", kHomePage, "home.create", decodeNewProject,
     newProjectReply, kInvalidSheet, kFinishDialogFirst},
    {Kind::mainMenu, "presentMainMenu", kHomePage, "home.menu", decodeMainMenu, mainMenuReply,
     kInvalidSheet, kFinishDialogFirst},
    {Kind::creatorProfile, "presentCreatorProfile", kCreatorPages, "", decodeCreatorProfileRequest,
     creatorProfileReply, kInvalidCreatorSheet, kCreatorSheetUnavailable},
    {Kind::creatorStats, "presentCreatorStats", kCreatorPages, "", decodeCreatorStatsRequest,
     nullptr, kInvalidCreatorSheet, kCreatorSheetUnavailable},
};

}  // namespace

std::span<const SheetKind> sheetKinds() {
  return kSheetKinds;
}

const SheetKind& sheetKind(NativeSheetRequest::Kind kind) {
  for (const auto& row : kSheetKinds) {
    if (row.kind == kind) return row;
  }
  return kSheetKinds[0];  // every kind has its row (checked by the tests)
}

std::string_view operationName(NativeSheetRequest::Kind kind) {
  return sheetKind(kind).operation;
}

std::string defaultProjectTitle(std::string_view language) {
  // The Russian text is also the lookup key: changed here alone, it would no longer match its
  // catalogue entries, and English and Ukrainian would show Russian.
  return std::string(localized("Моя анимация", language));
}

}  // namespace trevolin
