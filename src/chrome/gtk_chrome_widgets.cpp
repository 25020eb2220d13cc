/*
 * Turns shared chrome data into what the widgets need: texts in the snapshot's language, prefixed
 * action names, and declared buttons given their symbol and their action or menu.
 */
#include "chrome/gtk_chrome_widgets.h"

#include "state/localized.h"

namespace trevolin::chrome {

std::string ChromeSnapshot::text(std::string_view russian) const {
  return std::string(localized(russian, language()));
}

std::string actionName(std::string_view action) {
  return "chrome." + std::string(action);
}

GtkWidget* controlButton(const UiFile& ui, const char* id, const Control& control) {
  GtkWidget* button = ui.widget(id);
  setSymbol(button, control.symbol);
  // A control with the action "home.import" gets "chrome.home.import"; one without an action gets
  // no name here.
  if (!control.action.empty()) {
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), actionName(control.action).c_str());
  }
  return button;
}

GtkWidget* menuButton(const UiFile& ui, const char* id, std::string_view symbol, GMenu* items) {
  GtkWidget* button = ui.widget(id);
  setSymbol(button, symbol);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(items));
  return button;
}

}  // namespace trevolin::chrome
