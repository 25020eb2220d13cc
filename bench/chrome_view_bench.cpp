// The native chrome's costs next to the reference each is measured against, in one run:
//   (a) applying the largest chrome state the page may publish to the views (parse, accept,
//       update every view, reconcile the 32 content buttons) against the bare JSON parse of
//       the same text (goal <= 2x);
//   (b) start to first page loaded with the chrome drawn, the app against a bare WebKitGTK
//       window program loading the same page (goal <= 1.1x). Both are this program started
//       again as a child, so each start pays for a new process and a new web process; then
//       again with both drawing through cairo, to tell the GL renderer's part;
//   (c) start to the page's load as the page sees it: a page whose load handler sends a
//       message through the bridge ("openExternal"), against the bare window with a message
//       handler of the same name (goal <= 1.1x); and against the same bare window in a program
//       that also starts libadwaita (its style sheet is the one start-up cost the chrome adds
//       that a bare WebKitGTK window does not have).
// Needs a display and a session bus: dbus-run-session -- xvfb-run -a build/bench/chrome_view_bench
#include <adwaita.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "bench_support.h"
#include "chrome/gtk_chrome_view.h"
#include "chrome_texts.h"
#include "main_loop.h"
#include "support.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void applyingTheLargestState(int runs) {
  MainQueue main;
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main, store, "https://site.example"};
  auto controller = NativeController::create(std::move(services));
  controller->attachPage(std::make_shared<trevolin::testing::FakeWebPage>());
  auto view = chrome::NativeChromeView::create(controller, [] { return gtk_drawing_area_new(); });
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
  gtk_window_set_child(GTK_WINDOW(window), view->widget());
  gtk_window_present(GTK_WINDOW(window));
  trevolin::testing::runMainLoopUntil([&] { return gtk_widget_get_mapped(view->widget()); });

  // Two states that differ in every button's frame, so each update moves all 32.
  const std::string texts[] = {bench::largestText(0), bench::largestText(1)};
  for (const auto& text : texts) {
    if (!NativeChromeState::fromMessage(Json::parse(text))) {
      std::printf("(a) the largest state was refused\n");
      return;
    }
  }
  std::vector<double> parse, accept, apply;
  for (int i = 0; i < runs; ++i) {
    const std::string& text = texts[i % 2];
    auto start = Clock::now();
    Json bare = Json::parse(text);
    parse.push_back(since(start));
    start = Clock::now();
    Json value = Json::parse(text);
    auto state = NativeChromeState::fromMessage(value);
    accept.push_back(since(start));
    controller->applyChrome(std::move(*state));
    apply.push_back(since(start));
    main.runPending();
    // The layout the update asked for happens here, outside the measure, as it would at the
    // next frame.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  std::printf(
      "(a) largest state (%zu bytes): parse %.1f us, parse + accept %.1f us, parse + accept + "
      "views %.1f us (median of %d)\n",
      texts[0].size(), median(parse), median(accept), median(apply), runs);
  std::printf("    applied / parse = %.2fx (goal <= 2x)\n", median(apply) / median(parse));
  gtk_window_destroy(GTK_WINDOW(window));
}

// A child: starts, loads the page, waits for the first frame drawn after it, says "ready".
void onAfterPaint(GdkFrameClock*, bool* painted) {
  *painted = true;
}

bool paintedOnce(GtkWidget* window) {
  bool painted = false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return false;
  gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), &painted);
  gtk_widget_queue_draw(window);
  trevolin::testing::runMainLoopUntil([&] { return painted; });
  g_signal_handler_disconnect(clock, handler);
  return painted;
}

void onLoaded(WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
  if (event == WEBKIT_LOAD_FINISHED) *loaded = true;
}

void onLoadMessage(WebKitUserContentManager*, JSCValue*, bool* loaded) {
  *loaded = true;
}

// The page for (c): tells the native side of its load through the channel.
constexpr char kLoadReportingPage[] =
    "<!doctype html><meta charset=utf-8><title>Load</title><h1>Loaded</h1><script>"
    "addEventListener('load',()=>window.webkit.messageHandlers.kadrix.postMessage("
    "{operation:'openExternal',id:'load',url:'https://loaded.example/'}));</script>";

int child(const std::string& mode, const std::string& webRoot) {
  if (mode == "shell-load") {
    bool loaded = false;
    ShellOptions options;
    options.applicationID = "com.kadrix.TrevolinBench" + std::to_string(getpid());
    options.paths = {webRoot, ""};
    options.opener = [&](const std::string& url) { loaded = url == "https://loaded.example/"; };
    Shell shell(options);
    TrevolinApp& app = shell.app();
    if (!g_application_register(app.application(), nullptr, nullptr)) return 1;
    app.startUp();
    app.present();
    trevolin::testing::runMainLoopUntil([&] { return loaded; });
    if (!loaded) return 1;
  } else if (mode == "bare-load" || mode == "adw-bare-load") {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "kadrix", nullptr);
    bool loaded = false;
    g_signal_connect(content, "script-message-received::kadrix", G_CALLBACK(onLoadMessage),
                     &loaded);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    std::string uri = "file://" + webRoot + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    trevolin::testing::runMainLoopUntil([&] { return loaded; });
    if (!loaded) return 1;
  } else if (mode == "shell") {
    ShellOptions options;
    options.applicationID = "com.kadrix.TrevolinBench" + std::to_string(getpid());
    options.paths = {webRoot, ""};
    Shell shell(options);
    TrevolinApp& app = shell.app();
    if (!g_application_register(app.application(), nullptr, nullptr)) return 1;
    app.startUp();
    app.present();
    // Loaded, the page's chrome state taken, and drawn.
    trevolin::testing::runMainLoopUntil([&] {
      return app.controller()->ready() && app.controller()->chrome().scopeID != kNoScopeID;
    });
    if (!paintedOnce(GTK_WIDGET(app.window()))) return 1;
  } else {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
    GtkWidget* view = webkit_web_view_new();
    // The page's scripts are modules, which WebKit runs from file:// only with these (the app
    // serves the same files from its own scheme): without them the bare window would skip the
    // page's scripts and draw an emptier page.
    webkit_settings_set_allow_file_access_from_file_urls(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoaded), &loaded);
    std::string uri = "file://" + webRoot + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    trevolin::testing::runMainLoopUntil([&] { return loaded; });
    if (!paintedOnce(window)) return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return 0;
}

// Milliseconds from starting a child to its "ready".
double startChild(const char* self, const char* mode, const std::string& webRoot) {
  const char* argv[] = {self, "--child", mode, webRoot.c_str(), nullptr};
  int out = -1;
  GPid pid = 0;
  auto start = Clock::now();
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr, &out,
                                nullptr, nullptr)) {
    return -1;
  }
  char buffer[16] = {};
  ssize_t got = read(out, buffer, sizeof buffer - 1);
  double elapsed = since(start) / 1000;
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  return got > 0 && std::strncmp(buffer, "ready", 5) == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    gtk_init();
    // The app starts libadwaita itself, when it chooses; a bare program has no use for it.
    if (std::strcmp(argv[2], "adw-bare-load") == 0) adw_init();
    return child(argv[2], argv[3]);
  }
  gtk_init();
  adw_init();
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
  applyingTheLargestState(runs * 50);

  std::string webRoot = std::filesystem::canonical(TREVOLIN_WEB_ROOT).string();
  // Private settings, caches and web data for the children.
  auto home =
      std::filesystem::temp_directory_path() / ("trevolin-bench-" + std::to_string(getpid()));
  for (const char* leaf : {"config", "data", "cache"}) {
    std::filesystem::create_directories(home / leaf);
  }
  g_setenv("XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  startChild(argv[0], "bare", webRoot);  // warm the disk cache for both
  startChild(argv[0], "shell", webRoot);
  // Medians of the app's and the bare window's start to a drawn page, taken in turns.
  auto startToDrawn = [&](std::vector<double>& app, std::vector<double>& bare) {
    for (int i = 0; i < runs; ++i) {
      double a = startChild(argv[0], "shell", webRoot);
      double b = startChild(argv[0], "bare", webRoot);
      if (a < 0 || b < 0) return false;
      app.push_back(a);
      bare.push_back(b);
    }
    return true;
  };
  std::vector<double> app, bare;
  if (!startToDrawn(app, bare)) {
    std::printf("(b) a child did not get ready\n");
    return 1;
  }
  std::printf(
      "(b) start to first page drawn: app with chrome %.0f ms, bare WebKitGTK window "
      "%.0f ms (median of %d)\n",
      median(app), median(bare), runs);
  std::printf("    app / bare = %.2fx (goal <= 1.1x)\n", median(app) / median(bare));
  // The same with both drawing through cairo rather than GL: under a software GL (Xvfb's
  // llvmpipe) each kind of node the chrome draws first (text, icons, shadows, clips) costs a
  // shader compiled at run time, which a bare web view does not draw. The gap between the two
  // lines is that cost.
  std::optional<std::string> renderer;
  if (const char* set = g_getenv("GSK_RENDERER")) renderer = set;
  g_setenv("GSK_RENDERER", "cairo", TRUE);
  std::vector<double> appCairo, bareCairo;
  bool cairoReady = startToDrawn(appCairo, bareCairo);
  if (renderer) {
    g_setenv("GSK_RENDERER", renderer->c_str(), TRUE);
  } else {
    g_unsetenv("GSK_RENDERER");
  }
  if (!cairoReady) {
    std::printf("(b) a child drawing with cairo did not get ready\n");
    return 1;
  }
  std::printf("    both drawing with cairo: app %.0f ms, bare %.0f ms, app / bare = %.2fx\n",
              median(appCairo), median(bareCairo), median(appCairo) / median(bareCairo));

  std::filesystem::create_directories(home / "load");
  std::ofstream(home / "load/index.html") << kLoadReportingPage;
  std::string loadRoot = (home / "load").string();
  startChild(argv[0], "bare-load", loadRoot);
  startChild(argv[0], "shell-load", loadRoot);
  std::vector<double> appLoad, bareLoad, adwLoad;
  for (int i = 0; i < runs; ++i) {
    double a = startChild(argv[0], "shell-load", loadRoot);
    double b = startChild(argv[0], "bare-load", loadRoot);
    double c = startChild(argv[0], "adw-bare-load", loadRoot);
    if (a < 0 || b < 0 || c < 0) {
      std::printf("(c) a child did not get ready\n");
      return 1;
    }
    appLoad.push_back(a);
    bareLoad.push_back(b);
    adwLoad.push_back(c);
  }
  std::printf(
      "(c) start to the page's load, as the page tells it: app %.0f ms, bare WebKitGTK window "
      "%.0f ms (median of %d)\n",
      median(appLoad), median(bareLoad), runs);
  std::printf("    app / bare = %.2fx (goal <= 1.1x)\n", median(appLoad) / median(bareLoad));
  std::printf("    app / bare window with libadwaita started (%.0f ms) = %.2fx\n", median(adwLoad),
              median(appLoad) / median(adwLoad));
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(home, ignored);
  return 0;
}
