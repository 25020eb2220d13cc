// The main thread's cost of the page's "setPreferences", through the controller, the chrome view
// and the web view as the app puts them together, against a reference in the same run: the same
// message with a theme the shell refuses (parsed, read and answered, no preference work).
//   (a) the same preferences again and again: what the page sends at every start and whenever
//       it saves its settings (goal: under 1 ms a call, near the reference);
//   (b) preferences that change at each call, each applied at once: the theme and the language
//       together, the theme alone (light and dark), the language alone.
// A call is timed from the message to its reply handed to the web view; what GTK does at the
// next frame (style, layout) runs outside the measure.
// Needs a display and a session bus: dbus-run-session -- xvfb-run -a build/bench/preferences_bench
#include <adwaita.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "chrome/gtk_chrome_view.h"
#include "chrome_texts.h"
#include "main_loop.h"
#include "support.h"
#include "webhost/webkit_page.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;

std::string preferencesMessage(const char* theme, const char* language) {
  Json preferences{{"theme", theme}, {"language", language}, {"accent", "blue"}};
  return Json{{"operation", "setPreferences"}, {"id", "prefs"}, {"preferences", preferences}}
      .dump();
}

void drainGLib() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  adw_init();
  int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  auto base =
      std::filesystem::temp_directory_path() / ("trevolin-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "web");
  std::ofstream(base / "web/index.html") << "<!doctype html><meta charset=utf-8><title>P</title>";

  MainQueue main;
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main, store, "https://site.example"};
  std::shared_ptr<WebKitPage> page;
  WebViewOptions options;
  options.webRoot = (base / "web").string();
  auto controller = NativeController::create(std::move(services));
  auto host = webhost::install(*controller);
  auto view = chrome::NativeChromeView::create(controller, [&] {
    if (!page) {
      page = WebKitPage::create(controller, host, options);
      host->load(page);
    }
    return page->widget();
  });
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 720);
  gtk_window_set_child(GTK_WINDOW(window), view->widget());
  gtk_window_present(GTK_WINDOW(window));
  trevolin::testing::runMainLoopUntil([&] { return gtk_widget_get_mapped(view->widget()); });
  // What the page shows most of the time: the community tab with its search and buttons.
  auto state = NativeChromeState::fromMessage(Json::parse(bench::typicalText()));
  if (!state) {
    std::printf("the chrome state was refused\n");
    return 1;
  }
  controller->applyChrome(std::move(*state));
  main.runPending();
  drainGLib();

  // Milliseconds of the main thread from each message to its reply, one call at a time.
  auto timed = [&](const std::vector<std::string>& messages) {
    std::vector<double> costs;
    for (int i = 0; i < calls; ++i) {
      const std::string& text = messages[i % messages.size()];
      auto start = Clock::now();
      controller->handleMessage({true, "app", "local", text});
      main.runPending();
      costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      drainGLib();
    }
    return costs;
  };
  const std::vector<std::string> refused{preferencesMessage("sepia", "en")};
  const std::vector<std::string> same{preferencesMessage("dark", "en")};
  const std::vector<std::string> both{preferencesMessage("light", "uk"),
                                      preferencesMessage("dark", "en")};
  const std::vector<std::string> theme{preferencesMessage("light", "en"),
                                       preferencesMessage("dark", "en")};
  const std::vector<std::string> language{preferencesMessage("dark", "uk"),
                                          preferencesMessage("dark", "en")};
  timed(both);  // warm: both schemes' style sheets and both languages' texts once
  std::vector<double> reference = timed(refused);
  std::vector<double> unchanged = timed(same);
  std::vector<double> changed = timed(both);
  std::vector<double> themeOnly = timed(theme);
  std::vector<double> languageOnly = timed(language);
  double total = 0;
  for (double cost : unchanged) total += cost;

  std::printf("reference, a theme the shell refuses (parsed, answered): %.4f ms a call\n",
              median(reference));
  std::printf("(a) the same preferences: %.4f ms a call (median of %d), %.1f ms for all\n",
              median(unchanged), calls, total);
  std::printf("    same / reference = %.2fx (goal: under 1 ms a call)\n",
              median(unchanged) / median(reference));
  std::printf("(b) changed at each call, theme and language: %.3f ms a call (median of %d)\n",
              median(changed), calls);
  std::printf("    theme only (light and dark): %.3f ms; language only: %.3f ms\n",
              median(themeOnly), median(languageOnly));
  gtk_window_destroy(GTK_WINDOW(window));
  drainGLib();
  view.reset();
  controller->worker().sync();
  host->attachPage(nullptr);
  page.reset();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(base, ignored);
  return 0;
}
