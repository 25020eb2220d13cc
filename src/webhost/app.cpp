/*
 * Runs the application: it reads the command-line options, connects the controller to its
 * services, shows one window and holds back its closing while the page saves. GApplication drives
 * it by signals. The local options come first and can still change the paths; then "activate" or
 * "open" leads to startUp(), which creates the services once, and to present(), which builds a
 * window if there is none. A close request starts a background flush, and end() closes the window
 * again when that is over. window_ is null while there is no window.
 */
#include "webhost/app.h"

#include <unistd.h>

#include "account/curl_client.h"
#include "account/session_store.h"
#include "account/sign_in_start.h"
#include "build_config.h"
#include "media/ffmpeg_encoder.h"

namespace trevolin {
namespace {

bool isReadableFolder(const std::string& path) {
  // On a folder, the execute permission is what allows opening the files in it, so reading alone
  // is not enough.
  return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
         access(path.c_str(), R_OK | X_OK) == 0;
}

std::string userDirectory(const char* base, const char* leaf) {
  // For the base "/home/me/.cache" and the leaf "webkit" this gives
  // "/home/me/.cache/trevolin/webkit". It only composes the path and creates nothing.
  gchar* path = g_build_filename(base, "trevolin", leaf, nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// The accent colour of native controls, by appearance.
void applyAccent(GtkCssProvider* provider, bool dark) {
  std::string colour(accentHex(dark));
  std::string css = "@define-color accent_color " + colour + ";\n@define-color accent_bg_color " +
                    colour + ";\n@define-color accent_fg_color #ffffff;\n";
  // Loading replaces what the provider held, so the colours of the other appearance do not linger.
  gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

}  // namespace

// Only registers options, the quit action and signal handlers; the services wait for startUp(),
// after the options are known. The handlers hold a bare `this`, so the object must neither move
// nor go away while the application runs.
TrevolinApp::TrevolinApp(const char* applicationID)
    : application_(adw_application_new(
          applicationID,
          GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_CAN_OVERRIDE_APP_ID))),
      paths_(defaultPaths()) {
  GApplication* app = G_APPLICATION(application_);
  g_application_add_main_option(app, "web-root", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Serve the web application from DIR (for web developers)", "DIR");
  g_application_add_main_option(app, "inspect", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Enable WebKit's web inspector", nullptr);
  g_signal_connect(app, "handle-local-options",
                   G_CALLBACK(+[](GApplication*, GVariantDict* options, gpointer data) -> gint {
                     auto* self = static_cast<TrevolinApp*>(data);
                     const char* root = nullptr;
                     // The "&" in the format borrows the string from the dictionary, so `root` is
                     // not freed here.
                     if (g_variant_dict_lookup(options, "web-root", "^&ay", &root) && root) {
                       // Makes a relative folder absolute against the working directory: "web"
                       // given in /home/me/src becomes /home/me/src/web.
                       char* absolute = g_canonicalize_filename(root, nullptr);
                       self->paths_.webRoot = absolute;
                       g_free(absolute);
                     }
                     if (g_variant_dict_contains(options, "inspect")) self->inspector_ = true;
                     return -1;  // go on with the default handling
                   }),
                   this);
  // Quit closes the window the way the user would: the page saves first.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     auto* self = static_cast<TrevolinApp*>(data);
                     if (self->window_) {
                       gtk_window_close(self->window_);
                     } else {
                       g_application_quit(G_APPLICATION(self->application_));
                     }
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  // The action map holds its own reference, so ours is given up.
  g_object_unref(quit);
  static const char* const kQuitAccels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application_), "app.quit", kQuitAccels);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     static_cast<TrevolinApp*>(data)->present();
                   }),
                   this);
  g_signal_connect(app, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
                     auto* self = static_cast<TrevolinApp*>(data);
                     // Links may arrive before any activation, and the controller that takes them
                     // exists only after startUp().
                     self->startUp();
                     for (gint i = 0; i < count; ++i) {
                       gchar* uri = g_file_get_uri(files[i]);
                       if (uri) self->controller_->handleIncomingLink(uri);
                       g_free(uri);
                     }
                     self->present();
                   }),
                   this);
}

TrevolinApp::~TrevolinApp() {
  if (controller_) controller_->worker.sync();
  if (accent_) g_object_unref(accent_);
  g_object_unref(application_);
}

AppPaths TrevolinApp::defaultPaths() {
  // Run from the build tree, the shell serves the web application of the source tree.
  char executable[4096] = {};
  // readlink() adds no terminator, so the string is made from the returned length. On failure the
  // length is -1, the path stays empty and the installed folders are used.
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  std::string exe = length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : "";
  // The added slash keeps a sibling folder from matching: with the build folder /src/build,
  // /src/build-old/trevolin does not count as inside it.
  if (exe.rfind(std::string(build::kBuildDirectory) + "/", 0) == 0) {
    return {std::string(build::kSourceDirectory) + "/web",
            std::string(build::kSourceDirectory) + "/resources/native-bridge.js"};
  }
  return {std::string(build::kDataDirectory) + "/trevolin/web",
          std::string(build::kDataDirectory) + "/trevolin/native-bridge.js"};
}

int TrevolinApp::run(int argc, char** argv) {
  return g_application_run(G_APPLICATION(application_), argc, argv);
}

void TrevolinApp::startUp() {
  // Both "open" and present() come through here, and the controller marks the work as done. It is
  // created before the media, account and sign-in parts, which are installed into it.
  if (controller_) return;
  driver_ = std::make_unique<GLibMainQueueDriver>(main_);
  defaults_ = std::make_unique<JsonFileStore>(JsonFileStore::defaultPath());
  NativeController::Services services{main_, *defaults_, build::kSiteOrigin};
  WebViewOptions options;
  // An unreadable folder is passed on as an empty root; buildWindow() makes the same check and
  // shows an error page instead of the web view.
  options.webRoot = isReadableFolder(paths_.webRoot) ? paths_.webRoot : "";
  options.bridgeScript = paths_.bridgeScript;
  options.dataDirectory = userDirectory(g_get_user_data_dir(), "webkit");
  options.cacheDirectory = userDirectory(g_get_user_cache_dir(), "webkit");
  options.inspector = inspector_;
  // `options` is captured by value because the callback outlives this function. page_ keeps the
  // page so that buildWindow() can take its widget.
  services.makeWebPage = [this, options](NativeController& controller) -> std::shared_ptr<WebPage> {
    page_ = WebKitPage::create(controller.shared_from_this(), options);
    return page_;
  };
  services.openURL = [this](const std::string& url) {
    if (opener_) {
      opener_(url);
      return;
    }
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  };
  services.backgroundTasks = this;
  services.limits = limits_;
  controller_ = NativeController::create(std::move(services));

  // Asks for the window through a callback, since none exists yet when startUp() first runs.
  saveDialog_ = std::make_unique<GtkSaveDialog>([this] { return window_; });
  auto media = std::make_shared<media::Services>();
  media->temporaryDirectory = g_get_tmp_dir();
  media->saveDialog = saveDialog_.get();
  // Captures a copy of the folder rather than `media`, which would otherwise keep itself alive
  // through its own callback.
  media->startEncoder = [directory = media->temporaryDirectory](
                            const std::string& id, int64_t width, int64_t height, int64_t fps) {
    return startFfmpegEncoder(id, width, height, fps, directory);
  };
  media::install(*controller_, std::move(media));

  // A developer may trust one more CA (a local backend); the system store is always used.
  auto backend = std::make_shared<account::Services>();
  const char* extraCA = g_getenv("TREVOLIN_BACKEND_CA");
  backend->http = std::make_shared<account::CurlHttpClient>(extraCA ? extraCA : "");
  backend->tokens = std::make_shared<account::SessionStore>();
  // Passed by copy, because sign-in below shares the same HTTP client and session store.
  account::install(*controller_, backend);
  auto signIn = std::make_shared<account::SignInServices>();
  signIn->backend = std::move(backend);
  signIn->attemptLimit = signInLimit_;
  // Window and language are read when a sign-in begins, not now, so a later change of either is
  // picked up.
  signIn->makeWindow = [this](const std::string& url) -> std::shared_ptr<SignInSession> {
    return std::make_shared<GtkSignInWindow>(url, window_, browser_,
                                             controller_->preferences->language);
  };
  account::installSignIn(*controller_, std::move(signIn));

  accent_ = gtk_css_provider_new();
  AdwStyleManager* style = adw_style_manager_get_default();
  applyAccent(accent_, adw_style_manager_get_dark(style));
  g_signal_connect(style, "notify::dark",
                   G_CALLBACK(+[](AdwStyleManager* manager, GParamSpec*, gpointer data) {
                     applyAccent(GTK_CSS_PROVIDER(data), adw_style_manager_get_dark(manager));
                   }),
                   accent_);
  // The application priority ranks above the theme's, so these definitions win over Adwaita's.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(accent_),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void TrevolinApp::present() {
  startUp();
  // A repeated activation brings the existing window forward instead of building a second one.
  if (!window_) buildWindow();
  gtk_window_present(window_);
}

void TrevolinApp::buildWindow() {
  GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application_));
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, "Trevolin");
  gtk_window_set_default_size(window_, 1024, 720);
  GtkWidget* content;
  if (isReadableFolder(paths_.webRoot)) {
    // Has to come before page_ is used, as it is the makeWebPage callback that sets it.
    controller_->makeWebView();
    content = page_->widget();
  } else {
    content = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(content), "dialog-error-symbolic");
    adw_status_page_set_title(ADW_STATUS_PAGE(content), "The app's web files are missing");
    std::string description = "Trevolin could not read its web application from “" +
                              paths_.webRoot +
                              "”. Reinstall the app, or pass --web-root with a folder that "
                              "holds index.html.";
    adw_status_page_set_description(ADW_STATUS_PAGE(content), description.c_str());
  }
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);

  g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), this);
  // Active: the window has the focus.
  g_signal_connect(window, "notify::is-active",
                   G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer data) {
                     auto* self = static_cast<TrevolinApp*>(data);
                     if (gtk_window_is_active(w)) self->controller_->sendNativeActive();
                   }),
                   this);
  // Background: the window is minimised. The surface exists once the window is realised; its
  // handler ends with the window.
  g_object_set_data(G_OBJECT(window), "trevolin-app", this);
  g_signal_connect(
      window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
        g_signal_connect_object(
            surface, "notify::state", G_CALLBACK(+[](GdkSurface*, GParamSpec*, gpointer owner) {
              // The connection passes the window as its data, being the object whose end also ends
              // the handler, so the app is fetched from the window.
              auto* self =
                  static_cast<TrevolinApp*>(g_object_get_data(G_OBJECT(owner), "trevolin-app"));
              if (self) self->onSurfaceState();
            }),
            G_OBJECT(w), GConnectFlags(0));
      }),
      nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // Lets a later activation build a new window and keeps the other handlers off
                     // the destroyed one.
                     static_cast<TrevolinApp*>(data)->window_ = nullptr;
                   }),
                   this);
}

void TrevolinApp::onSurfaceState() {
  if (!window_) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  bool minimised = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
  // The state also changes for reasons such as maximising or tiling, so only the step from not
  // minimised to minimised starts a flush. A change while the window stays minimised starts no
  // second one.
  if (minimised && !minimised_) controller_->beginBackgroundFlush();
  minimised_ = minimised;
}

// Closing asks the page to save first; the window goes when the save request ends.
gboolean TrevolinApp::onCloseRequest(GtkWindow*, gpointer data) {
  auto* self = static_cast<TrevolinApp*>(data);
  // The second request, which end() sends after the save, passes here. FALSE lets GTK close the
  // window, TRUE keeps it open.
  if (self->closing_) return FALSE;
  self->controller_->beginBackgroundFlush();
  if (!self->controller_->backgroundFlushID) return FALSE;  // nothing to wait for
  self->closeAfterSave_ = true;
  return TRUE;
}

void TrevolinApp::begin(const char*) {
  // Holds are counted, so each begin() needs its end(). Until then the application keeps running
  // even if its last window goes.
  g_application_hold(G_APPLICATION(application_));
}

void TrevolinApp::end() {
  if (closeAfterSave_) {
    closeAfterSave_ = false;
    closing_ = true;
    // Posted so that the window closes after end() has returned to its caller, not in the middle
    // of it. The window is tested again when the task runs, since it may be gone by then.
    main_.post([this] {
      if (window_) gtk_window_close(window_);
    });
  }
  g_application_release(G_APPLICATION(application_));
}

}  // namespace trevolin
