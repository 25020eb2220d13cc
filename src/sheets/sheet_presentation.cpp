// The controller's side of the native sheets: whether a request may be presented, the one
// active sheet, and the single reply each request gets.
#include <algorithm>

#include "bridge/messages.h"
#include "bridge/native_controller.h"
#include "common/text.h"
#include "sheets/new_project.h"

namespace trevolin {

// A refused request gets its failure reply here; an accepted one is answered later, by cancelSheet
// or one of the finish methods, under the id stored in the active sheet.
void NativeController::presentSheet(NativeSheetRequest::Kind kind, const std::string& id,
                                    std::string title) {
  // The sheet needs the same state as the chrome action in opensWith, so a page modal or a closing
  // page refuses it too.
  if (activeSheet_.get() || !chrome_->allows(sheetKind(kind).opensWith)) {
    replyFailure(id, std::string(operationName(kind)), messages::kFinishDialogFirst);
    return;
  }
  if (text::isBlank(title)) title = defaultProjectTitle(preferences_->language);
  // The scope is copied from the current chrome state, and keepsSheet later compares it with the
  // scope of that moment.
  activeSheet_.set(
      NativeSheetRequest{id, chrome_->scopeID, kind, std::move(title), std::nullopt, std::nullopt});
}

void NativeController::presentCreatorSheet(NativeSheetRequest::Kind kind, const std::string& id,
                                           const std::string& scopeID,
                                           std::optional<NativeCreatorProfile> profile,
                                           std::optional<NativeCreatorStats> stats) {
  if (activeSheet_.get() || !chrome_->allowsCreatorSheet(scopeID)) {
    replyFailure(id, std::string(operationName(kind)), messages::kCreatorSheetUnavailable);
    return;
  }
  bool isProfile = kind == NativeSheetRequest::Kind::creatorProfile;
  // Only the record that fits the kind is kept; the other argument is dropped.
  activeSheet_.set(NativeSheetRequest{id, scopeID, kind, "",
                                      isProfile ? std::move(profile) : std::nullopt,
                                      isProfile ? std::nullopt : std::move(stats)});
}

// The id is taken by value, so it outlives the reset below even if it was copied from the active
// sheet. A late or repeated cancel matches no sheet and sends nothing.
void NativeController::cancelSheet(std::string id) {
  const auto& sheet = activeSheet_.get();
  if (!sheet || sheet->id != id) return;
  std::string operation(operationName(sheet->kind));
  // The sheet is cleared before the reply, so a second completion for this id no longer matches
  // and the request is answered once.
  activeSheet_.set(std::nullopt);
  replySuccess(id, operation, Json{{"cancelled", true}});
}

namespace {

// Whether a completion for `id` may end the active sheet of `kind` under the current chrome.
bool mayFinish(const std::optional<NativeSheetRequest>& sheet, const NativeChromeState& chrome,
               const std::string& id, NativeSheetRequest::Kind kind) {
  return sheet && sheet->id == id && sheet->kind == kind && chrome.keepsSheet(*sheet);
}

}  // namespace

void NativeController::finishNewProject(const NativeNewProjectSettings& settings, std::string id) {
  // Invalid settings or a mismatched sheet return without a reply and leave the sheet active, so
  // the request can still be finished or cancelled.
  if (!settings.isValid() ||
      !mayFinish(activeSheet_.get(), chrome_.get(), id, NativeSheetRequest::Kind::newProject)) {
    return;
  }
  activeSheet_.set(std::nullopt);
  replySuccess(id, "presentNewProject", Json{{"data", settings.toJson()}});
}

void NativeController::finishMainMenu(std::string_view action, std::string id) {
  bool known = std::find(std::begin(kMainMenuActions), std::end(kMainMenuActions), action) !=
               std::end(kMainMenuActions);
  if (!known ||
      !mayFinish(activeSheet_.get(), chrome_.get(), id, NativeSheetRequest::Kind::mainMenu)) {
    return;
  }
  activeSheet_.set(std::nullopt);
  replySuccess(id, "presentMainMenu", Json{{"data", {{"action", action}}}});
}

void NativeController::finishCreatorProfile(const NativeCreatorProfile& profile, std::string id) {
  if (!profile.isValid() ||
      !mayFinish(activeSheet_.get(), chrome_.get(), id, NativeSheetRequest::Kind::creatorProfile)) {
    return;
  }
  activeSheet_.set(std::nullopt);
  replySuccess(id, "presentCreatorProfile", Json{{"data", profile.toJson()}});
}

}  // namespace trevolin
