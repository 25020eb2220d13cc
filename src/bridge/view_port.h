#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/main_queue.h"
#include "common/observable.h"
#include "state/chrome_state.h"
#include "state/preferences.h"
#include "state/sheet_request.h"

namespace trevolin {

// What the views draw, as the controller last published it. Valid while it is handed over
// (during a notification) or until the next publish.
struct ViewState {
  const NativeChromeState& chrome;
  const NativePreferences& preferences;
  const std::optional<NativeSheetRequest>& activeSheet;
};

// The views' one way to the rest of the app: the state they draw, handed over once per publish,
// and what they may ask for. Views hold it weakly; calls are made on the main thread.
class ViewPort {
 public:
  virtual ~ViewPort() = default;

  virtual ViewState viewState() const = 0;
  // `draw` runs with the state after every publish: once for the changes one message or one
  // answer makes together (a chrome state that also ends the open sheet is one publish).
  [[nodiscard]] virtual Subscription watchViews(std::function<void(const ViewState&)> draw) = 0;

  // Events for the page.
  virtual void sendChromeAction(const std::string& action) = 0;
  virtual void sendContentAction(const std::string& buttonID, const std::string& scopeID) = 0;
  virtual void sendCommunitySearch(const std::string& text, const std::string& scopeID) = 0;

  // The open sheet's end: cancelled, or with what the user chose in it, which its kind's row
  // checks. Ids are copies: views pass the active sheet's own id, which ending the sheet
  // destroys.
  virtual void cancelSheet(std::string id) = 0;
  virtual void finishSheet(const NativeSheetResult& result, std::string id) = 0;

  // A file the user picked to import while the chrome showed `scopeID`.
  virtual void importDocument(std::string path, std::string scopeID) = 0;

  // Runs `script` in the page, if one is shown (false, and nothing runs, when none is);
  // `done` hears whether it returned true.
  virtual bool runInPage(const std::string& script, std::function<void(bool)> done) = 0;

  // Runs `task` a turn later on the main thread, if the port still exists then.
  virtual void later(std::function<void(ViewPort&)> task) = 0;
  // The same, if `view` also still exists then: `task(View&)`.
  template <typename View, typename Task>
  void later(std::weak_ptr<View> view, Task task) {
    later([view = std::move(view), task = std::move(task)](ViewPort&) {
      if (auto held = view.lock()) task(*held);
    });
  }
  // The main queue itself, for what must happen whatever else is gone (destroying a window
  // GTK keeps).
  virtual MainQueue& mainQueue() const = 0;
};

}  // namespace trevolin
