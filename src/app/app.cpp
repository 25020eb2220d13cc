#include "app/app.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "build_config.h"
#include "chrome/gtk_shortcuts_window.h"
#include "ui/gtk_renderer.h"

namespace trevolin {
namespace {

// Why `path` cannot serve as the web application's folder, or nothing when it can.
std::optional<std::string> webRootProblem(const std::string& path) {
  if (path.empty()) return "no web folder is set";
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return "“" + path + "” does not exist";
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return "“" + path + "” is not a folder";
  if (access(path.c_str(), R_OK | X_OK) != 0) return "“" + path + "” cannot be read";
  GCharPtr index{g_build_filename(path.c_str(), "index.html", nullptr)};
  if (access(index.get(), R_OK) != 0) return "“" + path + "” holds no readable index.html";
  return std::nullopt;
}

std::string userDirectory(const char* base, const char* leaf) {
  GCharPtr path{g_build_filename(base, "trevolin", leaf, nullptr)};
  return path.get();
}

// Whether this program runs from the build tree.
bool inBuildTree() {
  char executable[4096] = {};
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  std::string exe = length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : "";
  return exe.rfind(std::string(build::kBuildDirectory) + "/", 0) == 0;
}

}  // namespace

AppPaths AppPaths::installed() {
  // Run from the build tree, the shell serves the web application of the source tree.
  if (inBuildTree()) {
    return {std::string(build::kSourceDirectory) + "/web",
            std::string(build::kSourceDirectory) + "/resources/native-bridge.js"};
  }
  return {std::string(build::kDataDirectory) + "/trevolin/web",
          std::string(build::kDataDirectory) + "/trevolin/native-bridge.js"};
}

std::string AppPaths::encoderProgram() {
  if (inBuildTree()) return std::string(build::kBuildDirectory) + "/src/trevolin-encoder";
  return std::string(build::kLibexecDirectory) + "/trevolin/trevolin-encoder";
}

std::string AppPaths::httpClientModule() {
  if (inBuildTree()) return std::string(build::kBuildDirectory) + "/src/trevolin-http.so";
  return std::string(build::kLibDirectory) + "/trevolin/trevolin-http.so";
}

std::string AppPaths::webExtensionDirectory() {
  if (inBuildTree()) return std::string(build::kBuildDirectory) + "/src/web-extension";
  return std::string(build::kLibexecDirectory) + "/trevolin/web-extension";
}

TrevolinApp::TrevolinApp(Compose compose, const char* applicationID, AppPaths paths)
    : compose_(std::move(compose)),
      application_(GObjectPtr<GtkApplication>::adopt(gtk_application_new(
          applicationID,
          GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_CAN_OVERRIDE_APP_ID)))),
      paths_(std::move(paths)) {
  GApplication* app = application();
  g_application_set_option_context_parameter_string(app, "[LINK…]");
  std::string summary = std::string("Trevolin, an animation editor with a community feed.\n\n") +
                        "A LINK such as trevolin://plugins/ID or " + build::kSiteOrigin +
                        "/plugins/ID opens that plugin; a running Trevolin gets the link and no "
                        "second window opens.";
  g_application_set_option_context_summary(app, summary.c_str());
  g_application_set_option_context_description(
      app,
      "Environment:\n"
      "  G_MESSAGES_DEBUG=trevolin  log the bridge's traffic (operation and event names only)\n");
  g_application_add_main_option(app, "web-root", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Serve the web application from DIR, a folder with index.html "
                                "(for web developers)",
                                "DIR");
  g_application_add_main_option(app, "inspect", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Enable WebKit's web inspector (right click, Inspect Element)",
                                nullptr);
  g_application_add_main_option(app, "backend-ca", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Also trust the CA certificates in FILE (PEM) for the backend, "
                                "as for a local backend (for developers)",
                                "FILE");
  g_application_add_main_option(app, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print the version and exit", nullptr);
  connections_.push_back(connect(app, "handle-local-options", onLocalOptions, this));
  // Quit closes the window the way the user would: the page saves first.
  auto quit = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  connections_.push_back(connect(quit.get(), "activate", onQuit, this));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit.get()));
  auto shortcuts = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("shortcuts", nullptr));
  connections_.push_back(connect(shortcuts.get(), "activate", onShortcuts, this));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(shortcuts.get()));
  installShortcuts(GTK_APPLICATION(app));
  connections_.push_back(connect(app, "activate", onActivate, this));
  connections_.push_back(connect(app, "open", onOpen, this));
  connections_.push_back(connect(app, "shutdown", onShutdown, this));
  // Told when the session ends, to save first.
  g_object_set(app, "register-session", TRUE, nullptr);
  connections_.push_back(connect(GTK_APPLICATION(app), "query-end", onQueryEnd, this));
}

TrevolinApp::~TrevolinApp() {
  for (guint source : signalSources_) g_source_remove(source);
  if (!controller_) return;
  controller_->shutdown();
  controller_->worker().sync();  // the task in flight, ended by shutdown()
}

gint TrevolinApp::onLocalOptions(GApplication* app, GVariantDict* options, TrevolinApp* self) {
  if (g_variant_dict_contains(options, "version")) {
    g_print("trevolin %s\n", build::kVersion);
    return EXIT_SUCCESS;
  }
  const char* root = nullptr;
  bool chosen = g_variant_dict_lookup(options, "web-root", "^&ay", &root) && root;
  if (chosen) self->paths_.webRoot = GCharPtr(g_canonicalize_filename(root, nullptr)).get();
  if (g_variant_dict_contains(options, "inspect")) self->inspector_ = true;
  const char* ca = nullptr;
  if (g_variant_dict_lookup(options, "backend-ca", "^&ay", &ca) && ca) {
    if (!g_file_test(ca, G_FILE_TEST_IS_REGULAR) || access(ca, R_OK) != 0) {
      g_printerr("trevolin: --backend-ca: “%s” is not a readable file.\n", ca);
      return EXIT_FAILURE;
    }
    self->backendCA_ = GCharPtr(g_canonicalize_filename(ca, nullptr)).get();
  }

  // From a terminal or a launcher, a web folder that cannot serve is said here and the app does
  // not start. Started by D-Bus there is nobody to read this: the window says it instead.
  if (!(g_application_get_flags(app) & G_APPLICATION_IS_SERVICE)) {
    if (auto problem = webRootProblem(self->paths_.webRoot)) {
      if (chosen) {
        g_printerr("trevolin: --web-root: %s.\n", problem->c_str());
      } else {
        g_printerr(
            "trevolin: the app's web files are missing: %s. Reinstall Trevolin, or pass "
            "--web-root with a folder that holds index.html.\n",
            problem->c_str());
      }
      return EXIT_FAILURE;
    }
  }
  return -1;  // go on with the default handling
}

// Quitting closes the window whatever it shows: from libadwaita 1.5 a window with a dialog open
// inside it (the main menu, the import failure) closes only the dialog when asked to close.
void TrevolinApp::closeWindow() {
#if ADW_CHECK_VERSION(1, 5, 0)
  if (ADW_IS_APPLICATION_WINDOW(window_)) {
    auto* window = ADW_APPLICATION_WINDOW(window_);
    if (AdwDialog* dialog = adw_application_window_get_visible_dialog(window)) {
      adw_dialog_force_close(dialog);
    }
  }
#endif
  gtk_window_close(window_);
}

void TrevolinApp::onQuit(GSimpleAction*, GVariant*, TrevolinApp* self) {
  if (self->window_) {
    self->closeWindow();
  } else {
    g_application_quit(self->application());
  }
}

// Built anew each time, so it speaks the interface language of the moment.
void TrevolinApp::onShortcuts(GSimpleAction*, GVariant*, TrevolinApp* self) {
  if (!self->window_) return;
  std::string language = self->controller_ ? self->controller_->preferences().language : "";
  gtk_window_present(buildShortcutsWindow(self->window_, language));
}

void TrevolinApp::onActivate(GApplication*, TrevolinApp* self) {
  self->present();
}

// The main loop has ended (the window closed after the page saved, or the last hold went): a
// request still waiting for the network must not keep the process alive.
void TrevolinApp::onShutdown(GApplication*, TrevolinApp* self) {
  if (self->controller_) self->controller_->shutdown();
}

void TrevolinApp::onOpen(GApplication*, GFile** files, gint count, gchar*, TrevolinApp* self) {
  self->startUp();
  for (gint i = 0; i < count; ++i) {
    if (GCharPtr uri{g_file_get_uri(files[i])}) self->controller_->handleIncomingLink(uri.get());
  }
  self->present();
}

int TrevolinApp::run(int argc, char** argv) {
  int status = g_application_run(application(), argc, argv);
  // What the user confirmed (a save to a place they chose) is finished before the process ends;
  // everything else was ended when the main loop stopped.
  if (controller_) {
    controller_->shutdown();
    controller_->worker().sync();
  }
  if (status == EXIT_SUCCESS && lostWork_) status = EXIT_FAILURE;
  return status;
}

void TrevolinApp::reportLost(const std::string& what) {
  lostWork_ = true;
  g_log(kLogDomain, G_LOG_LEVEL_WARNING, "%s", what.c_str());
}

// The page had its work to save and did not say it saved it: either it did not answer, or its
// web process was gone, which a signal to the app's whole process group also does.
void TrevolinApp::checkSavedBeforeClosing() {
  if (!controller_) return;
  if (pages_->mayHaveLostWork()) {
    reportLost(
        "The page could not save its work before the app quit: it did not answer, or its web "
        "process had ended. A signal to the app's whole process group (Ctrl+C in a terminal) "
        "ends that process too; to let the page save, quit the app or signal its process alone.");
  }
}

// Only the primary instance gets here (a second one hands its arguments over instead), so
// only one builds a web view.
void TrevolinApp::startUp() {
  if (controller_) return;
  driver_ = std::make_unique<GLibMainQueueDriver>(main_);
  auto [controller, pages] = compose_(*this);
  controller_ = std::move(controller);
  pages_ = std::move(pages);
  // What the first page needs first: its web and network processes start while the rest is
  // built, and none of its requests is answered before this turn of the main loop ends.
  if (!webRootProblem(paths_.webRoot)) buildPage();
  // Then libadwaita's styles, which the chrome needs (and the page's interface style).
  adw_init();
  if (page_) page_->followAppearance();
  // Before the first window: GTK creates a window's renderer when it is first shown.
  auto drawing = ui::chooseRenderer(gdk_display_get_default());
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "OpenGL: %s; the windows draw with %s",
        drawing.gl.empty() ? "not asked" : drawing.gl.c_str(),
        drawing.renderer.empty() ? "GTK's choice" : drawing.renderer.c_str());
  watchToplevels();
  // Asked to end (the session's service manager, Ctrl+C in a terminal): as the quit action, the
  // page saves first.
  for (int signal : {SIGTERM, SIGINT}) {
    signalSources_.push_back(g_unix_signal_add(signal, onTerminate, this));
  }
}

gboolean TrevolinApp::onTerminate(gpointer self) {
  onQuit(nullptr, nullptr, static_cast<TrevolinApp*>(self));
  return G_SOURCE_CONTINUE;
}

void TrevolinApp::buildPage() {
  if (page_) return;
  WebViewOptions options;
  options.webRoot = webRootProblem(paths_.webRoot) ? "" : paths_.webRoot;
  options.bridgeScript = paths_.bridgeScript;
  options.webExtensions = paths_.webExtensions;
  options.dataDirectory = userDirectory(g_get_user_data_dir(), "webkit");
  options.cacheDirectory = userDirectory(g_get_user_cache_dir(), "webkit");
  options.inspector = inspector_;
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "web application: %s", options.webRoot.c_str());
  page_ = WebKitPage::create(controller_, pages_, options);
  pages_->load(page_);
}

void TrevolinApp::present() {
  startUp();
  if (!window_) buildWindow();
  gtk_window_present(window_);
}

void TrevolinApp::buildWindow() {
  GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application()));
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, "Trevolin");
  gtk_window_set_icon_name(window_, kIconName);
  restoreWindowState();
  GtkWidget* content;
  auto problem = webRootProblem(paths_.webRoot);
  if (!problem) {
    chrome_ = chrome::NativeChromeView::create(controller_, [this] {
      buildPage();
      return page_->widget();
    });
    content = chrome_->widget();
    // A new document knows nothing of the bars over it yet.
    pageLoads_ = pages_->watchLoads([this] { chrome_->pageLoaded(); });
  } else {
    content = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(content), "dialog-error-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(content), "The app's web files are missing");
    std::string description = "Trevolin could not read its web application: " + *problem +
                              ". Reinstall the app, or pass --web-root with a folder that "
                              "holds index.html.";
    adw_status_page_set_description(ADW_STATUS_PAGE(content), description.c_str());
  }
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);

  windowConnections_.push_back(connect(window_, "close-request", onCloseRequest, this));
  windowConnections_.push_back(connect(window, "realize", onRealize, this));
  windowConnections_.push_back(connect(window, "destroy", onWindowDestroyed, this));
}

// Every window of the app is watched, its dialogs too: the user may switch to another app
// from any of them.
void TrevolinApp::watchToplevels() {
  GListModel* toplevels = gtk_window_get_toplevels();
  connections_.push_back(connect(toplevels, "items-changed", onToplevelsChanged, this));
  onToplevelsChanged(toplevels, 0, 0, 0, this);
}

void TrevolinApp::onToplevelsChanged(GListModel* toplevels, guint, guint, guint,
                                     TrevolinApp* self) {
  static constexpr char kWatched[] = "trevolin-focus-watched";
  std::erase_if(self->toplevelConnections_,
                [](const SignalConnection& connection) { return !connection.connected(); });
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto window = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    if (g_object_get_data(G_OBJECT(window.get()), kWatched)) continue;
    g_object_set_data(G_OBJECT(window.get()), kWatched, self);
    self->toplevelConnections_.push_back(
        connect(window.get(), "notify::is-active", onActiveChanged, self));
  }
}

// Active: a window of the app has the focus. Background: no window of the app has it any more,
// because the user switched to another app (on Wayland the only sign of it: compositors never
// say that a window is minimised), or the window is minimised (X11). The check waits for the
// focus to settle, so that the focus passing between the app's own windows is no switch away.
void TrevolinApp::onActiveChanged(GtkWindow* window, GParamSpec*, TrevolinApp* self) {
  if (!self->controller_) return;
  if (self->focusSettles_) self->focusSettles_->cancel();
  if (gtk_window_is_active(window)) {
    // The main window, or any of the app's windows once the app was away.
    if (window == self->window_ || self->background_) {
      self->background_ = false;
      self->controller_->sendNativeActive();
    }
    return;
  }
  self->focusSettles_ = self->main_.postDelayed(kFocusSettles, [self] {
    if (!self->window_ || gtk_window_is_active(self->window_)) return;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto other = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
      if (gtk_window_is_active(other.get())) return;  // one of ours has it
    }
    self->enterBackground();
  });
}

void TrevolinApp::enterBackground() {
  if (background_) return;  // one save request per switch away
  background_ = true;
  pages_->beginBackgroundFlush();
}

// Background: the window is minimised. The surface exists once the window is realised.
void TrevolinApp::onRealize(GtkWidget* window, TrevolinApp* self) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  self->windowConnections_.push_back(connect(surface, "notify::state", onSurfaceChanged, self));
}

void TrevolinApp::onSurfaceChanged(GdkSurface*, GParamSpec*, TrevolinApp* self) {
  self->onSurfaceState();
}

void TrevolinApp::onWindowDestroyed(GtkWidget*, TrevolinApp* self) {
  self->window_ = nullptr;
}

void TrevolinApp::onSurfaceState() {
  if (!window_) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  bool minimised = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
  if (minimised && !minimised_) enterBackground();
  minimised_ = minimised;
}

void TrevolinApp::restoreWindowState() {
  int width = kDefaultWidth, height = kDefaultHeight;
  bool maximised = false;
  std::optional<Json> stored =
      controller_ ? controller_->defaults().value(kWindowStateKey) : std::nullopt;
  // What the file holds is checked like any outside input: a side out of bounds is not used.
  auto side = [&](const char* key, int& out) {
    if (!stored || !stored->is_object() || !stored->contains(key)) return;
    const Json& value = (*stored)[key];
    if (value.is_number_integer() && value.get<int64_t>() >= kSmallestSide &&
        value.get<int64_t>() <= kLargestSide) {
      out = value.get<int>();
    }
  };
  side("width", width);
  side("height", height);
  if (stored && stored->is_object() && stored->contains("maximized") &&
      (*stored)["maximized"].is_boolean()) {
    maximised = (*stored)["maximized"].get<bool>();
  }
  gtk_window_set_default_size(window_, width, height);
  if (maximised) gtk_window_maximize(window_);
}

// GTK keeps the default size at the window's last size while it is not maximised.
void TrevolinApp::saveWindowState() {
  if (!window_ || !controller_) return;
  int width = 0, height = 0;
  gtk_window_get_default_size(window_, &width, &height);
  Json state{{"maximized", static_cast<bool>(gtk_window_is_maximized(window_))}};
  if (width >= kSmallestSide && width <= kLargestSide) state["width"] = width;
  if (height >= kSmallestSide && height <= kLargestSide) state["height"] = height;
  controller_->defaults().setValue(kWindowStateKey, std::move(state));
}

// Closing asks the page to save first; the window goes when the save request ends.
gboolean TrevolinApp::onCloseRequest(GtkWindow*, TrevolinApp* self) {
  if (self->closing_) return FALSE;
  self->saveWindowState();
  self->pages_->beginBackgroundFlush();
  if (!self->pages_->flushing()) {  // nothing to wait for
    self->checkSavedBeforeClosing();
    return FALSE;
  }
  self->closeAfterSave_ = true;
  return TRUE;
}

// The session is about to end (logout, shutdown): the page saves, and the session waits for
// it (begin() holds it back while the save request runs).
void TrevolinApp::onQueryEnd(GtkApplication*, TrevolinApp* self) {
  if (self->pages_) self->pages_->beginBackgroundFlush();
}

void TrevolinApp::begin(const char*) {
  g_application_hold(application());
  // The session does not end under a save, as it would not under an unsaved document.
  logoutInhibitor_ = gtk_application_inhibit(GTK_APPLICATION(application()), window_,
                                             GTK_APPLICATION_INHIBIT_LOGOUT, kSavingReason);
}

void TrevolinApp::end() {
  if (closeAfterSave_) {
    closeAfterSave_ = false;
    closing_ = true;
    checkSavedBeforeClosing();
    main_.post([this] {
      if (window_) closeWindow();
    });
  }
  if (logoutInhibitor_ != 0) {
    gtk_application_uninhibit(GTK_APPLICATION(application()), logoutInhibitor_);
    logoutInhibitor_ = 0;
  }
  g_application_release(application());
}

}  // namespace trevolin
