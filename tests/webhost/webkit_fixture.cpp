#include "webhost/webkit_fixture.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace trevolin::testing {

const char kRecorderPage[] = R"(<!doctype html><meta charset="utf-8"><title>fixture</title>
<script>
  window.__events = [];
  for (const name of ['kadrix-native-result', 'kadrix-chrome-action', 'kadrix-open-plugin',
                      'kadrix-native-active', 'kadrix-flush-request', 'kadrix-auth-changed'])
    window.addEventListener(name, e => window.__events.push({name, detail: e.detail}));
  window.__post = body => window.webkit.messageHandlers.kadrix.postMessage(body);
</script><body>fixture</body>)";

void WebKitFixture::SetUp() {
  base = std::filesystem::temp_directory_path() /
         ("trevolin-webkit-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(base);
  webRoot = base / "web";
  std::filesystem::create_directories(webRoot);
  driver = std::make_unique<GLibMainQueueDriver>(main);
}

void WebKitFixture::TearDown() {
  if (window) gtk_window_destroy(GTK_WINDOW(window));
  if (controller) {
    controller->worker.sync();
    controller->web.reset();
  }
  page.reset();
  runUntil([] { return false; }, 50);
  driver.reset();
  std::filesystem::remove_all(base);
}

void WebKitFixture::writeWebFile(const std::string& relative, const std::string& contents) {
  auto path = webRoot / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

void WebKitFixture::start(NativeController::Limits limits,
                          const std::function<void(NativeController&)>& beforeLoad) {
  NativeController::Services services{main, store, "https://site.example"};
  WebViewOptions options;
  options.webRoot = webRoot.string();
  options.dataDirectory = (base / "data").string();
  options.cacheDirectory = (base / "cache").string();
  options.bridgeScript = bridgeScript;
  services.makeWebPage = [this, options](NativeController& c) -> std::shared_ptr<WebPage> {
    page = WebKitPage::create(c.shared_from_this(), options);
    g_signal_connect(page->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                     }),
                     &loads);
    return page;
  };
  services.openURL = [this](const std::string& url) { opened.push_back(url); };
  services.backgroundTasks = &tasks;
  services.limits = limits;
  controller = NativeController::create(std::move(services));
  if (beforeLoad) beforeLoad(*controller);
  controller->makeWebView();
  window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), page->widget());
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(runUntil([this] { return controller->ready; })) << "the page did not load";
}

bool WebKitFixture::runUntil(const std::function<bool()>& done, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

Json callScript(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string json;
  } outcome;
  std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          out->json = text;
          g_free(text);
        } else {
          out->json = Json{{"scriptError", error ? error->message : "no value"}}.dump();
        }
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        out->done = true;
      },
      &outcome);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!outcome.done && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(outcome.done) << "the script did not finish";
  return outcome.json.empty() ? Json() : Json::parse(outcome.json);
}

Json WebKitFixture::call(const std::string& body) {
  return callScript(page->view(), body);
}

std::vector<Json> WebKitFixture::pageEvents() {
  Json events = call("return window.__events || [];");
  return events.is_array() ? std::vector<Json>(events.begin(), events.end()) : std::vector<Json>();
}

}  // namespace trevolin::testing
