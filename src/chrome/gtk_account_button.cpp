#include "chrome/gtk_account_button.h"

namespace trevolin::chrome {

// Icon and label in a box of our own: AdwButtonContent also labels the button by its label,
// and a screen reader then read the name twice ("Sign in Sign in").
AccountButton::AccountButton()
    : button_(GObjectPtr<GtkWidget>::retain(gtk_button_new())), label_(gtk_label_new(nullptr)) {
  gtk_widget_set_name(button_.get(), "account-button");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  GtkWidget* image = gtk_image_new();
  setSymbol(image, kAccountButton.symbol);
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), label_);
  gtk_button_set_child(GTK_BUTTON(button_.get()), box);
  for (const char* name : {"pill", "suggested-action", "chrome-account"}) {
    gtk_widget_add_css_class(button_.get(), name);
  }
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button_.get()),
                                 actionName(kAccountButton.action).c_str());
}

AccountButton::~AccountButton() = default;

void AccountButton::update(const ChromeSnapshot& snapshot) {
  std::string label = snapshot.text(kAccountButton.label);
  if (label != gtk_label_get_text(GTK_LABEL(label_)))
    gtk_label_set_text(GTK_LABEL(label_), label.c_str());
  setAccessibleLabel(button_.get(), label);
}

}  // namespace trevolin::chrome
