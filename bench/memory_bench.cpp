// The app's memory beside a bare WebKitGTK window program showing the same page (the bundled
// web application), each settled for 8 s: proportional set size (PSS) summed over the process
// and all its descendants (UI, web, network and helper processes). Then the app's UI process
// alone: settled, after a first use of each thing below (whose code and caches come in then),
// and after ten exports (each ends in the save dialog, which the user closes), twenty sheets
// opened and closed, and 1,000 chrome states. Needs a display and a session bus:
//   dbus-run-session -- xvfb-run -a build/bench/memory_bench
#include <adwaita.h>
#include <dirent.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "common/base64.h"
#include "main_loop.h"
#include "support.h"

namespace {

using namespace trevolin;
constexpr auto kSettle = std::chrono::seconds(8);

// PSS of one process in KiB (0 when it is gone).
long pssOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    // The colon in the prefix keeps out the breakdown lines such as "Pss_Anon:"; atol then skips
    // the padding before the number.
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

// PSS of `root` and every process below it, in MiB.
double treePss(pid_t root) {
  // Maps a parent's pid to its children, filled by one pass over /proc and then walked down from
  // `root`. PSS divides a shared page among the processes that map it, so a page shared by four
  // adds a quarter for each and the sum doesn't count it four times.
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      pid_t pid = std::atoi(entry->d_name);
      // Entries that aren't processes, such as "self", become 0 here.
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat;
      std::getline(in, stat);
      // The command name sits in parentheses and may hold spaces or parentheses itself, so parsing
      // starts after the last one: "71 (Web Content) S 70 ..." leaves "S 70 ...", giving state S
      // and parent 70. A process that has just gone leaves an empty line and is skipped.
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      children.emplace(parent, pid);
    }
    closedir(proc);
  }
  long total = 0;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    total += pssOf(pid);
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
  }
  return total / 1024.0;
}

// Keeps the main loop running during the wait, so that the page can load and timers can fire,
// instead of sleeping through it.
void settle() {
  auto end = std::chrono::steady_clock::now() + kSettle;
  trevolin::testing::runMainLoopUntil([&] { return std::chrono::steady_clock::now() > end; },
                                      kSettle * 2);
}

// Standard output is a pipe in a child, hence fully buffered; without the flush the parent would
// wait for a line that never left.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Blocks without running the main loop, so the UI process stands still while the parent measures
// it. End of input means the parent is gone, and the child exits too.
void waitForGo() {
  char buffer[8];
  if (!std::fgets(buffer, sizeof buffer, stdin)) std::exit(1);
}

// A PNG of `width` × `height` through GTK's own encoder.
std::string pngFrame(int width, int height, int n) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + n);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  // g_bytes_new copies the pixels, and the texture holds its own reference, so ours can be dropped
  // as soon as the texture exists.
  GBytes* pixels = g_bytes_new(rgba.data(), rgba.size());
  auto texture = GObjectPtr<GdkTexture>::adopt(
      gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, pixels, width * 4));
  g_bytes_unref(pixels);
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  std::string out(data, size);
  g_bytes_unref(png);
  return out;
}

void send(NativeController& c, const Json& body) {
  c.handleMessage({true, "app", "local", body.dump()});
}

// Calls the worker's sync() first, then dispatches what is ready on the default main context
// without blocking, until an iteration finds nothing to do.
void turn(NativeController& c) {
  c.worker().sync();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// What a user does for a while: exports, sheets, and the page's chrome states.
void workload(TrevolinApp& app, int exports, int sheets, int states) {
  NativeController& c = *app.controller();
  // Encoded once and sent for every frame, so making the PNG isn't repeated within the measured
  // work.
  std::string frame = base64::encode(pngFrame(320, 240, 0));
  for (int e = 0; e < exports; ++e) {
    std::string id = "export-" + std::to_string(e);
    send(c,
         {{"operation", "startVideo"}, {"id", id}, {"width", 320}, {"height", 240}, {"fps", 30}});
    for (int i = 0; i < 30; ++i) {
      send(c, {{"operation", "addVideoFrame"}, {"id", id}, {"index", i}, {"base64", frame}});
      turn(c);
    }
    send(c, {{"operation", "finishVideo"}, {"id", id}, {"filename", "clip.mp4"}});
    // The save dialog comes up; the user closes it.
    GtkWindow* dialog = nullptr;
    trevolin::testing::runMainLoopUntil([&] {
      turn(c);
      GListModel* windows = gtk_window_get_toplevels();
      for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        // The list hands out a new reference for each item, which is released below; leaving it
        // out would leak windows in the very process being measured.
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        if (window != app.window() && gtk_widget_get_visible(GTK_WIDGET(window))) dialog = window;
        g_object_unref(window);
      }
      return dialog != nullptr;
    });
    if (dialog) gtk_window_close(dialog);
    turn(c);
  }
  for (int s = 0; s < sheets; ++s) {
    std::string id = "sheet-" + std::to_string(s);
    send(c,
         {{"operation", "presentNewProject"}, {"id", id}, {"title", "Sheet " + std::to_string(s)}});
    // Each sheet must be up before it is cancelled and gone before the next is asked for, so that
    // twenty sheets are twenty full cycles.
    trevolin::testing::runMainLoopUntil([&] { return c.activeSheet().has_value(); });
    c.cancelSheet(id);
    trevolin::testing::runMainLoopUntil([&] { return !c.activeSheet().has_value(); });
  }
  for (int i = 0; i < states; ++i) {
    // Screens alternate (even numbers "design", odd "home") and titles are numbered, so no state
    // equals the one before it.
    NativeChromeState state = trevolin::testing::homeState(i % 2 ? "home" : "design");
    state.title = "State " + std::to_string(i);
    send(c, {{"operation", "updateChrome"}, {"state", trevolin::testing::toJson(state)}});
    if (i % 10 == 0) turn(c);
  }
}

// Runs one measured program and speaks with the parent by lines: "ready" once settled, then a wait
// for "go". The shell mode then does its workloads, reports three KiB figures and waits for a
// second "go"; the bare mode ends after the first.
int child(const std::string& mode, const std::string& webRoot) {
  if (mode == "shell") {
    ShellOptions options;
    options.applicationID = "com.kadrix.TrevolinMemory" + std::to_string(getpid());
    options.paths = {webRoot, ""};
    Shell shell(options);
    TrevolinApp& app = shell.app();
    if (!g_application_register(app.application(), nullptr, nullptr)) return 1;
    app.startUp();
    app.present();
    if (!trevolin::testing::runMainLoopUntil([&] { return app.controller()->ready(); })) return 1;
    settle();
    say("ready");
    waitForGo();
    long cold = pssOf(getpid());
    // Brings in code and caches that load on first use, so growth from `before` to `after`
    // reflects repetition rather than first-time loading.
    workload(app, 1, 1, 10);
    settle();
    long before = pssOf(getpid());
    workload(app, 10, 20, 1000);
    settle();
    long after = pssOf(getpid());
    say(std::to_string(cold) + " " + std::to_string(before) + " " + std::to_string(after));
    waitForGo();
  } else {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    std::string uri = "file://" + webRoot + "/index.html";
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    settle();
    say("ready");
    waitForGo();
  }
  return 0;
}

// The parent's end of a child: its pid and the two pipes. line() blocks until the child writes and
// gives an empty string at end of file, which the callers' checks then treat as failure.
struct Child {
  GPid pid = 0;
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::string line() {
    char buffer[256] = {};
    if (!std::fgets(buffer, sizeof buffer, out)) return {};
    return buffer;
  }
  void go() {
    std::fputs("go\n", in);
    std::fflush(in);
  }
  // Sends the last "go" the child waits for, then reaps it, so the process has exited by the time
  // this returns.
  void end() {
    go();
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(in);
    std::fclose(out);
  }
};

Child start(const char* self, const char* mode, const std::string& webRoot) {
  const char* argv[] = {self, "--child", mode, webRoot.c_str(), nullptr};
  int in = -1, out = -1;
  Child c;
  // Without the do-not-reap flag GLib would detach the child, and waitpid in end() could not
  // collect it.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &c.pid, &in, &out,
                                nullptr, nullptr)) {
    std::exit(1);
  }
  c.in = fdopen(in, "w");
  c.out = fdopen(out, "r");
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    gtk_init();
    // Only the app's mode loads up libadwaita's state; the bare window is to stay plain GTK and
    // WebKit.
    if (std::strcmp(argv[2], "shell") == 0) adw_init();
    return child(argv[2], argv[3]);
  }
  std::string webRoot = std::filesystem::canonical(TREVOLIN_WEB_ROOT).string();
  auto home = std::filesystem::temp_directory_path() /
              ("trevolin-memory-bench-" + std::to_string(getpid()));
  for (const char* leaf : {"config", "data", "cache"}) {
    std::filesystem::create_directories(home / leaf);
  }
  // Set before either child starts, since they inherit the environment: both then use fresh
  // directories instead of the user's own settings and caches.
  g_setenv("XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);

  // The bare window is measured and ended before the app starts. Were both alive, library pages
  // they share would be split between the two trees and lower both figures.
  Child bare = start(argv[0], "bare", webRoot);
  if (bare.line().rfind("ready", 0) != 0) return 1;
  double barePss = treePss(bare.pid);
  bare.end();

  Child app = start(argv[0], "shell", webRoot);
  if (app.line().rfind("ready", 0) != 0) return 1;
  double appPss = treePss(app.pid);
  std::printf(
      "settled with the bundled page, PSS over the process tree: app %.0f MiB, bare "
      "WebKitGTK window %.0f MiB\n",
      appPss, barePss);
  std::printf("    app / bare = %.2fx (goal <= 1.05x)\n", appPss / barePss);
  app.go();
  long cold = 0, before = 0, after = 0;
  // Three KiB values in the order child() prints them; line() blocks here through both workloads
  // and their settling.
  if (std::sscanf(app.line().c_str(), "%ld %ld %ld", &cold, &before, &after) != 3) return 1;
  std::printf(
      "the app's UI process, PSS: settled %.0f MiB; after a first export, sheet and 10 "
      "states %.0f MiB (%+.1f%%);\n",
      cold / 1024.0, before / 1024.0, 100.0 * (before - cold) / cold);
  std::printf(
      "    after 10 exports, 20 sheets and 1,000 chrome states more %.0f MiB: %+.1f%% over "
      "the first use, %+.1f%% over settled (goal <= +5%%)\n",
      after / 1024.0, 100.0 * (after - before) / before, 100.0 * (after - cold) / cold);
  app.end();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(home, ignored);
  return 0;
}
