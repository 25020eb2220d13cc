/*
 * Turns the rows of kChromeActions, plus the filter, search and region actions, into one
 * GSimpleAction group and routes each activation to a receiver. An action starts disabled, so
 * nothing fires until update() has run with a chrome state. The handlers hold raw pointers into
 * this object, which is why their connections are stored beside the receivers they call.
 */
#include "chrome/gtk_chrome_actions.h"

#include "chrome/chrome_layout.h"

namespace trevolin::chrome {

ChromeActions::ChromeActions(Receivers receivers)
    : receivers_(std::move(receivers)),
      group_(GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new())) {
  for (const auto& row : kChromeActions) {
    const auto* receive = receiverOf(row.activation);
    if (!receive) continue;
    GSimpleAction* action = add(std::string(row.id));
    // On the heap, because the handler keeps this address while rows_ grows and moves its
    // elements.
    auto bound = std::make_unique<Bound>(Bound{&row, receive, {}});
    bound->activation = connect(action, "activate", onChromeAction, bound.get());
    rows_.push_back(std::move(bound));
  }
  ownActivations_.push_back(connect(add(kFilter, G_VARIANT_TYPE_STRING, g_variant_new_string("")),
                                    "activate", onFilter, this));
  ownActivations_.push_back(connect(add(kFindInCommunity), "activate", onFindInCommunity, this));
  ownActivations_.push_back(connect(add(kNextRegion), "activate", onNextRegion, this));
  ownActivations_.push_back(connect(add(kPreviousRegion), "activate", onPreviousRegion, this));
}

const std::function<void(const ChromeAction&)>* ChromeActions::receiverOf(
    Activation activation) const {
  switch (activation) {
    case Activation::send:
      return &receivers_.send;
    case Activation::tab:
      return &receivers_.switchTab;
    case Activation::import:
      return &receivers_.import;
    case Activation::computed:
      return nullptr;  // the picker and the filter menu send it
  }
  return nullptr;
}

GSimpleAction* ChromeActions::add(const std::string& name, const GVariantType* parameter,
                                  GVariant* state) {
  auto action = GObjectPtr<GSimpleAction>::adopt(
      state ? g_simple_action_new_stateful(name.c_str(), parameter, state)
            : g_simple_action_new(name.c_str(), parameter));
  // Off until update() first sees what the state allows.
  g_simple_action_set_enabled(action.get(), FALSE);
  g_action_map_add_action(G_ACTION_MAP(group_.get()), G_ACTION(action.get()));
  actions_.emplace(name, action.get());
  return action.get();  // the group holds it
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
  // The state follows the page, not the pick: picking "saved" while "templates" is current only
  // calls the receiver, and the state turns to "saved" once communityTab does.
  if (state.communityTab != g_variant_get_string(current, nullptr)) {
    g_simple_action_set_state(filter, g_variant_new_string(state.communityTab.c_str()));
  }
  // g_action_get_state returned a reference of our own; the string compared above lives in it, so
  // it goes last.
  g_variant_unref(current);
}

bool ChromeActions::enabled(std::string_view action) const {
  // A name without an action, such as a row with computed activation, counts as disabled.
  auto it = actions_.find(action);
  return it != actions_.end() && g_action_get_enabled(G_ACTION(it->second));
}

void ChromeActions::onChromeAction(GSimpleAction*, GVariant*, Bound* bound) {
  (*bound->receive)(*bound->row);
}

// Having a handler on "activate" also replaces GSimpleAction's default, which would set the state
// to the parameter at once. The tab passed on is a view into the parameter, so a receiver must
// copy it to keep it.
void ChromeActions::onFilter(GSimpleAction*, GVariant* parameter, ChromeActions* self) {
  // The state stays: the page answers with the new tab.
  if (parameter) self->receivers_.filter(g_variant_get_string(parameter, nullptr));
}

// Needs no check of its own: a disabled GSimpleAction does not emit "activate".
void ChromeActions::onFindInCommunity(GSimpleAction*, GVariant*, ChromeActions* self) {
  self->receivers_.findInCommunity();
}

void ChromeActions::onNextRegion(GSimpleAction*, GVariant*, ChromeActions* self) {
  self->receivers_.focusRegion(true);
}

void ChromeActions::onPreviousRegion(GSimpleAction*, GVariant*, ChromeActions* self) {
  self->receivers_.focusRegion(false);
}

}  // namespace trevolin::chrome
