#include "chrome/gtk_chrome_widgets.h"

#include "state/localized.h"

namespace trevolin::chrome {

std::string ChromeSnapshot::text(std::string_view russian) const {
  return std::string(localized(russian, language()));
}

std::string actionName(std::string_view action) {
  return "chrome." + std::string(action);
}

GtkWidget* iconButton(const char* name, const Control& control, std::string_view language) {
  GtkWidget* button = gtk_button_new();
  gtk_widget_set_name(button, name);
  setSymbol(button, control.symbol);
  setLabel(button, localized(control.label, language));
  if (!control.action.empty()) {
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), actionName(control.action).c_str());
  }
  return button;
}

GtkWidget* menuButton(const char* name, std::string_view symbol, GMenu* items) {
  GtkWidget* button = gtk_menu_button_new();
  gtk_widget_set_name(button, name);
  setSymbol(button, symbol);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(items));
  return button;
}

}  // namespace trevolin::chrome
