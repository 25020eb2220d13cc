// Events the native side raises in the page on its own account. Each sender checks the
// published state first, so a tap on a control the page has meanwhile disabled, or one made
// while a native sheet covers the screen, never reaches the page.
#include "bridge/native_controller.h"
#include "common/text.h"

namespace trevolin {
namespace {
constexpr std::size_t kMaxSearchUnits = 200;
}

void NativeController::sendChromeAction(const std::string& action) {
  if (!services_.main.isMainThread()) {
    onMain([action](NativeController& self) { self.sendChromeAction(action); });
    return;
  }
  if (activeSheet() || !chrome_->allows(action)) return;
  emit(events::kChromeAction,
       Json{{"version", 1}, {"scopeID", chrome_->scopeID}, {"action", action}});
}

void NativeController::sendContentAction(const std::string& buttonID, const std::string& scopeID) {
  if (activeSheet() || scopeID != chrome_->scopeID || !chrome_->allowsContentButton(buttonID)) {
    return;
  }
  emit(events::kContentAction, Json{{"version", 1}, {"scopeID", scopeID}, {"id", buttonID}});
}

void NativeController::sendCommunitySearch(const std::string& value, const std::string& scopeID) {
  if (activeSheet() || scopeID != chrome_->scopeID || !chrome_->allowsCommunitySearch() ||
      text::utf16Length(value) > kMaxSearchUnits) {
    return;
  }
  emit(events::kCommunitySearch, Json{{"version", 1}, {"scopeID", scopeID}, {"value", value}});
}

void NativeController::sendNativeActive() {
  if (ready()) emit(events::kNativeActive, Json::object());
}

}  // namespace trevolin
