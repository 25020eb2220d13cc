// Backend calls over a network with latency: "apiRequest" through the bridge against the page's
// own fetch() in the same WebKit, both through one latency proxy on loopback (25 ms each way per
// chunk, one round trip more for a new connection) to the same HTTPS backend (HTTP/1.1 with
// keep-alive). Ten sequential calls each, and the first (cold) call of each; today's
// fresh-connection figure (every call on a new connection) is printed beside them.
//
//   xvfb-run -a api_latency_bench [calls]      (default 10)
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "account/accounts.h"
#include "account/curl_client.h"
#include "account/test_backend.h"
#include "bench_support.h"
#include "common/gobject_ptr.h"
#include "latency_proxy.h"
#include "main_loop.h"
#include "support.h"
#include "webhost/webkit_fixture.h"

namespace {

using namespace trevolin;
using Clock = std::chrono::steady_clock;
// Passed as the wait limit both for the page's load and for each fetch() script on the page side.
constexpr auto kNoLimit = std::chrono::minutes(5);

// The shell's way: the page's message in, the reply event out; milliseconds per call.
class ShellSide {
 public:
  ShellSide(const std::string& origin, const std::string& ca)
      : controller_(NativeController::create({main_.queue, store_, "https://site.example"})),
        client_(std::make_shared<account::CurlHttpClient>(ca)) {
    webhost::install(*controller_)->attachPage(page_);
    accounts_ = account::install(*controller_, {client_, {}});
    // As the page configures it: the shell opens the connection then.
    std::size_t before = page_->scripts.size();
    controller_->handleMessage(
        {true, "app", "local",
         Json{{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", origin}}.dump()});
    main_.runUntil([&] { return page_->scripts.size() != before; });
  }
  ~ShellSide() { controller_->worker().sync(); }

  double call(bool freshConnection) {
    // Closed before the clock starts, so the sample holds the cost of opening a new connection but
    // not of dropping the old one.
    if (freshConnection) client_->closeConnections();
    // Every message carries the same id, so a reply is recognised only by the script count
    // changing. This works because calls are made one at a time.
    std::size_t before = page_->scripts.size();
    auto start = Clock::now();
    controller_->handleMessage({true, "app", "local", message_});
    main_.runUntil([&] { return page_->scripts.size() != before; });
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // A failed reply is reported on stderr, but its time is still returned and enters the mean.
    if (bench::isFailure(page_->scripts.back())) {
      std::fprintf(stderr, "apiRequest failed: %s\n", page_->scripts.back().c_str());
    }
    return ms;
  }

 private:
  // Members are built in this order: controller_ takes main_.queue and store_, so both must stay
  // declared above it, and they are destroyed after it.
  bench::SleepingMain main_;
  trevolin::testing::MemoryStore store_;
  std::shared_ptr<trevolin::testing::FakeWebPage> page_ =
      std::make_shared<trevolin::testing::FakeWebPage>();
  std::shared_ptr<NativeController> controller_;
  std::shared_ptr<account::CurlHttpClient> client_;
  std::shared_ptr<account::Accounts> accounts_;
  const std::string message_ =
      Json{{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/config"}}.dump();
};

// The page's way: fetch() from a page of the backend's own origin, in a fresh network session
// that trusts the test backend's certificate (this view only).
class PageSide {
 public:
  explicit PageSide(const std::string& origin) {
    auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    webkit_network_session_set_tls_errors_policy(session.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    // A new widget starts with a floating reference, so it is retained, while the session's
    // constructor hands over a full reference that is adopted.
    view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), nullptr)));
    window_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_.get()));
    gtk_window_present(GTK_WINDOW(window_));
    bool loaded = false;
    // Connected before the load starts so the finish cannot be missed. The handler writes to a
    // local, so it must not outlive this constructor.
    SignalConnection finished = connect(view_.get(), "load-changed", onLoad, &loaded);
    // The HTML comes from the string while the base address gives the page the proxy's origin. The
    // relative fetch() path is then same-origin, and opening the connection is left to the first
    // call.
    webkit_web_view_load_html(view_.get(), "<!doctype html><title>fetch</title>",
                              (origin + "/").c_str());
    trevolin::testing::runMainLoopUntil([&] { return loaded; }, kNoLimit);
  }
  ~PageSide() { gtk_window_destroy(GTK_WINDOW(window_)); }

  // The page times itself, so the cost of getting the script in and its result out is not counted.
  // Awaiting json() includes reading the body, and no-store keeps the HTTP cache from answering.
  double call() {
    Json ms = trevolin::testing::callScript(view_.get(), R"(
      const start = performance.now();
      const response = await fetch('/api/config', {headers: {Accept: 'application/json'}, cache: 'no-store', credentials: 'omit'});
      await response.json();
      return performance.now() - start;)",
                                            kNoLimit);
    if (!ms.is_number()) std::fprintf(stderr, "fetch failed: %s\n", ms.dump().c_str());
    return ms.is_number() ? ms.get<double>() : 0;
  }

 private:
  static void onLoad(WebKitWebView*, WebKitLoadEvent event, bool* loaded) {
    if (event == WEBKIT_LOAD_FINISHED) *loaded = true;
  }
  GObjectPtr<WebKitWebView> view_;
  GtkWidget* window_ = nullptr;
};

// Needs at least one sample, since an empty list would divide zero by zero; main() asks for no
// fewer than 3 calls.
double mean(const std::vector<double>& samples) {
  double sum = 0;
  for (double s : samples) sum += s;
  return sum / static_cast<double>(samples.size());
}

int portOf(const std::string& origin) {
  return std::stoi(origin.substr(origin.rfind(':') + 1));
}

// The same calls against a backend on `backendPort`, through a fresh proxy.
void compare(const char* backendName, int backendPort, const std::string& ca, int calls) {
  bench::LatencyProxy proxy(backendPort, std::chrono::milliseconds(25));
  std::string origin = "https://127.0.0.1:" + std::to_string(proxy.port());

  // The first call at once after "configureBackend" (while the connection is being opened), and
  // the first call a moment later (as a person's first action would come).
  double shellAtOnce = ShellSide(origin, ca).call(false);
  ShellSide shell(origin, ca);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  double shellCold = shell.call(false);
  std::vector<double> kept, fresh;
  for (int i = 0; i < calls; ++i) kept.push_back(shell.call(false));
  for (int i = 0; i < calls; ++i) fresh.push_back(shell.call(true));

  PageSide page(origin);
  double pageCold = page.call();
  std::vector<double> fetched;
  for (int i = 0; i < calls; ++i) fetched.push_back(page.call());

  std::printf("%s backend, 25 ms each way (a new connection waits one round trip more):\n",
              backendName);
  std::printf(
      "    first call: apiRequest %.1f ms 400 ms after configureBackend, fetch() %.1f ms "
      "on a new page = %.2fx (goal <= 1.1x)\n",
      shellCold, pageCold, shellCold / pageCold);
  std::printf("    first call at once after configureBackend: %.1f ms = %.2fx\n", shellAtOnce,
              shellAtOnce / pageCold);
  std::printf("    %d sequential calls, mean: apiRequest %.1f ms, fetch() %.1f ms\n", calls,
              mean(kept), mean(fetched));
  std::printf("    apiRequest / fetch() = %.2fx (goal <= 1.2x)\n", mean(kept) / mean(fetched));
  std::printf("    a new connection for every call (before): %.1f ms = %.2fx\n", mean(fresh),
              mean(fresh) / mean(fetched));
}

// An HTTP/2-only server (nghttpd) serving the same answer, when it is installed.
class Http2Backend {
 public:
  Http2Backend(const trevolin::testing::TestBackend& keys)
      : dir_(std::filesystem::temp_directory_path() / ("trevolin-h2-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_ / "api");
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the server starts. Its place under dir_ matches the path both sides request.
    std::ofstream(dir_ / "api/config") << "{\"telegramConfigured\":true}";
    // Binding to port 0 lets the kernel pick a free port, which getsockname() then reads back.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);  // free now; nghttpd takes it right after
    }
    ::close(probe);
    std::string port = std::to_string(port_), root = dir_.string();
    std::string cert = keys.certificateFile(), key = keys.keyFile();
    // The options come first, then port, key and certificate by position. The array only points
    // into the local strings, which must live until the spawn call returns.
    const char* argv[] = {"nghttpd",    "-a",        "127.0.0.1",  "-d",   root.c_str(),
                          port.c_str(), key.c_str(), cert.c_str(), nullptr};
    GError* error = nullptr;
    // Fails when nghttpd is not on the PATH. Success means only that the program was started, so
    // the pause below gives it time to begin listening.
    started_ = g_spawn_async(
        nullptr, const_cast<char**>(argv), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid_, &error);
    if (error) g_error_free(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Http2Backend() {
    // Without the check, a failed start would leave pid_ at 0, and kill() with 0 signals this
    // program's own process group.
    if (started_) ::kill(pid_, SIGTERM);
    std::filesystem::remove_all(dir_);
  }
  bool started() const { return started_; }
  int port() const { return port_; }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  GPid pid_ = 0;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  // An argument that is not a number reads as 0 and is raised to 3.
  int calls = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  trevolin::testing::TestBackend backend;
  compare("HTTP/1.1 keep-alive", portOf(backend.origin()), backend.caFile(), calls);
  // Uses the first backend's key and certificate, so the same CA file serves for both comparisons.
  Http2Backend h2(backend);
  if (h2.started()) {
    compare("HTTP/2", h2.port(), backend.caFile(), calls);
  } else {
    std::printf("HTTP/2: nghttpd (Debian's nghttp2-server) is not installed; skipped\n");
  }
  return 0;
}
