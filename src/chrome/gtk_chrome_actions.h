#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/chrome_state.h"

namespace trevolin::chrome {

// The chrome's actions, as the group "chrome": one per row of kChromeActions that has a control
// of its own, enabled exactly while the chrome state allows it, and the chrome's own actions.
// Buttons, menus, shortcuts and tests all activate these, so a control and its key can never
// disagree.
class ChromeActions {
 public:
  // The stateful action of the publication filter: its state is the current tab and its
  // parameter the tab picked.
  static constexpr char kFilter[] = "community-filter";
  // Moves the keyboard into the community search field.
  static constexpr char kFindInCommunity[] = "community-find";
  // Move the keyboard to the next or the previous region of the window (F6, Shift+F6).
  static constexpr char kNextRegion[] = "region-next";
  static constexpr char kPreviousRegion[] = "region-previous";

  // What an activation does: a callback for each kind of chrome action (`Activation`), handed
  // the action's row, and one for each of the chrome's own actions.
  struct Receivers {
    std::function<void(const ChromeAction&)> send;
    std::function<void(const ChromeAction&)> switchTab;
    std::function<void(const ChromeAction&)> import;
    std::function<void(std::string_view tab)> filter;
    std::function<void()> findInCommunity;
    std::function<void(bool next)> focusRegion;
  };
  explicit ChromeActions(Receivers receivers);
  ~ChromeActions();
  ChromeActions(const ChromeActions&) = delete;
  ChromeActions& operator=(const ChromeActions&) = delete;

  GActionGroup* group() const { return G_ACTION_GROUP(group_.get()); }
  // Enabled states and the filter's state from the chrome state; `findEnabled` is whether the
  // search field can take the keyboard. While a sheet or the main menu is open (`modalOpen`)
  // every action is off: the chrome under it is inert, its keys too.
  void update(const NativeChromeState& state, bool findEnabled, bool modalOpen);
  bool enabled(std::string_view action) const;

 private:
  // A row's action and the callback of its kind.
  struct Bound {
    const ChromeAction* row;
    const std::function<void(const ChromeAction&)>* receive;
    SignalConnection activation;
  };
  GSimpleAction* add(const std::string& name, const GVariantType* parameter = nullptr,
                     GVariant* state = nullptr);
  const std::function<void(const ChromeAction&)>* receiverOf(Activation activation) const;
  static void onChromeAction(GSimpleAction* action, GVariant* parameter, Bound* bound);
  static void onFilter(GSimpleAction* action, GVariant* parameter, ChromeActions* self);
  static void onFindInCommunity(GSimpleAction* action, GVariant* parameter, ChromeActions* self);
  static void onNextRegion(GSimpleAction* action, GVariant* parameter, ChromeActions* self);
  static void onPreviousRegion(GSimpleAction* action, GVariant* parameter, ChromeActions* self);

  Receivers receivers_;
  GObjectPtr<GSimpleActionGroup> group_;
  std::map<std::string, GSimpleAction*, std::less<>> actions_;  // owned by the group
  std::vector<std::unique_ptr<Bound>> rows_;
  std::vector<SignalConnection> ownActivations_;
};

}  // namespace trevolin::chrome
