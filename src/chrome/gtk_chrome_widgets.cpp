/*
 * Turns ChromeAction rows into working buttons: a row's id, with dashes for dots, finds the
 * declared widget, and the same id behind "chrome." names the action it activates.
 */
#include "chrome/gtk_chrome_widgets.h"

#include <algorithm>

#include "state/localized.h"

namespace trevolin::chrome {

std::string DrawnState::text(std::string_view russian) const {
  return std::string(localized(russian, language()));
}

std::string actionName(std::string_view action) {
  return "chrome." + std::string(action);
}

std::string widgetName(const ChromeAction& row) {
  std::string name(row.id);
  // Every dot is replaced, so "a.b.c" becomes "a-b-c"; changing a row's id means renaming its
  // widget in the `.ui` file as well.
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

GtkWidget* controlButton(const UiFile& ui, const ChromeAction& row) {
  GtkWidget* button = ui.widget(widgetName(row));
  setSymbol(button, row.symbol);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), actionName(row.id).c_str());
  return button;
}

std::vector<ActionControl> controlButtons(const UiFile& ui, std::span<const ChromeAction> rows) {
  std::vector<ActionControl> controls;
  // Each control keeps a copy of its row, so the label can be looked up again when the language
  // changes.
  for (const auto& row : rows) controls.push_back({row, controlButton(ui, row)});
  return controls;
}

GtkWidget* menuButton(const UiFile& ui, const char* id, std::string_view symbol, GMenu* items) {
  GtkWidget* button = ui.widget(id);
  setSymbol(button, symbol);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(items));
  return button;
}

}  // namespace trevolin::chrome
