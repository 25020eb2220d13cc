#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/chrome_state.h"

namespace trevolin::chrome {

// The chrome's actions, as the group "chrome": one per chrome action identifier, enabled
// exactly while the chrome state allows it. Buttons, menus, shortcuts and tests all activate
// these, so a control and its key can never disagree.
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

  using Handler = std::function<void(std::string_view action, GVariant* parameter)>;
  explicit ChromeActions(Handler handler);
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
  void add(const std::string& name, const GVariantType* parameter = nullptr,
           GVariant* state = nullptr);
  static void onActivate(GSimpleAction* action, GVariant* parameter, ChromeActions* self);

  Handler handler_;
  GObjectPtr<GSimpleActionGroup> group_;
  std::map<std::string, GSimpleAction*, std::less<>> actions_;  // owned by the group
  std::vector<SignalConnection> activations_;
};

}  // namespace trevolin::chrome
