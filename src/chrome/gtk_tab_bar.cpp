#include "chrome/gtk_tab_bar.h"

namespace trevolin::chrome {

TabBar::TabBar() {
  box_ = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_new(
      GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_TAB_LIST, "orientation",
      GTK_ORIENTATION_HORIZONTAL, "homogeneous", FALSE, "spacing", 4, "name", "tab-bar", nullptr)));
  // Each tab as wide as its caption needs, the room left shared out: equal widths would cut
  // "Налаштування" on a phone.
  gtk_widget_set_halign(box_.get(), GTK_ALIGN_CENTER);
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    const Tab& tab = kTabs[i];
    std::string name = "tab-" + std::string(tab.tag);
    GtkWidget* button =
        GTK_WIDGET(g_object_new(GTK_TYPE_BUTTON, "accessible-role", GTK_ACCESSIBLE_ROLE_TAB, "name",
                                name.c_str(), nullptr));
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_add_css_class(button, "chrome-tab");
    gtk_widget_set_hexpand(button, TRUE);
    GtkWidget* content = iconOverCaption(tab.symbol, tab.title);
    captions_[i] = gtk_widget_get_last_child(content);
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button),
                                   actionName("page." + std::string(tab.tag)).c_str());
    gtk_box_append(GTK_BOX(box_.get()), button);
    buttons_[i] = button;
  }
}

TabBar::~TabBar() = default;

void TabBar::update(const ChromeSnapshot& snapshot) {
  setAccessibleLabel(box_.get(), snapshot.text("Разделы"));
  auto selected = selectedTab(snapshot.chrome);
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    std::string title = snapshot.text(kTabs[i].title);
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
  bool blocked = slotBlocked(snapshot.chrome);
  if (blocked) releaseFocus(box_.get());
  gtk_widget_set_can_target(box_.get(), !blocked);
  gtk_widget_set_can_focus(box_.get(), !blocked);
  gtk_accessible_update_state(GTK_ACCESSIBLE(box_.get()), GTK_ACCESSIBLE_STATE_HIDDEN, blocked, -1);
}

}  // namespace trevolin::chrome
