#pragma once

#include <adwaita.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/native_controller.h"
#include "chrome/gtk_chrome_view.h"
#include "common/glib_main_queue.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "webhost/webkit_page.h"

namespace trevolin {

// The domain of the shell's log messages (G_MESSAGES_DEBUG=trevolin shows the debug ones).
inline constexpr char kLogDomain[] = "trevolin";
// The app's icon in the icon theme (installed under hicolor).
inline constexpr char kIconName[] = "com.kadrix.Trevolin";

// Where the shell finds its files.
struct AppPaths {
  std::string webRoot;
  std::string bridgeScript;
  // trevolin-encoder, the MP4 exports' process.
  std::string encoder = encoderProgram();
  // trevolin-http.so, the HTTP client, loaded at the first request.
  std::string httpModule = httpClientModule();
  // The folder of trevolin-web-extension, which WebKit loads into the web content process; it
  // holds nothing else (WebKit loads every library in it).
  std::string webExtensions = webExtensionDirectory();

  // The installed web application, or the source tree's when run from the build tree.
  static AppPaths installed();
  // The build tree's encoder when run from there, else the installed one.
  static std::string encoderProgram();
  // The build tree's HTTP client when run from there, else the installed one.
  static std::string httpClientModule();
  static std::string webExtensionDirectory();
};

// The program: one controller for the life of the process, one window that shows the web
// view, single instance (a second `trevolin URL` hands its link to the running one), the
// save request before the window goes away or is minimised. What the controller is made of is
// put together elsewhere (src/app), through `Compose`.
class TrevolinApp final : public BackgroundTasks {
 public:
  // The controller and the host of its page, with their services.
  struct Composition {
    std::shared_ptr<NativeController> controller;
    std::shared_ptr<webhost::PageHost> pages;
  };
  // Makes the controller and its services when the app starts (once).
  using Compose = std::function<Composition(TrevolinApp& app)>;

  TrevolinApp(Compose compose, const char* applicationID, AppPaths paths);
  ~TrevolinApp() override;
  TrevolinApp(const TrevolinApp&) = delete;
  TrevolinApp& operator=(const TrevolinApp&) = delete;

  int run(int argc, char** argv);

  GApplication* application() const { return G_APPLICATION(application_.get()); }
  const std::shared_ptr<NativeController>& controller() const { return controller_; }
  GtkWindow* window() const { return window_; }
  chrome::NativeChromeView* chromeView() const { return chrome_.get(); }
  const std::shared_ptr<WebKitPage>& page() const { return page_; }
  const std::shared_ptr<webhost::PageHost>& pages() const { return pages_; }
  MainQueue& mainQueue() { return main_; }
  // The CA file given with --backend-ca, or "".
  const std::string& backendCA() const { return backendCA_; }

  // Starts the controller and shows the window (what activation does).
  void startUp();
  void present();

  void begin(const char* name) override;
  void end() override;

  // Logs what the user loses as the app quits (any thread); the app then ends with status 1.
  void reportLost(const std::string& what);

 private:
  void buildWindow();
  // Builds the web view and hands it to the page's host, which starts its load (once).
  void buildPage();
  // The window's size and maximised state, as the user left them last time.
  void restoreWindowState();
  void saveWindowState();
  void onSurfaceState();
  static gint onLocalOptions(GApplication* app, GVariantDict* options, TrevolinApp* self);
  static void onQuit(GSimpleAction*, GVariant*, TrevolinApp* self);
  static void onShortcuts(GSimpleAction*, GVariant*, TrevolinApp* self);
  static void onActivate(GApplication*, TrevolinApp* self);
  static void onShutdown(GApplication*, TrevolinApp* self);
  static void onOpen(GApplication*, GFile** files, gint count, gchar*, TrevolinApp* self);
  static gboolean onCloseRequest(GtkWindow*, TrevolinApp* self);
  static void onActiveChanged(GtkWindow* window, GParamSpec*, TrevolinApp* self);
  static void onToplevelsChanged(GListModel* toplevels, guint, guint, guint, TrevolinApp* self);
  void watchToplevels();
  // The window closes now: says so if the page's work was not saved first.
  void checkSavedBeforeClosing();
  // Closes the app's window, a dialog open inside it first.
  void closeWindow();
  static void onRealize(GtkWidget* window, TrevolinApp* self);
  static void onSurfaceChanged(GdkSurface*, GParamSpec*, TrevolinApp* self);
  static void onWindowDestroyed(GtkWidget*, TrevolinApp* self);
  static void onQueryEnd(GtkApplication*, TrevolinApp* self);
  static gboolean onTerminate(gpointer self);
  void enterBackground();

  // How long the focus may be nowhere in the app before it counts as gone to another app.
  static constexpr std::chrono::milliseconds kFocusSettles{250};
  // Where the window's size is kept, and the sizes it may take from there.
  static constexpr char kWindowStateKey[] = "trevolin.window-state.v1";
  static constexpr int kDefaultWidth = 1024, kDefaultHeight = 720;
  static constexpr int kSmallestSide = 320, kLargestSide = 8192;
  // Why the session should wait, as the desktop may show it.
  static constexpr char kSavingReason[] = "Saving your work";

  Compose compose_;
  // A GtkApplication, not libadwaita's: libadwaita is set up after the page's load has started
  // (startUp), and the application's own style sheets it would add are none of the app's.
  GObjectPtr<GtkApplication> application_;
  MainQueue main_;
  std::unique_ptr<GLibMainQueueDriver> driver_;
  std::shared_ptr<NativeController> controller_;
  std::shared_ptr<webhost::PageHost> pages_;
  std::shared_ptr<WebKitPage> page_;
  Subscription pageLoads_;       // the chrome told of each finished load
  GtkWindow* window_ = nullptr;  // GTK owns toplevels; cleared when it is destroyed
  std::shared_ptr<chrome::NativeChromeView> chrome_;  // the window's content
  AppPaths paths_;
  bool inspector_ = false;
  std::string backendCA_;
  bool closeAfterSave_ = false;
  bool closing_ = false;
  bool minimised_ = false;
  bool background_ = false;  // a switch away has asked the page to save
  std::shared_ptr<WorkItem> focusSettles_;
  guint logoutInhibitor_ = 0;
  std::vector<guint> signalSources_;
  std::vector<SignalConnection> connections_;
  std::vector<SignalConnection> windowConnections_;
  // Whether each of the app's windows has the focus (its dialogs too).
  std::vector<SignalConnection> toplevelConnections_;
  std::atomic<bool> lostWork_{false};
};

}  // namespace trevolin
