#pragma once

#include <adwaita.h>

#include <functional>
#include <memory>
#include <string>

#include "account/gtk_sign_in_window.h"
#include "bridge/native_controller.h"
#include "common/glib_main_queue.h"
#include "media/files.h"
#include "media/gtk_save_dialog.h"
#include "state/json_file_store.h"
#include "webhost/web_view.h"

namespace trevolin {

// Where the shell finds its files.
struct AppPaths {
  std::string webRoot;
  std::string bridgeScript;
};

// The program: one controller for the life of the process, one window that shows the web
// view, single instance (a second `trevolin URL` hands its link to the running one), the
// save request before the window goes away or is minimised.
class TrevolinApp final : public BackgroundTasks {
 public:
  explicit TrevolinApp(const char* applicationID = "com.kadrix.Trevolin");
  ~TrevolinApp() override;

  int run(int argc, char** argv);

  GApplication* application() const { return G_APPLICATION(application_); }
  const std::shared_ptr<NativeController>& controller() const { return controller_; }
  GtkWindow* window() const { return window_; }
  const std::shared_ptr<WebKitPage>& page() const { return page_; }
  GtkSaveDialog* saveDialog() const { return saveDialog_.get(); }
  // Replaces the desktop's link opener (tests record links instead).
  void setOpener(std::function<void(const std::string&)> opener) { opener_ = std::move(opener); }
  // Serves the web application from elsewhere (what --web-root does).
  void setPaths(AppPaths paths) { paths_ = std::move(paths); }
  // Shortens time limits (tests).
  void setLimits(NativeController::Limits limits) { limits_ = limits; }
  void setSignInLimit(std::chrono::milliseconds limit) { signInLimit_ = limit; }
  // Replaces the user's browser for sign-in pages (tests play the browser).
  void setBrowser(BrowserLauncher browser) { browser_ = std::move(browser); }

  // Starts the controller and shows the window (what activation does).
  void startUp();
  void present();

  void begin(const char* name) override;
  void end() override;

 private:
  static AppPaths defaultPaths();
  void buildWindow();
  void onSurfaceState();
  static gboolean onCloseRequest(GtkWindow* window, gpointer data);

  AdwApplication* application_;
  MainQueue main_;
  std::unique_ptr<GLibMainQueueDriver> driver_;
  std::unique_ptr<JsonFileStore> defaults_;
  std::unique_ptr<GtkSaveDialog> saveDialog_;  // outlives the controller's operations
  std::shared_ptr<NativeController> controller_;
  std::shared_ptr<WebKitPage> page_;
  GtkWindow* window_ = nullptr;
  GtkCssProvider* accent_ = nullptr;
  AppPaths paths_;
  bool inspector_ = false;
  bool closeAfterSave_ = false;
  bool closing_ = false;
  bool minimised_ = false;
  std::function<void(const std::string&)> opener_;
  NativeController::Limits limits_;
  std::chrono::milliseconds signInLimit_{600000};
  BrowserLauncher browser_ = launchDefaultBrowser;
};

}  // namespace trevolin
