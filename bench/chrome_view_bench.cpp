// The native chrome's costs next to the reference each is measured against, in one run:
//   (a) applying the largest chrome state the page may publish to the views (parse, accept,
//       update every view, reconcile the 32 content buttons) against the bare JSON parse of
//       the same text (goal <= 2x);
//   (b) start-up: the app (this program started again as a child, composed by the same Shell
//       and run by the same g_application_run as the trevolin program, with its libraries)
//       against bare_webkit, a program of GTK and WebKitGTK alone, both new processes loading
//       the bundled web application from app://local with a line added that reports the
//       page's load through the bridge. Each prints when the report arrived and when its
//       window drew its next frame; 3 runs of N starts each after one unmeasured start of
//       each, the two programs in turns and each first every other time, the medians compared
//       (goal <= 1.1x for both, in each run).
// Needs a display and a session bus: dbus-run-session -- xvfb-run -a build/bench/chrome_view_bench
#include <adwaita.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "common/signal.h"
#include "main_loop.h"
#include "support.h"
#include "ui/gtk_renderer.h"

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
  webhost::install(*controller)->attachPage(std::make_shared<trevolin::testing::FakeWebPage>());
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

// The page reports its load through the bridge with this link, which the app hands to its
// opener and bare_webkit compares.
constexpr char kLoadMarker[] = "https://loaded.example/";
constexpr char kLoadReport[] =
    "<script>addEventListener('load',()=>window.webkit.messageHandlers.kadrix.postMessage("
    "{operation:'openExternal',id:'bench-load',url:'https://loaded.example/'}));</script>\n";

// The bundled web application, with the line that reports its load before </body>.
std::string writePage(const std::filesystem::path& folder, const std::string& webRoot) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy(
      webRoot, folder,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  GCharPtr text;
  if (!g_file_get_contents((folder / "index.html").c_str(), text.out(), nullptr, nullptr)) {
    return {};
  }
  std::string html = text.get();
  auto end = html.rfind("</body>");
  html.insert(end == std::string::npos ? html.size() : end, kLoadReport);
  std::ofstream(folder / "index.html", std::ios::trunc) << html;
  return folder.string();
}

// The app as the trevolin program runs it, with two watches: when the page's load report
// reaches the opener, and the window's next frame after it.
struct AppChild {
  TrevolinApp* app = nullptr;
  gint64 loadedAt = 0, drawnAt = 0;
  SignalConnection painted;
};

void onAppPainted(GdkFrameClock*, AppChild* child) {
  if (child->drawnAt != 0) return;
  child->drawnAt = g_get_monotonic_time();
  std::printf("load %" G_GINT64_FORMAT " frame %" G_GINT64_FORMAT "\n", child->loadedAt,
              child->drawnAt);
  std::fflush(stdout);
  g_application_quit(child->app->application());
}

int appChild(const char* self, const std::string& webRoot) {
  AppChild child;
  ShellOptions options;
  options.applicationID = "com.kadrix.TrevolinBench" + std::to_string(getpid());
  options.paths.webRoot = webRoot;
  options.opener = [&child](const std::string& url) {
    if (url != kLoadMarker || child.loadedAt != 0) return;
    child.loadedAt = g_get_monotonic_time();
    // The next frame the window draws: asked for, since the page may have been drawn already.
    GtkWidget* window = GTK_WIDGET(child.app->window());
    child.painted =
        connect(gtk_widget_get_frame_clock(window), "after-paint", onAppPainted, &child);
    gtk_widget_queue_draw(window);
  };
  Shell shell(options);
  child.app = &shell.app();
  // A page that never reports ends the child rather than the bench.
  g_timeout_add_seconds(
      60,
      [](gpointer app) {
        g_application_quit(G_APPLICATION(app));
        return G_SOURCE_REMOVE;
      },
      child.app->application());
  char* argv[] = {const_cast<char*>(self), nullptr};
  shell.run(1, argv);
  return child.drawnAt != 0 ? 0 : 1;
}

struct Start {
  double load, frame;  // milliseconds from the start of the process
};

// Starts `argv` and reads its "load <us> frame <us>" line.
std::optional<Start> start(const std::vector<std::string>& args, char** environment) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out = -1;
  GPid pid = 0;
  gint64 started = g_get_monotonic_time();
  // A process group of its own, to wait for its web processes too.
  GSpawnChildSetupFunc ownGroup = [](gpointer) { setpgid(0, 0); };
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                                ownGroup, nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
    return std::nullopt;
  }
  // Up to the end of the line: the child's web processes may hold the pipe open longer.
  std::string line;
  char buffer[256];
  while (line.find('\n') == std::string::npos) {
    ssize_t got = read(out, buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  // Its web and network processes end after it: all gone before the next one starts.
  for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) g_usleep(10000);
  long long load = 0, frame = 0;
  auto at = line.find("load ");
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "load %lld frame %lld", &load, &frame) != 2) {
    return std::nullopt;
  }
  return Start{static_cast<double>(load - started) / 1000,
               static_cast<double>(frame - started) / 1000};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return appChild(argv[0], argv[3]);
  gtk_init();
  adw_init();
  int starts = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  bench::printCores();
  // The renderer the app chooses on this display; the bare program is given the same, so that
  // both draw alike (on a software GL the app draws with cairo).
  auto drawing = ui::chooseRenderer(gdk_display_get_default());
  applyingTheLargestState(starts * 50);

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
  std::string page = writePage(home / "page", webRoot);
  if (page.empty()) {
    std::printf("(b) the page could not be written to %s\n", home.c_str());
    return 1;
  }
  char** appEnvironment = g_get_environ();
  char** bareEnvironment = g_get_environ();
  if (!drawing.renderer.empty()) {
    bareEnvironment = g_environ_setenv(bareEnvironment, "GSK_RENDERER", drawing.renderer.c_str(),
                                       FALSE);  // the user's choice holds for both
  }
  const char* bareRenderer = g_environ_getenv(bareEnvironment, "GSK_RENDERER");
  std::printf("(b) renderer: OpenGL %s; the app draws with %s, bare_webkit with %s\n",
              drawing.gl.empty() ? "none" : drawing.gl.c_str(),
              drawing.renderer.empty() ? "GTK's choice" : drawing.renderer.c_str(),
              bareRenderer ? bareRenderer : "GTK's choice");
  const std::vector<std::string> appArgs = {argv[0], "--child", "app", page};
  const std::vector<std::string> bareArgs = {TREVOLIN_BARE_WEBKIT, page, kLoadMarker};
  // Warm the disk cache and create each program's web data once.
  if (!start(appArgs, appEnvironment) || !start(bareArgs, bareEnvironment)) {
    std::printf("(b) a program did not report the page's load\n");
    return 1;
  }
  std::vector<double> loadRatios, frameRatios;
  for (int run = 1; run <= 3; ++run) {
    std::vector<double> appLoad, appFrame, bareLoad, bareFrame;
    for (int i = 0; i < starts; ++i) {
      // In turns, each first every other time: what the one before leaves behind (its processes
      // going, the disk cache) and the machine's other load fall on both alike.
      bool appFirst = i % 2 == 0;
      auto first =
          start(appFirst ? appArgs : bareArgs, appFirst ? appEnvironment : bareEnvironment);
      auto second =
          start(appFirst ? bareArgs : appArgs, appFirst ? bareEnvironment : appEnvironment);
      auto& app = appFirst ? first : second;
      auto& bare = appFirst ? second : first;
      if (!app || !bare) {
        std::printf("(b) a program did not report the page's load\n");
        return 1;
      }
      appLoad.push_back(app->load);
      appFrame.push_back(app->frame);
      bareLoad.push_back(bare->load);
      bareFrame.push_back(bare->frame);
    }
    loadRatios.push_back(median(appLoad) / median(bareLoad));
    frameRatios.push_back(median(appFrame) / median(bareFrame));
    std::printf(
        "(b) run %d, %d starts each, median (min): to the page's load app %.0f (%.0f) ms, bare "
        "%.0f (%.0f) ms, %.2fx (%.2fx); to the first frame after it app %.0f (%.0f) ms, bare "
        "%.0f (%.0f) ms, %.2fx (%.2fx)\n",
        run, starts, median(appLoad), bench::smallest(appLoad), median(bareLoad),
        bench::smallest(bareLoad), loadRatios.back(),
        bench::smallest(appLoad) / bench::smallest(bareLoad), median(appFrame),
        bench::smallest(appFrame), median(bareFrame), bench::smallest(bareFrame),
        frameRatios.back(), bench::smallest(appFrame) / bench::smallest(bareFrame));
    std::fflush(stdout);
  }
  std::printf(
      "    app / bare to the load, of the runs' medians: min %.2fx, median %.2fx, max %.2fx "
      "(goal <= 1.1x in each)\n",
      bench::smallest(loadRatios), median(loadRatios),
      *std::max_element(loadRatios.begin(), loadRatios.end()));
  std::printf(
      "    app / bare to the first frame, of the runs' medians: min %.2fx, median %.2fx, "
      "max %.2fx (goal <= 1.1x in each)\n",
      bench::smallest(frameRatios), median(frameRatios),
      *std::max_element(frameRatios.begin(), frameRatios.end()));
  g_strfreev(appEnvironment);
  g_strfreev(bareEnvironment);
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(home, ignored);
  return 0;
}
