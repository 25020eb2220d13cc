/*
 * Builds the account button from its UI file and points it at the chrome action of its table row,
 * so a tap goes through the action group; update() then only refreshes the wording.
 */
#include "chrome/gtk_account_button.h"

namespace trevolin::chrome {

AccountButton::AccountButton() {
  UiFile ui("chrome/account_button.ui");
  button_ = GObjectPtr<GtkWidget>::retain(ui.widget("account-button"));
  // Borrowed: the retained button keeps its label alive.
  label_ = ui.widget("account-label");
  setSymbol(ui.widget("account-icon"), kAccountButton.symbol);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button_.get()),
                                 actionName(kAccountButton.id).c_str());
}

AccountButton::~AccountButton() = default;

void AccountButton::update(const DrawnState& drawn) {
  std::string label = drawn.text(kAccountButton.label);
  if (label != gtk_label_get_text(GTK_LABEL(label_)))
    gtk_label_set_text(GTK_LABEL(label_), label.c_str());
  setAccessibleLabel(button_.get(), label);
}

}  // namespace trevolin::chrome
