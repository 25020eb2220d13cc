/*
 * Shows the header items that belong to the page in view and keeps the filter menu in the
 * interface language. update() drives everything; picking a filter goes out as an action whose
 * target is the item's tag.
 */
#include "chrome/gtk_home_toolbar.h"

#include "chrome/gtk_chrome_actions.h"

namespace trevolin::chrome {

// filterItems_ has to stay declared before filter_, whose menu model it is.
HomeToolbar::HomeToolbar(const UiFile& ui)
    : controls_(controlButtons(ui, actionsIn<Placement::homeBar>())),
      filterItems_(GObjectPtr<GMenu>::adopt(g_menu_new())),
      filter_(menuButton(ui, "community-filter", kFilterMenu.symbol, filterItems_.get())) {}

void HomeToolbar::relabel(const DrawnState& drawn) {
  if (language_ == drawn.language()) return;
  language_ = drawn.language();
  for (const auto& control : controls_) setLabel(control.button, drawn.text(control.row.label));
  setLabel(filter_, drawn.text(kFilterMenu.label));
  g_menu_remove_all(filterItems_.get());
  for (const auto& item : kFilterItems) {
    std::string tag(item.tag);
    auto entry =
        GObjectPtr<GMenuItem>::adopt(g_menu_item_new(drawn.text(item.label).c_str(), nullptr));
    // All items share one action and differ in the target string; the item takes over the new
    // variant's floating reference.
    g_menu_item_set_action_and_target_value(entry.get(), actionName(ChromeActions::kFilter).c_str(),
                                            g_variant_new_string(tag.c_str()));
    // The menu copies the item, so the entry can be released at the end of each turn.
    g_menu_append_item(filterItems_.get(), entry.get());
  }
}

void HomeToolbar::update(const DrawnState& drawn, bool shown) {
  relabel(drawn);
  const NativeChromeState& chrome = drawn.chrome;
  bool home = shown && chrome.page == "home";
  bool community = shown && chrome.page == "community";
  for (const auto& control : controls_) setShown(control.button, home);
  setShown(filter_, community);
  // Set even while the button is hidden, so it is right when it appears.
  FilterModel filter = filterModel(chrome);
  gtk_widget_set_sensitive(filter_, filter.enabled);
  setDescription(filter_, drawn.text(filter.valueTitle));
}

}  // namespace trevolin::chrome
