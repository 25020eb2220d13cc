#include "state/sheet_request.h"

#include "state/localized.h"

namespace trevolin {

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
  return std::string(localized("Моя анимация", language));
}

}  // namespace trevolin
