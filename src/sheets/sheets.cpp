/*
 * Keeps at most one native sheet open and sends a single reply when a request is refused,
 * cancelled or finished. The intakes added by install decode the page's message and hand present
 * to inIntakeOrder; present then checks the chrome state and fills state.open. cancelSheet and
 * finishSheet do nothing for an id other than the open sheet's, and empty state.open before they
 * reply.
 */
#include "sheets/sheets.h"

#include "common/text.h"

namespace trevolin::sheets {

void Sheets::present(NativeController& controller, NativeSheetRequest request) {
  const SheetKind& row = sheetKind(request.kind);
  const NativeChromeState& chrome = controller.chrome();
  bool opensWithAction = !row.opensWith.empty();
  bool available =
      opensWithAction ? chrome.allows(row.opensWith) : chrome.allowsCreatorSheet(request.scopeID);
  if (state.open.get() || !available) {
    controller.replyFailure(request.id, std::string(row.operation), std::string(row.unavailable));
    return;
  }
  if (opensWithAction) {
    // A kind opened by an action takes the chrome's current scope, whatever the request carried;
    // keepsSheet later compares this value with the scope of that moment.
    request.scopeID = chrome.scopeID;
    if (text::isBlank(request.title)) {
      request.title = defaultProjectTitle(controller.preferences().language);
    }
  }
  state.open.set(std::move(request));
}

void Sheets::cancelSheet(NativeController& controller, std::string id) {
  const auto& sheet = state.open.get();
  if (!sheet || sheet->id != id) return;
  // Taken before the set below, because sheet refers into state.open and its value is gone once
  // that is emptied.
  std::string operation(operationName(sheet->kind));
  state.open.set(std::nullopt);
  controller.replySuccess(id, operation, Json{{"cancelled", true}});
}

void Sheets::finishSheet(NativeController& controller, const NativeSheetResult& result,
                         std::string id) {
  const auto& sheet = state.open.get();
  if (!sheet || sheet->id != id || !controller.chrome().keepsSheet(*sheet)) return;
  const SheetKind& row = sheetKind(sheet->kind);
  std::optional<Json> data = row.reply ? row.reply(result) : std::nullopt;
  if (!data) return;
  state.open.set(std::nullopt);
  controller.replySuccess(id, std::string(row.operation), Json{{"data", std::move(*data)}});
}

std::shared_ptr<Sheets> install(NativeController& controller) {
  auto sheets = std::make_shared<Sheets>();
  // Each kind of sheet: its row reads the request, which then opens in the order of the page's
  // messages.
  for (const auto& row : sheetKinds()) {
    // The handler holds the row's address, so the table must outlive it.
    controller.addIntake(
        row.operation, [sheets, row = &row](NativeController& self, const Json& body) {
          auto id = usableRequestId(body);
          // Without a usable id there is nothing to address a failure to, so the message ends
          // unanswered.
          if (!id) return true;
          NativeSheetRequest request;
          request.id = *id;
          request.kind = row->kind;
          if (!row->decode(body, request)) {
            self.replyFailure(*id, std::string(row->operation), std::string(row->invalid));
            return true;
          }
          self.inIntakeOrder([sheets, request = std::move(request)](NativeController& c) {
            sheets->present(c, request);
          });
          return true;
        });
  }
  controller.registerSheets(sheets);
  return sheets;
}

}  // namespace trevolin::sheets
