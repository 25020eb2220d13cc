#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "account/sign_in.h"
#include "common/signal.h"

namespace trevolin {

// Opens a page in the user's browser; false when no browser could be started.
using BrowserLauncher = std::function<bool(const std::string& url)>;

// The desktop's default handler for https links.
bool launchDefaultBrowser(const std::string& url);

// Sign-in the way native apps do it: the sign-in page opens in the user's own browser (identity
// providers refuse embedded web views, and only the browser holds the user's sessions), and a
// small modal window over the app says so until the return link comes back. Cancel, or closing
// the window, is the user's cancel.
class SignInWindow final : public SignInSession {
 public:
  // `parent` may be null (no app window); `language` is the interface language.
  SignInWindow(std::string url, GtkWindow* parent, BrowserLauncher browser, std::string language);
  ~SignInWindow() override;
  SignInWindow(const SignInWindow&) = delete;
  SignInWindow& operator=(const SignInWindow&) = delete;

  bool start() override;
  void showKeyringPrompt(bool asking) override;

  // On screen while waiting (tests look at it and press its buttons).
  GtkWindow* window() const { return window_; }
  GtkButton* cancelButton() const { return cancel_; }
  GtkButton* reopenButton() const { return reopen_; }
  GtkLabel* keyringNote() const { return keyringNote_; }

 protected:
  void close() override;

 private:
  void build();
  void userCancelled();
  static void onCancelClicked(GtkButton*, SignInWindow* self);
  static void onReopenClicked(GtkButton*, SignInWindow* self);
  static gboolean onCloseRequest(GtkWindow*, SignInWindow* self);
  static void onDestroy(GtkWidget*, SignInWindow* self);

  std::string url_;
  GtkWindow* parent_;
  BrowserLauncher browser_;
  std::string language_;
  GtkWindow* window_ = nullptr;
  GtkButton* cancel_ = nullptr;
  GtkButton* reopen_ = nullptr;
  GtkLabel* keyringNote_ = nullptr;
  AdwStatusPage* status_ = nullptr;
  std::string browserTitle_;  // what the status says once the browser is open
  std::string browserDescription_;
  std::vector<SignalConnection> connections_;
};

}  // namespace trevolin
