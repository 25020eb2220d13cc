/*
 * Looks the tab widgets up once, in the constructor, then redraws them from each state given to
 * update(). kTabs, buttons_ and captions_ share one index, which the selected tab is compared
 * with. Clicks leave as actions, so the highlight moves only with a later update().
 */
#include "chrome/gtk_tab_bar.h"

namespace trevolin::chrome {

TabBar::TabBar() : ui_("chrome/tab_bar.ui") {
  box_ = GObjectPtr<GtkWidget>::retain(ui_.widget("tab-bar"));
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    // Ids in the UI file must follow the page name: a page "x" needs tab-x, tab-x-caption and
    // tab-x-icon.
    std::string name = "tab-" + std::string(tabPage(kTabs[i]));
    buttons_[i] = ui_.widget(name);
    captions_[i] = ui_.widget(name + "-caption");
    setSymbol(ui_.widget(name + "-icon"), kTabs[i].symbol);
    // GTK makes the button insensitive while its action is missing or disabled.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(buttons_[i]), actionName(kTabs[i].id).c_str());
  }
  ui_.close();
}

TabBar::~TabBar() = default;

void TabBar::update(const DrawnState& drawn) {
  ui_.translate(drawn.language());
  setCssClass(box_.get(), "compact", drawn.sizeClass == SizeClass::compact);
  auto selected = selectedTab(drawn.chrome);
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    std::string title = drawn.text(kTabs[i].label);
    if (title != gtk_label_get_text(GTK_LABEL(captions_[i]))) {
      gtk_label_set_text(GTK_LABEL(captions_[i]), title.c_str());
    }
    setAccessibleLabel(buttons_[i], title);
    bool on = selected == i;
    setCssClass(buttons_[i], "selected", on);
    gtk_accessible_update_state(GTK_ACCESSIBLE(buttons_[i]), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
  }
  // While the page cannot be used natively the tabs take no pointer, no keyboard and are
  // hidden from screen readers, but stay drawn.
  bool blocked = slotBlocked(drawn.chrome);
  if (blocked) releaseFocus(box_.get());
  // Set on the box, both flags also cover the buttons inside it.
  gtk_widget_set_can_target(box_.get(), !blocked);
  gtk_widget_set_can_focus(box_.get(), !blocked);
  gtk_accessible_update_state(GTK_ACCESSIBLE(box_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, blocked, -1);
}

}  // namespace trevolin::chrome
