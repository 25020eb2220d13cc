#include "chrome/gtk_account_button.h"

#include <adwaita.h>

#include "chrome/symbols.h"

namespace trevolin::chrome {

AccountButton::AccountButton() : button_(gtk_button_new()), content_(adw_button_content_new()) {
  g_object_ref_sink(button_);
  gtk_widget_set_name(button_, "account-button");
  std::string icon(symbolicIconFor(kAccountButton.symbol).value_or(""));
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content_), icon.c_str());
  gtk_button_set_child(GTK_BUTTON(button_), content_);
  for (const char* name : {"pill", "suggested-action", "chrome-account"}) {
    gtk_widget_add_css_class(button_, name);
  }
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button_),
                                 actionName(kAccountButton.action).c_str());
}

AccountButton::~AccountButton() {
  g_object_unref(button_);
}

void AccountButton::update(const ChromeSnapshot& snapshot) {
  std::string label = snapshot.text(kAccountButton.label);
  if (label != adw_button_content_get_label(ADW_BUTTON_CONTENT(content_))) {
    adw_button_content_set_label(ADW_BUTTON_CONTENT(content_), label.c_str());
  }
  setAccessibleLabel(button_, label);
}

}  // namespace trevolin::chrome
