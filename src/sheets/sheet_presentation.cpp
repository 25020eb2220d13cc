// The controller's side of the native sheets: whether a request may be presented, the one
// active sheet, and the single reply each request gets. What differs between the kinds is in
// their rows (state/sheet_request.cpp).
#include "bridge/native_controller.h"
#include "common/text.h"

namespace trevolin {

void NativeController::presentSheet(NativeSheetRequest request) {
  const SheetKind& row = sheetKind(request.kind);
  bool opensWithAction = !row.opensWith.empty();
  bool available = opensWithAction ? chrome_->allows(row.opensWith)
                                   : chrome_->allowsCreatorSheet(request.scopeID);
  if (activeSheet_.get() || !available) {
    replyFailure(request.id, std::string(row.operation), std::string(row.unavailable));
    return;
  }
  if (opensWithAction) {
    request.scopeID = chrome_->scopeID;
    if (text::isBlank(request.title)) request.title = defaultProjectTitle(preferences_->language);
  }
  activeSheet_.set(std::move(request));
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

void NativeController::finishSheet(const NativeSheetResult& result, std::string id) {
  const auto& sheet = activeSheet_.get();
  if (!sheet || sheet->id != id || !chrome_->keepsSheet(*sheet)) return;
  const SheetKind& row = sheetKind(sheet->kind);
  std::optional<Json> data = row.reply ? row.reply(result) : std::nullopt;
  if (!data) return;
  activeSheet_.set(std::nullopt);
  replySuccess(id, std::string(row.operation), Json{{"data", std::move(*data)}});
}

}  // namespace trevolin
