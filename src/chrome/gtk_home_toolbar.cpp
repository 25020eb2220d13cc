/*
 * Shows the header bar items of the home and community tabs and keeps their texts in the interface
 * language. update relabels first, which rebuilds the filter menu when the language changed, then
 * chooses the visible items by the page name and refreshes the filter's state.
 */
#include "chrome/gtk_home_toolbar.h"

#include "chrome/gtk_chrome_actions.h"

namespace trevolin::chrome {

// filterItems_ must stay declared before filter_, whose button is built on it.
HomeToolbar::HomeToolbar(const UiFile& ui)
    : menu_(controlButton(ui, "home-menu", kHomeMenu)),
      import_(controlButton(ui, "home-import", kHomeImport)),
      create_(controlButton(ui, "home-create", kHomeCreate)),
      filterItems_(GObjectPtr<GMenu>::adopt(g_menu_new())),
      filter_(menuButton(ui, "community-filter", kFilterMenu.symbol, filterItems_.get())) {}

void HomeToolbar::relabel(const ChromeSnapshot& snapshot) {
  if (language_ == snapshot.language()) return;
  language_ = snapshot.language();
  setLabel(menu_, snapshot.text(kHomeMenu.label));
  setLabel(import_, snapshot.text(kHomeImport.label));
  setLabel(create_, snapshot.text(kHomeCreate.label));
  setLabel(filter_, snapshot.text(kFilterMenu.label));
  g_menu_remove_all(filterItems_.get());
  for (const auto& item : kFilterItems) {
    std::string tag(item.tag);
    auto entry =
        GObjectPtr<GMenuItem>::adopt(g_menu_item_new(snapshot.text(item.label).c_str(), nullptr));
    // The filter items share one action and differ in the string target, their tag. The item takes
    // over the floating variant, so it is not released here.
    g_menu_item_set_action_and_target_value(entry.get(), actionName(ChromeActions::kFilter).c_str(),
                                            g_variant_new_string(tag.c_str()));
    g_menu_append_item(filterItems_.get(), entry.get());
  }
}

void HomeToolbar::update(const ChromeSnapshot& snapshot, bool shown) {
  relabel(snapshot);
  const NativeChromeState& chrome = snapshot.chrome;
  // At most one of the two can be true; on another page both are false and all four items are
  // hidden.
  bool home = shown && chrome.page == "home";
  bool community = shown && chrome.page == "community";
  setShown(menu_, home);
  setShown(import_, home);
  setShown(create_, home);
  setShown(filter_, community);
  FilterModel filter = filterModel(chrome);
  gtk_widget_set_sensitive(filter_, filter.enabled);
  setDescription(filter_, snapshot.text(filter.valueTitle));
}

}  // namespace trevolin::chrome
