// The web host's costs next to WebKit's own, in the same process and the same run:
//   (a) loading a page with many assets over app://local against the same files over file://;
//   (b) a bridge round trip (post a request, receive its reply event) against a bare WebKit
//       script-message handler that answers at once;
//   (c) reading the last megabyte of a 200 MB asset through a byte range against reading a 1 MB
//       asset whole, both over app://local.
// Needs a display (run it under xvfb-run).
#include <gtk/gtk.h>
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
#include "common/glib_main_queue.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "main_loop.h"
#include "webhost/web_view.h"
#include "webhost/webkit_fixture.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;
constexpr auto kNoLimit = std::chrono::hours(1);

void iterateUntil(const std::function<bool()>& done) {
  trevolin::testing::runMainLoopUntil(done, kNoLimit);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, bool* finished) {
  if (event == WEBKIT_LOAD_FINISHED) *finished = true;
}

// 150 scripts, 50 style sheets and 100 images of a few kilobytes each.
void writeAssets(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "assets");
  std::string html = "<!doctype html><meta charset=utf-8><title>assets</title>";
  std::string filler(3000, ' ');
  for (int i = 0; i < 150; ++i) {
    std::ofstream(root / "assets" / ("s" + std::to_string(i) + ".js"))
        << "window.__n=(window.__n||0)+1;/*" << filler << "*/";
    html += "<script src=\"assets/s" + std::to_string(i) + ".js\"></script>";
  }
  for (int i = 0; i < 50; ++i) {
    std::ofstream(root / "assets" / ("c" + std::to_string(i) + ".css"))
        << ".c" << i << "{color:red}/*" << filler << "*/";
    html += "<link rel=stylesheet href=\"assets/c" + std::to_string(i) + ".css\">";
  }
  // A small valid SVG stands in for images.
  for (int i = 0; i < 100; ++i) {
    std::ofstream(root / "assets" / ("i" + std::to_string(i) + ".svg"))
        << "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='"
        << (i % 8 + 1) << "'/><!--" << filler << "--></svg>";
    html += "<img src=\"assets/i" + std::to_string(i) + ".svg\">";
  }
  std::ofstream(root / "index.html") << html;
}

// A file of `size` bytes that are not all zeros (every 4 KiB block starts with its number).
void writeLargeFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(4096, 'x');
  for (std::size_t written = 0; written < size; written += block.size()) {
    std::string number = std::to_string(written / block.size());
    block.replace(0, number.size(), number);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

// Milliseconds for `n` fetches of `url` with `range` (or none), each read to its end.
std::string timedFetches(const std::string& url, const std::string& range, int n) {
  return "const n = " + std::to_string(n) + ", start = performance.now();\n" +
         "for (let i = 0; i < n; i++) {\n" + "  const r = await fetch('" + url + "'" +
         (range.empty() ? std::string() : ", {headers: {Range: '" + range + "'}}") + ");\n" +
         "  if ((await r.arrayBuffer()).byteLength !== 1048576) throw new Error('short read');\n" +
         "}\n" + "return (performance.now() - start) / n;";
}

// Loads `uri` in `view` and returns the milliseconds until the load finished.
double timeLoad(WebKitWebView* view, const std::string& uri) {
  bool finished = false;
  SignalConnection loaded = connect(view, "load-changed", onLoadChanged, &finished);
  auto start = Clock::now();
  webkit_web_view_load_uri(view, uri.c_str());
  iterateUntil([&] { return finished; });
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `body` as an async function in the page; returns its numeric result.
double callNumber(WebKitWebView* view, const std::string& body) {
  return trevolin::testing::callScript(view, body, kNoLimit).get<double>();
}

// The comparison handler: answers at once with the same event a reply uses.
void onBareMessage(WebKitUserContentManager*, JSCValue* value, WebKitWebView* view) {
  auto id = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "id"));
  GCharPtr text{jsc_value_to_json(id.get(), 0)};
  std::string script = "window.dispatchEvent(new CustomEvent('kadrix-native-result',{detail:{id:" +
                       std::string(text.get()) + ",operation:'probe',ok:false}}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Sequential round trips: each request waits for its reply event before the next is sent.
constexpr char kRoundTrips[] = R"(
  const n = 300;
  const start = performance.now();
  for (let i = 0; i < n; i++) {
    await new Promise(resolve => {
      const id = 'b' + i;
      const done = e => { if (e.detail.id === id) { window.removeEventListener('kadrix-native-result', done); resolve(); } };
      window.addEventListener('kadrix-native-result', done);
      window.webkit.messageHandlers[HANDLER].postMessage({operation: OPERATION, id});
    });
  }
  return (performance.now() - start) / n;)";

std::string roundTrips(const char* handler, const char* operation = "probe") {
  std::string body = kRoundTrips;
  body.replace(body.find("HANDLER"), 7, std::string("'") + handler + "'");
  body.replace(body.find("OPERATION"), 9, std::string("'") + operation + "'");
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  auto base =
      std::filesystem::temp_directory_path() / ("trevolin-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  writeAssets(base / "web");
  constexpr std::size_t kLarge = 200u * 1024 * 1024, kMegabyte = 1024 * 1024;
  writeLargeFile(base / "web/large.bin", kLarge);
  writeLargeFile(base / "web/megabyte.bin", kMegabyte);

  MainQueue main;
  GLibMainQueueDriver driver(main);
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main, store, "https://site.example"};
  std::shared_ptr<WebKitPage> page;
  WebViewOptions options;
  options.webRoot = (base / "web").string();
  services.makeWebPage = [&](NativeController& c) -> std::shared_ptr<WebPage> {
    page = WebKitPage::create(c.shared_from_this(), options);
    return page;
  };
  auto controller = NativeController::create(std::move(services));
  controller->makeWebView();

  // The comparison web view: plain WebKit, same process, file:// access allowed.
  auto bareContent = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(bareContent.get(), "bare", nullptr);
  auto bareView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", bareContent.get(), nullptr)));
  WebKitWebView* bare = bareView.get();
  SignalConnection bareHandler =
      connect(bareContent.get(), "script-message-received::bare", onBareMessage, bare);

  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(page->widget(), 400, 400);
  gtk_widget_set_size_request(GTK_WIDGET(bare), 400, 400);
  gtk_box_append(GTK_BOX(box), page->widget());
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(bare));
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  iterateUntil([&] { return controller->ready(); });

  // (a) Warm both once, then alternate.
  std::string fileURI = "file://" + (base / "web/index.html").string();
  timeLoad(page->view(), "app://local/index.html");
  timeLoad(bare, fileURI);
  std::vector<double> app, file;
  for (int i = 0; i < runs; ++i) {
    app.push_back(timeLoad(page->view(), "app://local/index.html"));
    file.push_back(timeLoad(bare, fileURI));
  }
  std::printf("(a) page with 300 assets: app://local %.1f ms, file:// %.1f ms (median of %d)\n",
              median(app), median(file), runs);
  std::printf("    app://local / file:// = %.2fx (goal <= 1.1x)\n", median(app) / median(file));

  // (b) Bridge round trips.
  std::vector<double> bridge, direct;
  for (int i = 0; i < runs; ++i) {
    bridge.push_back(callNumber(page->view(), roundTrips("kadrix")));
    direct.push_back(callNumber(bare, roundTrips("bare")));
  }
  std::printf("(b) round trip: bridge %.3f ms, bare WebKit handler %.3f ms (median)\n",
              median(bridge), median(direct));
  std::printf("    bridge / bare = %.2fx (goal <= 1.2x)\n", median(bridge) / median(direct));
  if (getenv("TREVOLIN_BENCH_DETAIL")) {
    // A request answered at intake, on the main thread, without the worker.
    std::vector<double> intake;
    for (int i = 0; i < std::max(3, runs / 3); ++i) {
      intake.push_back(callNumber(page->view(), roundTrips("kadrix", "presentMainMenu")));
    }
    std::printf("    intake-only round trip %.3f ms\n", median(intake));
  }

  // (c) The last megabyte of a large file against a megabyte file (both warm in the page cache).
  timeLoad(page->view(), "app://local/index.html");
  std::string lastMegabyte =
      "bytes=" + std::to_string(kLarge - kMegabyte) + "-" + std::to_string(kLarge - 1);
  callNumber(page->view(), timedFetches("app://local/large.bin", lastMegabyte, 2));
  callNumber(page->view(), timedFetches("app://local/megabyte.bin", "", 2));
  std::vector<double> ranged, whole;
  for (int i = 0; i < runs; ++i) {
    ranged.push_back(
        callNumber(page->view(), timedFetches("app://local/large.bin", lastMegabyte, 5)));
    whole.push_back(callNumber(page->view(), timedFetches("app://local/megabyte.bin", "", 5)));
  }
  std::printf("(c) 1 MB: last MB of 200 MB by range %.2f ms, 1 MB file %.2f ms (median)\n",
              median(ranged), median(whole));
  std::printf("    range / whole = %.2fx (goal about 1x)\n", median(ranged) / median(whole));

  gtk_window_destroy(GTK_WINDOW(window));
  controller->worker().sync();
  controller->attachPage(nullptr);
  page.reset();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(base, ignored);
  return 0;
}
