#include "account/gtk_sign_in_window.h"

#include <adwaita.h>

#include <string_view>

#include "account/messages.h"
#include "common/gobject_ptr.h"
#include "state/localized.h"

namespace trevolin {

void GtkSignInWindow::onCancelClicked(GtkButton*, GtkSignInWindow* self) {
  self->userCancelled();
}

// The user closed the browser tab, say; a failure changes nothing.
void GtkSignInWindow::onReopenClicked(GtkButton*, GtkSignInWindow* self) {
  self->browser_(self->url_);
}

// Closing the window (its button, Escape, the window manager) is the user's cancel.
gboolean GtkSignInWindow::onCloseRequest(GtkWindow*, GtkSignInWindow* self) {
  self->userCancelled();
  return TRUE;
}

// The app's window going away (the app quits) is not: the user may still finish in the
// browser, and the return link then starts the app again to complete the recorded attempt.
void GtkSignInWindow::onDestroy(GtkWidget*, GtkSignInWindow* self) {
  self->window_ = nullptr;
}

bool launchDefaultBrowser(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  auto context = GObjectPtr<GdkAppLaunchContext>::adopt(
      display ? gdk_display_get_app_launch_context(display) : nullptr);
  // A failure reaches the page as the sign-in window being unavailable.
  return g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                           nullptr);
}

GtkSignInWindow::GtkSignInWindow(std::string url, GtkWindow* parent, BrowserLauncher browser,
                                 std::string language)
    : url_(std::move(url)),
      parent_(parent),
      browser_(std::move(browser)),
      language_(std::move(language)) {
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

GtkSignInWindow::~GtkSignInWindow() {
  if (parent_) {
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }
  if (window_) gtk_window_destroy(std::exchange(window_, nullptr));
}

bool GtkSignInWindow::start() {
  if (!browser_ || !browser_(url_)) return false;
  // The browser may have answered already (the return link arrives on this thread, later).
  build();
  gtk_window_present(window_);
  return true;
}

void GtkSignInWindow::build() {
  const auto texts = account::messages::windowTexts(language_);
  GtkWidget* window = adw_window_new();
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, texts.title.c_str());
  gtk_window_set_modal(window_, TRUE);
  // As wide as a phone and tall enough for the texts in each language; the status page scrolls
  // in a smaller window (it measures its height at its natural width, so the window cannot take
  // the height from it).
  gtk_window_set_default_size(window_, 360, 440);
  if (parent_) {
    gtk_window_set_transient_for(window_, parent_);
    gtk_window_set_destroy_with_parent(window_, TRUE);
  }

  // The waiting page: the browser's symbol, what is going on, and the two ways on.
  GtkWidget* body = adw_status_page_new();
  gtk_widget_set_name(body, "sign-in-status");
  gtk_widget_set_vexpand(body, TRUE);
  AdwStatusPage* page = ADW_STATUS_PAGE(body);
  adw_status_page_set_icon_name(page, "web-browser-symbolic");
  adw_status_page_set_title(page, texts.heading.c_str());
  adw_status_page_set_description(page, texts.description.c_str());
  gtk_widget_add_css_class(body, "compact");

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  reopen_ = GTK_BUTTON(gtk_button_new_with_label(texts.reopen.c_str()));
  cancel_ = GTK_BUTTON(gtk_button_new_with_label(texts.cancel.c_str()));
  gtk_widget_add_css_class(GTK_WIDGET(reopen_), "pill");
  gtk_widget_add_css_class(GTK_WIDGET(cancel_), "pill");
  gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(reopen_));
  gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(cancel_));
  adw_status_page_set_child(page, buttons);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* header = adw_header_bar_new();
  gtk_widget_add_css_class(header, "flat");
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), gtk_label_new(nullptr));
  gtk_box_append(GTK_BOX(content), header);
  gtk_box_append(GTK_BOX(content), body);
  adw_window_set_content(ADW_WINDOW(window), content);
  gtk_window_set_default_widget(window_, GTK_WIDGET(cancel_));

  connections_.push_back(connect(cancel_, "clicked", onCancelClicked, this));
  connections_.push_back(connect(reopen_, "clicked", onReopenClicked, this));
  connections_.push_back(connect(window_, "close-request", onCloseRequest, this));
  connections_.push_back(connect(GTK_WIDGET(window_), "destroy", onDestroy, this));
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(window, keys);
}

void GtkSignInWindow::userCancelled() {
  close();
  complete(WindowEnd::closedByUser, std::nullopt);
}

void GtkSignInWindow::close() {
  if (GtkWindow* window = std::exchange(window_, nullptr)) gtk_window_destroy(window);
}

}  // namespace trevolin
