#include "account/gtk_sign_in_window.h"

#include <adwaita.h>

#include <string_view>

#include "common/gobject_ptr.h"
#include "state/localized.h"
#include "ui/gtk_ui_file.h"

namespace trevolin {

void SignInWindow::onCancelClicked(GtkButton*, SignInWindow* self) {
  self->userCancelled();
}

// The user closed the browser tab, say; a failure changes nothing.
void SignInWindow::onReopenClicked(GtkButton*, SignInWindow* self) {
  self->browser_(self->url_);
}

// Closing the window (its button, Escape, the window manager) is the user's cancel.
gboolean SignInWindow::onCloseRequest(GtkWindow*, SignInWindow* self) {
  self->userCancelled();
  return TRUE;
}

// The app's window going away (the app quits) is not: the user may still finish in the
// browser, and the return link then starts the app again to complete the recorded attempt.
void SignInWindow::onDestroy(GtkWidget*, SignInWindow* self) {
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

SignInWindow::SignInWindow(std::string url, GtkWindow* parent, BrowserLauncher browser,
                           std::string language)
    : url_(std::move(url)),
      parent_(parent),
      browser_(std::move(browser)),
      language_(std::move(language)) {
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

SignInWindow::~SignInWindow() {
  if (parent_) {
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }
  if (window_) gtk_window_destroy(std::exchange(window_, nullptr));
}

bool SignInWindow::start() {
  if (!browser_ || !browser_(url_)) return false;
  // The browser may have answered already (the return link arrives on this thread, later).
  if (!window_) build();
  adw_status_page_set_title(status_, browserTitle_.c_str());
  adw_status_page_set_description(status_, browserDescription_.c_str());
  gtk_widget_set_visible(GTK_WIDGET(reopen_), TRUE);
  gtk_window_present(window_);
  return true;
}

// The system's prompt comes from another program, with no word of ours: the window says what
// it is for. Readers hear it as an alert (GTK 4.14 and later also announce it).
void SignInWindow::showKeyringPrompt(bool asking) {
  if (!window_) {
    if (!asking || !waiting()) return;
    build();
    // Nothing is open in the browser yet: the window says what comes first.
    adw_status_page_set_title(
        status_, std::string(localized(N_("Система сохраняет вход"), language_)).c_str());
    adw_status_page_set_description(
        status_,
        std::string(localized(N_("Страница входа откроется в браузере, когда вы ответите системе."),
                              language_))
            .c_str());
    gtk_widget_set_visible(GTK_WIDGET(reopen_), FALSE);
    gtk_window_present(window_);
  }
  gtk_widget_set_visible(GTK_WIDGET(keyringNote_), asking);
#if GTK_CHECK_VERSION(4, 14, 0)
  if (asking) {
    gtk_accessible_announce(GTK_ACCESSIBLE(keyringNote_), gtk_label_get_text(keyringNote_),
                            GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
  }
#endif
}

void SignInWindow::build() {
  ui::UiFile ui("account/sign_in_window.ui");
  ui.translate(language_);
  // GTK keeps the window until it is destroyed; its children go with it.
  window_ = GTK_WINDOW(ui.widget("window"));
  cancel_ = GTK_BUTTON(ui.widget("cancel"));
  reopen_ = GTK_BUTTON(ui.widget("reopen"));
  keyringNote_ = GTK_LABEL(ui.widget("keyring-note"));
  status_ = ADW_STATUS_PAGE(ui.widget("status"));
  browserTitle_ = adw_status_page_get_title(status_);
  browserDescription_ = adw_status_page_get_description(status_);
  ui.close();
  if (parent_) {
    gtk_window_set_transient_for(window_, parent_);
    gtk_window_set_destroy_with_parent(window_, TRUE);
  }
  connections_.push_back(connect(cancel_, "clicked", onCancelClicked, this));
  connections_.push_back(connect(reopen_, "clicked", onReopenClicked, this));
  connections_.push_back(connect(window_, "close-request", onCloseRequest, this));
  connections_.push_back(connect(GTK_WIDGET(window_), "destroy", onDestroy, this));
}

void SignInWindow::userCancelled() {
  close();
  complete(WindowEnd::closedByUser, std::nullopt);
}

void SignInWindow::close() {
  if (GtkWindow* window = std::exchange(window_, nullptr)) gtk_window_destroy(window);
}

}  // namespace trevolin
