#include "chrome/gtk_chrome_actions.h"

#include "chrome/chrome_layout.h"

namespace trevolin::chrome {

ChromeActions::ChromeActions(Handler handler)
    : handler_(std::move(handler)),
      group_(GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new())) {
  for (const auto& action : kChromeActions) {
    if (action.control) add(std::string(action.id));
  }
  add(kFilter, G_VARIANT_TYPE_STRING, g_variant_new_string(""));
  add(kFindInCommunity);
  add(kNextRegion);
  add(kPreviousRegion);
}

void ChromeActions::add(const std::string& name, const GVariantType* parameter, GVariant* state) {
  auto action = GObjectPtr<GSimpleAction>::adopt(
      state ? g_simple_action_new_stateful(name.c_str(), parameter, state)
            : g_simple_action_new(name.c_str(), parameter));
  g_simple_action_set_enabled(action.get(), FALSE);
  activations_.push_back(connect(action.get(), "activate", onActivate, this));
  g_action_map_add_action(G_ACTION_MAP(group_.get()), G_ACTION(action.get()));
  actions_.emplace(name, action.get());
}

// Widgets may hold the group longer than this object lives: the handlers go with it.
ChromeActions::~ChromeActions() = default;

void ChromeActions::update(const NativeChromeState& state, bool findEnabled, bool modalOpen) {
  for (auto& [name, action] : actions_) {
    bool on = !modalOpen && (name == kFilter            ? state.allows(kFilterMenu.action)
                             : name == kFindInCommunity ? findEnabled
                             : name == kNextRegion || name == kPreviousRegion ? true
                                                                              : state.allows(name));
    if (static_cast<bool>(g_action_get_enabled(G_ACTION(action))) != on) {
      g_simple_action_set_enabled(action, on);
    }
  }
  GSimpleAction* filter = actions_.at(kFilter);
  GVariant* current = g_action_get_state(G_ACTION(filter));
  if (state.communityTab != g_variant_get_string(current, nullptr)) {
    g_simple_action_set_state(filter, g_variant_new_string(state.communityTab.c_str()));
  }
  g_variant_unref(current);
}

bool ChromeActions::enabled(std::string_view action) const {
  auto it = actions_.find(action);
  return it != actions_.end() && g_action_get_enabled(G_ACTION(it->second));
}

void ChromeActions::onActivate(GSimpleAction* action, GVariant* parameter, ChromeActions* self) {
  // The state stays: the page answers with the new tab.
  self->handler_(g_action_get_name(G_ACTION(action)), parameter);
}

}  // namespace trevolin::chrome
