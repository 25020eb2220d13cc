#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/backend.h"
#include "account/gtk_sign_in_window.h"
#include "app/app.h"
#include "media/gtk_save_dialog.h"
#include "media/scratch.h"
#include "state/json_file_store.h"

namespace trevolin {

// What the shell is started with. The defaults are the installed program's; tests change them.
struct ShellOptions {
  std::string applicationID = "com.kadrix.Trevolin";
  // Where the web application is (--web-root still wins).
  AppPaths paths = AppPaths::installed();
  NativeController::Limits limits = {};
  std::chrono::milliseconds signInLimit = account::kSignInAttemptLimit;
  // Opens sign-in pages; the user's default browser.
  BrowserLauncher browser = launchDefaultBrowser;
  // A CA file trusted for the backend besides the system's (as --backend-ca gives).
  std::string backendCA = {};
  // Opens links that leave the app; none: the desktop's default handler.
  std::function<void(const std::string& url)> opener = {};
};

// The composition root: the program and every service it is made of, put together from the
// options when the app starts. main() and the tests build the shell the same way.
class Shell {
 public:
  explicit Shell(ShellOptions options = {});
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  int run(int argc, char** argv) { return app_.run(argc, argv); }
  TrevolinApp& app() { return app_; }

 private:
  TrevolinApp::Composition compose(TrevolinApp& app);

  ShellOptions options_;
  // Services that outlive the controller's operations; made when the app starts.
  std::unique_ptr<JsonFileStore> defaults_;
  std::unique_ptr<media::ScratchFolder> scratch_;
  std::unique_ptr<SystemSaveDialog> saveDialog_;
  TrevolinApp app_;  // last: it ends the controller before the services go
};

}  // namespace trevolin
