// The web host's costs next to WebKit's own, in the same process and the same run:
//   (a) loading a page with many assets over app://local against the same files through a
//       minimal custom-scheme handler (reads the file, answers with a stream and a type from the
//       extension) and over file://, 3 runs;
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "common/glib_main_queue.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "main_loop.h"
#include "sheets/sheets.h"
#include "webhost/webkit_fixture.h"
#include "webhost/webkit_page.h"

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

// 150 scripts, 50 style sheets and 100 images of a few kilobytes each, and `pages` pages that
// link them all, page<n>.html with "?<n>" after each link.
void writeAssets(const std::filesystem::path& root, int pages) {
  std::filesystem::create_directories(root / "assets");
  std::vector<std::string> links;
  std::string filler(3000, ' ');
  for (int i = 0; i < 150; ++i) {
    std::ofstream(root / "assets" / ("s" + std::to_string(i) + ".js"))
        << "window.__n=(window.__n||0)+1;/*" << filler << "*/";
    links.push_back("<script src=\"assets/s" + std::to_string(i) + ".js?N\"></script>");
  }
  for (int i = 0; i < 50; ++i) {
    std::ofstream(root / "assets" / ("c" + std::to_string(i) + ".css"))
        << ".c" << i << "{color:red}/*" << filler << "*/";
    links.push_back("<link rel=stylesheet href=\"assets/c" + std::to_string(i) + ".css?N\">");
  }
  // A small valid SVG stands in for images.
  for (int i = 0; i < 100; ++i) {
    std::ofstream(root / "assets" / ("i" + std::to_string(i) + ".svg"))
        << "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='"
        << (i % 8 + 1) << "'/><!--" << filler << "--></svg>";
    links.push_back("<img src=\"assets/i" + std::to_string(i) + ".svg?N\">");
  }
  for (int page = 0; page < pages; ++page) {
    std::string html = "<!doctype html><meta charset=utf-8><title>assets</title>";
    for (std::string link : links) {
      link.replace(link.find("?N"), 2, "?" + std::to_string(page));
      html += link;
    }
    std::ofstream(root / ("page" + std::to_string(page) + ".html")) << html;
  }
  std::ofstream(root / "index.html") << "<!doctype html><meta charset=utf-8><title>index</title>";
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

// The reference for the shell's scheme: the least a handler can do. It reads the file whole and
// finishes the request with it and a type from a short table of extensions.
void onMinimalRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* root = static_cast<const std::string*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  GCharPtr file{path && std::strstr(path, "..") == nullptr
                    ? g_build_filename(root->c_str(), path, nullptr)
                    : nullptr};
  GCharPtr contents;
  gsize length = 0;
  if (!file || !g_file_get_contents(file.get(), contents.out(), &length, nullptr)) {
    GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found")};
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},
      {".js", "application/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
  };
  const char* type = "application/octet-stream";
  for (const auto& [extension, name] : kTypes) {
    if (g_str_has_suffix(file.get(), extension)) type = name;
  }
  GBytesPtr bytes{g_bytes_new_take(contents.release(), length)};
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(length), type);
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
  bench::printCores();
  int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  auto base =
      std::filesystem::temp_directory_path() / ("trevolin-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  writeAssets(base / "web", 4 * runs + 1);  // a page for each turn, the details' too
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
  auto controller = NativeController::create(std::move(services));
  auto host = webhost::install(*controller);
  sheets::install(*controller);
  page = WebKitPage::create(controller, host, options);
  host->load(page);

  // The comparison web views: plain WebKit, same process, one for the minimal scheme (registered
  // as the shell registers its own) and one for file://. One view each: a view that went from one
  // origin to the other would start a new web process at every load.
  std::string minimalRoot = (base / "web").string();
  WebKitWebContext* bareContext = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(bareContext, "minimal", onMinimalRequest, &minimalRoot,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(bareContext);
  webkit_security_manager_register_uri_scheme_as_secure(security, "minimal");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "minimal");
  auto bareContent = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(bareContent.get(), "bare", nullptr);
  auto bareView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", bareContent.get(), nullptr)));
  WebKitWebView* bare = bareView.get();
  auto minimalView = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  SignalConnection bareHandler =
      connect(bareContent.get(), "script-message-received::bare", onBareMessage, bare);

  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(page->widget(), 400, 400);
  gtk_widget_set_size_request(GTK_WIDGET(bare), 400, 400);
  gtk_widget_set_size_request(GTK_WIDGET(minimalView.get()), 400, 400);
  gtk_box_append(GTK_BOX(box), page->widget());
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(bare));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(minimalView.get()));
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  iterateUntil([&] { return controller->ready(); });

  // (a) Each turn loads a page of its own, whose 300 asset links carry its number as a query:
  // the same links again would come from WebKit's memory cache, and only the page itself would
  // reach the handler. Warm each once, then in turns.
  std::string fileBase = "file://" + (base / "web").string();
  auto load = [&](WebKitWebView* view, const std::string& origin, int turn) {
    return timeLoad(view, origin + "/page" + std::to_string(turn) + ".html");
  };
  int turn = 0;
  load(page->view(), "app://local", turn);
  load(minimalView.get(), "minimal://local", turn);
  load(bare, fileBase, turn);
  std::vector<double> shellToMinimal, minimalToFile, shellToFile;
  for (int run = 1; run <= 3; ++run) {
    std::vector<double> app, minimal, file;
    for (int i = 0; i < runs; ++i) {
      ++turn;
      app.push_back(load(page->view(), "app://local", turn));
      minimal.push_back(load(minimalView.get(), "minimal://local", turn));
      file.push_back(load(bare, fileBase, turn));
    }
    shellToMinimal.push_back(median(app) / median(minimal));
    minimalToFile.push_back(median(minimal) / median(file));
    shellToFile.push_back(median(app) / median(file));
    std::printf(
        "(a) run %d, page with 300 assets (median of %d): app://local %.1f ms, minimal scheme "
        "%.1f ms, file:// %.1f ms; shell / minimal %.2fx, minimal / file %.2fx\n",
        run, runs, median(app), median(minimal), median(file), shellToMinimal.back(),
        minimalToFile.back());
  }
  std::printf("    shell / minimal: min %.2fx, median %.2fx (goal <= 1.05x)\n",
              bench::smallest(shellToMinimal), median(shellToMinimal));
  std::printf("    minimal / file: min %.2fx, median %.2fx\n", bench::smallest(minimalToFile),
              median(minimalToFile));
  std::printf("    app://local / file://: min %.2fx, median %.2fx (goal <= 1.1x)\n",
              bench::smallest(shellToFile), median(shellToFile));

  if (getenv("TREVOLIN_BENCH_DETAIL")) {
    // The shell's handler alone: a plain view in the shell's web context, without the page's
    // scripts, navigation policy and load handlers, against the minimal scheme.
    auto plain = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(page->view()), nullptr)));
    gtk_widget_set_size_request(GTK_WIDGET(plain.get()), 400, 400);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(plain.get()));
    load(plain.get(), "app://local", ++turn);
    std::vector<double> handler, minimal;
    for (int i = 0; i < runs - 1; ++i) {
      ++turn;
      handler.push_back(load(plain.get(), "app://local", turn));
      minimal.push_back(load(minimalView.get(), "minimal://local", turn));
    }
    std::printf("    the shell's handler in a plain view %.1f ms, minimal scheme %.1f ms: %.2fx\n",
                median(handler), median(minimal), median(handler) / median(minimal));
    gtk_box_remove(GTK_BOX(box), GTK_WIDGET(plain.get()));
  }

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
  host->attachPage(nullptr);
  page.reset();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(base, ignored);
  return 0;
}
