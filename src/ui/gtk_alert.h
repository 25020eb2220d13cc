#pragma once

#include <adwaita.h>

#include <string>
#include <string_view>

// A message with a heading, a body and named responses, as the installed libadwaita shows one:
// from 1.5 an AdwAlertDialog drawn inside the window it belongs to (AdwMessageDialog is
// deprecated there), before that an AdwMessageDialog, a window of its own. Both emit "response"
// with the response's id, also when closed by Escape (then with the close response), and close
// themselves first. GTK keeps the one on screen until it closes; hold it only through a watch.
namespace trevolin::ui {

#if ADW_CHECK_VERSION(1, 5, 0)
using Alert = AdwAlertDialog;
#else
using Alert = AdwMessageDialog;
#endif

// A new alert, not yet shown; `name` is its widget name (style sheets, tests).
Alert* newAlert(const char* name);
void setAlertTexts(Alert* alert, std::string_view heading, std::string_view body);
void addAlertResponse(Alert* alert, const char* id);
// Also names the response's button for readers (libadwaita 1.2 keeps the text in a label inside;
// from 1.5 the buttons are named when the alert is presented, and again after).
void setAlertResponseLabel(Alert* alert, const char* id, std::string_view label);
void setAlertCloseResponse(Alert* alert, const char* id);
// Shows it over `parent`, which takes it along when it goes.
void presentAlert(Alert* alert, GtkWindow* parent);
// Takes it away without an answer (disconnect "response" first). Not inside its own handlers.
void closeAlert(Alert* alert);

std::string alertHeading(Alert* alert);
std::string alertResponseLabel(Alert* alert, const char* id);
std::string alertCloseResponse(Alert* alert);
// The window that shows it: its own (libadwaita before 1.5) or the one it is drawn in.
GtkWindow* alertWindow(Alert* alert);
// Whether `widget` is inside a dialog drawn in its window (an alert from libadwaita 1.5; before,
// an alert is a window of its own). While one is open, the window's other widgets take no keyboard.
bool inDialog(GtkWidget* widget);

}  // namespace trevolin::ui
