/*
 * Hides the two libadwaita alert widgets behind one set of functions, choosing the branch at
 * compile time from the library version. An alert is created and named first, then given its
 * responses, their labels and its texts, and finally presented over a parent window. The functions
 * keep no state of their own: the widget holds everything, and the getters read it back as copies.
 */
#include "ui/gtk_alert.h"

#include "ui/gtk_widgets.h"

namespace trevolin::ui {
namespace {

std::string orEmpty(const char* text) {
  // Building a std::string from a null pointer is undefined, so null reads as empty text.
  return text ? text : "";
}

}  // namespace

Alert* newAlert(const char* name) {
#if ADW_CHECK_VERSION(1, 5, 0)
  auto* alert = ADW_ALERT_DIALOG(adw_alert_dialog_new(nullptr, nullptr));
#else
  auto* alert = ADW_MESSAGE_DIALOG(adw_message_dialog_new(nullptr, nullptr, nullptr));
  // This alert is a separate window, so it has to be told to go with its parent; that takes effect
  // once presentAlert sets the parent.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(alert), TRUE);
#endif
  gtk_widget_set_name(GTK_WIDGET(alert), name);
  return alert;
}

void setAlertTexts(Alert* alert, std::string_view heading, std::string_view body) {
  // A string_view need not end in a null byte, which the C calls rely on, hence the copies.
  std::string headingText(heading), bodyText(body);
#if ADW_CHECK_VERSION(1, 5, 0)
  adw_alert_dialog_set_heading(alert, headingText.c_str());
  adw_alert_dialog_set_body(alert, bodyText.c_str());
#else
  adw_message_dialog_set_heading(alert, headingText.c_str());
  adw_message_dialog_set_body(alert, bodyText.c_str());
#endif
}

void addAlertResponse(Alert* alert, const char* id) {
#if ADW_CHECK_VERSION(1, 5, 0)
  // The label starts empty; setAlertResponseLabel fills it in later under the same id, so the
  // response must be added first.
  adw_alert_dialog_add_response(alert, id, "");
#else
  adw_message_dialog_add_response(alert, id, "");
#endif
}

void setAlertResponseLabel(Alert* alert, const char* id, std::string_view label) {
  std::string text(label);
#if ADW_CHECK_VERSION(1, 5, 0)
  adw_alert_dialog_set_response_label(alert, id, text.c_str());
#else
  adw_message_dialog_set_response_label(alert, id, text.c_str());
#endif
  nameResponses(GTK_WIDGET(alert));
}

void setAlertCloseResponse(Alert* alert, const char* id) {
#if ADW_CHECK_VERSION(1, 5, 0)
  adw_alert_dialog_set_close_response(alert, id);
#else
  adw_message_dialog_set_close_response(alert, id);
#endif
}

void presentAlert(Alert* alert, GtkWindow* parent) {
#if ADW_CHECK_VERSION(1, 5, 0)
  adw_dialog_present(ADW_DIALOG(alert), GTK_WIDGET(parent));
  // Its buttons join its widget tree only now.
  nameResponses(GTK_WIDGET(alert));
#else
  // The parent is set before the window is shown, so that it first appears already placed over it.
  gtk_window_set_transient_for(GTK_WINDOW(alert), parent);
  gtk_window_present(GTK_WINDOW(alert));
#endif
}

void closeAlert(Alert* alert) {
#if ADW_CHECK_VERSION(1, 5, 0)
  adw_dialog_force_close(ADW_DIALOG(alert));
#else
  gtk_window_destroy(GTK_WINDOW(alert));
#endif
}

std::string alertHeading(Alert* alert) {
#if ADW_CHECK_VERSION(1, 5, 0)
  return orEmpty(adw_alert_dialog_get_heading(alert));
#else
  return orEmpty(adw_message_dialog_get_heading(alert));
#endif
}

std::string alertResponseLabel(Alert* alert, const char* id) {
#if ADW_CHECK_VERSION(1, 5, 0)
  return orEmpty(adw_alert_dialog_get_response_label(alert, id));
#else
  return orEmpty(adw_message_dialog_get_response_label(alert, id));
#endif
}

std::string alertCloseResponse(Alert* alert) {
#if ADW_CHECK_VERSION(1, 5, 0)
  return orEmpty(adw_alert_dialog_get_close_response(alert));
#else
  return orEmpty(adw_message_dialog_get_close_response(alert));
#endif
}

GtkWindow* alertWindow(Alert* alert) {
#if ADW_CHECK_VERSION(1, 5, 0)
  // The root is the window the alert is drawn in, and null until the alert has been presented.
  return GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(alert)));
#else
  return GTK_WINDOW(alert);
#endif
}

bool inDialog([[maybe_unused]] GtkWidget* widget) {
#if ADW_CHECK_VERSION(1, 5, 0)
  // The search starts at the widget itself, so a dialog passed in also counts as inside one.
  return gtk_widget_get_ancestor(widget, ADW_TYPE_DIALOG) != nullptr;
#else
  return false;
#endif
}

}  // namespace trevolin::ui
