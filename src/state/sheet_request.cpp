#include "state/sheet_request.h"

#include "state/localized.h"

namespace trevolin {

std::string_view operationName(NativeSheetRequest::Kind kind) {
  switch (kind) {
    case NativeSheetRequest::Kind::newProject:
      return "presentNewProject";
    case NativeSheetRequest::Kind::mainMenu:
      return "presentMainMenu";
    case NativeSheetRequest::Kind::creatorProfile:
      return "presentCreatorProfile";
    case NativeSheetRequest::Kind::creatorStats:
      return "presentCreatorStats";
  }
  return "";
}

std::string defaultProjectTitle(std::string_view language) {
  return std::string(localized("Моя анимация", language));
}

}  // namespace trevolin
