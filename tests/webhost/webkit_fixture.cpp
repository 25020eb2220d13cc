/*
 * Gives tests a live WebKit page and a way to run script in it. SetUp makes an empty web root, the
 * test writes its pages there, and start() then builds the controller, host and page in turn and
 * waits until the controller is ready. Script calls hand WebKit a callback and spin the main loop
 * until it fills a shared outcome, so they look synchronous to the test. TearDown detaches the
 * page before dropping it and deletes the directory last.
 */
#include "webhost/webkit_fixture.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "main_loop.h"
#include "sheets/sheets.h"

namespace trevolin::testing {
namespace {

struct ScriptOutcome {
  bool done = false;
  std::string json;
};

// The outcome is shared: a script that outlives the caller's wait still has it to write to.
void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the heap-allocated shared_ptr made in callScript, so this reference goes when the
  // callback returns.
  std::unique_ptr<std::shared_ptr<ScriptOutcome>> shared(
      static_cast<std::shared_ptr<ScriptOutcome>*>(data));
  ScriptOutcome* out = shared->get();
  GErrorPtr error;
  auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  // JSON.stringify gives undefined, not a string, for a body that returns nothing, so that case
  // ends as {"scriptError":"no value"}.
  if (value && jsc_value_is_string(value.get())) {
    out->json = GCharPtr(jsc_value_to_string(value.get())).get();
  } else {
    out->json = Json{{"scriptError", error ? error->message : "no value"}}.dump();
  }
  out->done = true;
}

// WebKit also reports a failed load as finished, so the count covers failures too.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, int* loads) {
  if (event == WEBKIT_LOAD_FINISHED) ++*loads;
}

}  // namespace

const char kRecorderPage[] = R"(<!doctype html><meta charset="utf-8"><title>fixture</title>
<script>
  window.__events = [];
  for (const name of ['kadrix-native-result', 'kadrix-chrome-action', 'kadrix-open-plugin',
                      'kadrix-native-active', 'kadrix-flush-request', 'kadrix-auth-changed'])
    window.addEventListener(name, e => window.__events.push({name, detail: e.detail}));
  window.__post = body => window.webkit.messageHandlers.kadrix.postMessage(body);
</script><body>fixture</body>)";

void WebKitFixture::SetUp() {
  // The process id and test name keep tests running in parallel apart.
  base = std::filesystem::temp_directory_path() /
         ("trevolin-webkit-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  removeTree(base);
  webRoot = base / "web";
  std::filesystem::create_directories(webRoot);
  driver = std::make_unique<GLibMainQueueDriver>(main);
}

void WebKitFixture::TearDown() {
  if (window) gtk_window_destroy(GTK_WINDOW(window));
  // Null when the test never called start() or reset the controller itself.
  if (controller) {
    controller->worker().sync();
    host->attachPage(nullptr);
  }
  page.reset();
  // The condition is never true, so the loop runs for the full 50 ms while the driver still
  // exists.
  runUntil([] { return false; }, 50);
  driver.reset();
  removeTree(base);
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
  if (loadsWebExtension) options.webExtensions = TREVOLIN_WEB_EXTENSIONS;
  services.limits = limits;
  controller = NativeController::create(std::move(services));
  webhost::Services web;
  web.openURL = [this](const std::string& url) { opened.push_back(url); };
  web.backgroundTasks = &tasks;
  host = webhost::install(*controller, std::move(web));
  sheets::install(*controller);
  if (beforeLoad) beforeLoad(*controller);
  page = WebKitPage::create(controller, host, options);
  // Connected before the load begins, so the first load is counted.
  loadCounter = connect(page->view(), "load-changed", onLoadChanged, &loads);
  host->load(page);
  window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), page->widget());
  gtk_window_present(GTK_WINDOW(window));
  // A failed assertion leaves only start(); the test body carries on unless it checks for it.
  ASSERT_TRUE(runUntil([this] { return controller->ready(); })) << "the page did not load";
}

bool WebKitFixture::runUntil(const std::function<bool()>& done, int milliseconds) {
  return runMainLoopUntil(done, std::chrono::milliseconds(milliseconds));
}

Json callScript(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
  auto outcome = std::make_shared<ScriptOutcome>();
  // The body needs its own return: "return 1 + 1;" arrives as the text 2. Promises are awaited
  // before the result is serialized.
  std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, onScriptDone,
                                                 new std::shared_ptr<ScriptOutcome>(outcome));
  EXPECT_TRUE(runMainLoopUntil([&] { return outcome->done; }, limit))
      << "the script did not finish";
  // After a time-out the text is still empty, and the caller gets a null Json.
  return outcome->json.empty() ? Json() : Json::parse(outcome->json);
}

Json WebKitFixture::call(const std::string& body) {
  return callScript(page->view(), body);
}

std::vector<Json> WebKitFixture::pageEvents() {
  Json events = call("return window.__events || [];");
  // A script error arrives as an object and a time-out as null; both give an empty list.
  return events.is_array() ? std::vector<Json>(events.begin(), events.end()) : std::vector<Json>();
}

}  // namespace trevolin::testing
