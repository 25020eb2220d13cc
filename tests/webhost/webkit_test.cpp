// The web host on a real WebKit web view in a window (run under Xvfb).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "media/encoder_process.h"
#include "media/files.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;
using testing::inside;
using testing::kRecorderPage;
using testing::WebKitFixture;

std::vector<std::string> replyIds(const std::vector<Json>& events) {
  std::vector<std::string> ids;
  for (const Json& e : events) {
    if (e["name"] == "kadrix-native-result") ids.push_back(e["detail"]["id"]);
  }
  return ids;
}

// Each frame tries to post with its own window.webkit; the main frame posts last, once every
// frame has loaded, so any frame message would be answered before the main frame's.
constexpr char kFramesPage[] = R"(<!doctype html><meta charset="utf-8">
<script>
  window.__events = [];
  window.addEventListener('kadrix-native-result', e => window.__events.push({name: 'kadrix-native-result', detail: e.detail}));
  window.__framesHadChannel = [];
  window.addEventListener('load', () => {
    window.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id: 'main'});
  });
</script>
<iframe src="frame.html"></iframe>
<iframe srcdoc="<script>try{window.webkit.messageHandlers.kadrix.postMessage({operation:'probe',id:'srcdoc'})}catch(e){parent.__framesHadChannel.push('srcdoc:' + (typeof window.webkit))}</script>"></iframe>
<iframe sandbox="allow-scripts" srcdoc="<script>try{window.webkit.messageHandlers.kadrix.postMessage({operation:'probe',id:'sandboxed'})}catch(e){}</script>"></iframe>
)";

constexpr char kFrame[] = R"(<!doctype html><script>
  try { window.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id: location.search || 'same-origin'}); }
  catch (e) { parent.__framesHadChannel.push('frame:' + (typeof window.webkit)); }
</script><iframe src="nested.html"></iframe>)";

constexpr char kNested[] = R"(<!doctype html><script>
  try { window.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id: 'nested'}); }
  catch (e) { top.__framesHadChannel.push('nested:' + (typeof window.webkit)); }
</script>)";

TEST_F(WebKitFixture, IntakeTakesOnlyTheMainFrame) {
  writeWebFile("index.html", kFramesPage);
  writeWebFile("frame.html", kFrame);
  writeWebFile("nested.html", kNested);
  start();
  ASSERT_TRUE(runUntil([&] { return !replyIds(pageEvents()).empty(); }));
  EXPECT_EQ(replyIds(pageEvents()), std::vector<std::string>{"main"});
  Json tried = call("return window.__framesHadChannel;");
  EXPECT_EQ(tried, (Json{"srcdoc:undefined", "frame:undefined", "nested:undefined"}))
      << "each frame tried and found no channel of its own";
  Json reply = pageEvents()[0]["detail"];
  EXPECT_EQ(reply["error"], "Unsupported native operation");
  EXPECT_EQ(reply["ok"], false);
}

// A sandboxed frame has an origin of its own, as a cross-origin frame has: it finds no channel of
// its own, and reaching for its parent's or the top window's is refused. It tells the page what it
// found the one way it can, a message event. A same-origin frame has no channel of its own either;
// it acts through its parent's, and is answered as the page.
constexpr char kSandboxedFramePage[] = R"(<!doctype html><meta charset="utf-8">
<script>
  window.__events = [];
  window.addEventListener('kadrix-native-result', e => window.__events.push({name: 'kadrix-native-result', detail: e.detail}));
  window.__sandboxed = null;
  window.addEventListener('message', e => { window.__sandboxed = e.data; });
</script>
<iframe sandbox="allow-scripts" srcdoc="<script>
  const found = {};
  const ways = {own: () => window.webkit, parent: () => parent.webkit, top: () => top.webkit};
  for (const [way, reach] of Object.entries(ways)) {
    try {
      reach().messageHandlers.kadrix.postMessage({operation: 'probe', id: 'sandboxed ' + way});
      found[way] = 'posted';
    } catch (e) { found[way] = e.name; }
  }
  parent.postMessage(found, '*');
</script>"></iframe>
<iframe src="through-parent.html"></iframe>
)";

constexpr char kThroughParentFrame[] = R"(<!doctype html><script>
  const own = typeof window.webkit;
  parent.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id: 'through parent, own ' + own});
</script>)";

TEST_F(WebKitFixture, ASandboxedFrameReachesNoChannelAndASameOriginOneOnlyItsParents) {
  writeWebFile("index.html", kSandboxedFramePage);
  writeWebFile("through-parent.html", kThroughParentFrame);
  start();
  ASSERT_TRUE(runUntil([&] {
    return call("return window.__sandboxed !== null;") == true && !replyIds(pageEvents()).empty();
  }));
  EXPECT_EQ(call("return window.__sandboxed;"),
            (Json{{"own", "TypeError"}, {"parent", "SecurityError"}, {"top", "SecurityError"}}));
  // Whatever the sandboxed frame had posted would be answered before the page's own message.
  call(
      "window.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id: 'main'}); "
      "return 0;");
  ASSERT_TRUE(runUntil([&] { return replyIds(pageEvents()).size() == 2; }));
  runUntil([] { return false; }, 200);
  EXPECT_EQ(replyIds(pageEvents()),
            (std::vector<std::string>{"through parent, own undefined", "main"}));
}

// The page moves to an address whose query and fragment hold what WebKit leaves unescaped;
// its bridge and its assets (with such a query too) keep working.
constexpr char kWebKitAddressPage[] = R"(<!doctype html><script>
  window.__events = [];
  window.addEventListener('kadrix-native-result', e => window.__events.push({name: 'kadrix-native-result', detail: e.detail}));
  const post = id => window.webkit.messageHandlers.kadrix.postMessage({operation: 'probe', id});
  if (!location.search) {
    location.replace('app://local/index.html?q=a|b[1]{x}^%25zz&raw=%#f|[]{}^%');
  } else {
    const script = document.createElement('script');
    script.src = 'asset.js?v=[1]|{2}^%';
    script.onload = () => post(window.__asset + ' at ' + location.search + location.hash);
    script.onerror = () => post('asset failed');
    document.head.append(script);
  }
</script>)";

TEST_F(WebKitFixture, AnAddressInWebKitsGrammarKeepsItsBridgeAndAssets) {
  writeWebFile("index.html", kWebKitAddressPage);
  writeWebFile("asset.js", "window.__asset = 'asset loaded';");
  start();
  ASSERT_TRUE(runUntil([&] { return !replyIds(pageEvents()).empty(); }));
  EXPECT_EQ(replyIds(pageEvents()),
            std::vector<std::string>{"asset loaded at ?q=a|b[1]{x}^%25zz&raw=%#f|[]{}^%"});
}

TEST_F(WebKitFixture, EventsAndRepliesRoundTripInOrder) {
  writeWebFile("index.html", kRecorderPage);
  start();
  const Json tricky{{"text", "it's \"q\" \\ \n\u2028\u2029 Привет \xF0\x9F\x98\x80 </script>"}};
  controller->emit("kadrix-chrome-action", tricky);
  call("for (let i = 0; i < 20; i++) __post({operation: 'probe', id: 'r' + i}); return 0;");
  ASSERT_TRUE(runUntil([&] { return pageEvents().size() == 21; }));
  auto events = pageEvents();
  EXPECT_EQ(events[0]["detail"], tricky);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(events[static_cast<std::size_t>(i + 1)]["detail"]["id"], "r" + std::to_string(i));
  }
  // The page's flags were set before its scripts ran.
  EXPECT_EQ(call("return [window.__kadrixNativeChrome, window.__kadrixContentButtons];"),
            (Json{1, 1}));
}

// A page that asks for a sheet and moves on in the same turn: WebKit hands both messages over
// at once, before the sheet's presentation has run. The request is presented under the state it
// was made in, and the state after it ends it with its reply; none stays open unanswered.
TEST_F(WebKitFixture, ASheetRequestAndTheStateAfterItKeepTheirOrder) {
  writeWebFile("index.html", kRecorderPage);
  start();
  call(R"(
    const state = (scopeID, page) => ({version: 1, scopeID, screen: 'home', page,
      title: 'Trevolin', modalOpen: false, closing: false, canUndo: false, canRedo: false,
      playing: false, loop: true, expanded: false, playbackVisible: false,
      activeTool: 'movement', communityTab: 'templates'});
    const a = '3F2504E0-4F89-11D3-9A0C-0305E82C3301', b = '3F2504E0-4F89-11D3-9A0C-0305E82C3302';
    for (let i = 0; i < 20; i++) {
      __post({operation: 'updateChrome', state: state(a, 'home')});
      __post({operation: 'presentNewProject', id: 'n' + i, title: ''});
      __post({operation: 'updateChrome', state: i % 2 ? state(b, 'home') : state(a, 'community')});
    }
    return 0;)");
  ASSERT_TRUE(runUntil([&] { return pageEvents().size() >= 20; }));
  runUntil([] { return false; }, 300);
  auto events = pageEvents();
  ASSERT_EQ(events.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    const Json& reply = events[static_cast<std::size_t>(i)]["detail"];
    EXPECT_EQ(reply["id"], "n" + std::to_string(i));
    EXPECT_EQ(reply.value("cancelled", false), true) << reply.dump();
  }
  EXPECT_FALSE(controller->activeSheet());
}

TEST_F(WebKitFixture, AssetSchemeAnswersWithBytesTypesAndFailures) {
  writeWebFile("index.html", kRecorderPage);
  writeWebFile("app.js", "console.log(1)");
  writeWebFile("data.json", "{\"a\":1}");
  writeWebFile("module.wasm", std::string("\0asm\x01\0\0\0", 8));
  writeWebFile("empty.txt", "");
  writeWebFile("a b.js", "space");
  writeWebFile("main.JS", "upper");
  writeWebFile("sub/page.html", "<p>sub</p>");
  std::ofstream(base / "secret.txt") << "secret";
  std::filesystem::create_symlink(base / "secret.txt", webRoot / "out.txt");
  std::filesystem::create_symlink(webRoot / "data.json", webRoot / "in.json");
  start();
  Json results = call(R"(
    const urls = ['app://local/app.js', 'app://local/data.json?x=1', 'app://local/module.wasm',
      'app://local/empty.txt', 'app://local/a%20b.js', 'app://local/main.JS', 'app://local/in.json',
      'app://local/out.txt', 'app://local/missing.js', 'app://local/sub', 'app://local/sub/page.html',
      'app://local/a%2F..%2F..%2Fsecret.txt', 'app://other/index.html', 'app://local/'];
    const out = {};
    for (const url of urls) {
      try {
        const r = await fetch(url);
        const body = await r.arrayBuffer();
        out[url] = {status: r.status, type: r.headers.get('content-type'),
                    length: r.headers.get('content-length'), bytes: body.byteLength};
      } catch (e) { out[url] = 'failed'; }
    }
    return out;)");
  auto ok = [](const char* type, int bytes) {
    return Json{
        {"status", 200}, {"type", type}, {"length", std::to_string(bytes)}, {"bytes", bytes}};
  };
  EXPECT_EQ(results["app://local/app.js"], ok("application/javascript; charset=utf-8", 14));
  EXPECT_EQ(results["app://local/data.json?x=1"], ok("application/json; charset=utf-8", 7));
  EXPECT_EQ(results["app://local/module.wasm"], ok("application/wasm", 8));
  EXPECT_EQ(results["app://local/empty.txt"], ok("text/plain", 0));
  EXPECT_EQ(results["app://local/a%20b.js"], ok("application/javascript; charset=utf-8", 5));
  EXPECT_EQ(results["app://local/in.json"], ok("application/json; charset=utf-8", 7));
  EXPECT_EQ(results["app://local/sub/page.html"], ok("text/html; charset=utf-8", 10));
  EXPECT_EQ(results["app://local/"]["status"], 200);
  // The registry's type for an extension outside the table, without a charset.
  std::string upper = results["app://local/main.JS"]["type"];
  EXPECT_EQ(upper.find("charset"), std::string::npos);
  EXPECT_NE(upper.find("javascript"), std::string::npos) << upper;
  for (const char* refused : {"app://local/out.txt", "app://local/missing.js", "app://local/sub",
                              "app://local/a%2F..%2F..%2Fsecret.txt", "app://other/index.html"}) {
    EXPECT_EQ(results[refused], "failed") << refused;
  }
}

// Media elements seek and web apps read slices of large files with byte ranges: one range is
// answered 206 with its bytes, one beyond the end 416; several (a multipart answer) and
// malformed ones get the whole file. Large answers (whole or a range) are read as WebKit takes
// them.
TEST_F(WebKitFixture, AssetsAnswerByteRanges) {
  writeWebFile("index.html", kRecorderPage);
  auto pattern = [](std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
  };
  writeWebFile("clip.mp4", pattern(17000));
  writeWebFile("large.bin", pattern(6 * 1024 * 1024 + 5));
  start();
  Json results = call(R"(
    const asks = [['clip.mp4', 'bytes=0-99'], ['clip.mp4', 'bytes=16990-'],
      ['clip.mp4', 'bytes=-10'], ['clip.mp4', 'bytes=17000-'], ['clip.mp4', 'bytes=0-1,5-6'],
      ['clip.mp4', null], ['large.bin', 'bytes=6291450-'], ['large.bin', null],
      ['large.bin', 'bytes=1-']];
    const out = [];
    for (const [file, range] of asks) {
      const r = await fetch('app://local/' + file, range ? {headers: {Range: range}} : {});
      const body = new Uint8Array(await r.arrayBuffer());
      let sum = 0;
      for (const b of body) sum = (sum * 31 + b) % 1000000007;
      out.push({status: r.status, range: r.headers.get('content-range'),
                accepts: r.headers.get('accept-ranges'), bytes: body.length,
                first: body.length ? body[0] : -1, sum});
    }
    return out;)");
  auto sum = [&](const std::string& bytes) {
    int64_t s = 0;
    for (unsigned char b : bytes) s = (s * 31 + b) % 1000000007;
    return s;
  };
  std::string clip = pattern(17000);
  std::string large = pattern(6 * 1024 * 1024 + 5);
  struct Expected {
    int status;
    Json range;
    std::string bytes;
  };
  const Expected expected[] = {
      {206, "bytes 0-99/17000", clip.substr(0, 100)},
      {206, "bytes 16990-16999/17000", clip.substr(16990)},
      {206, "bytes 16990-16999/17000", clip.substr(16990)},
      {416, "bytes */17000", ""},
      {200, nullptr, clip},
      {200, nullptr, clip},
      {206, "bytes 6291450-6291460/6291461", large.substr(6291450)},
      {200, nullptr, large},
      {206, "bytes 1-6291460/6291461", large.substr(1)},
  };
  ASSERT_EQ(results.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Json& got = results[i];
    EXPECT_EQ(got["status"], expected[i].status);
    EXPECT_EQ(got["range"], expected[i].range);
    EXPECT_EQ(got["accepts"], "bytes");
    EXPECT_EQ(got["bytes"], expected[i].bytes.size());
    EXPECT_EQ(got["sum"], sum(expected[i].bytes));
  }
}

// The app:// scheme on a web view of the test's own, where each asset named in `shrinkTo` is
// cut to that size right after it is answered: once its length is announced and WebKit has
// taken at most the first read of its stream.
struct ShrinkingAssets {
  std::string webRoot;
  std::map<std::string, off_t> shrinkTo;
};

void onShrinkingRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<ShrinkingAssets*>(data);
  answerAssetRequest(request, assets->webRoot);
  std::string name = std::filesystem::path(webkit_uri_scheme_request_get_path(request)).filename();
  if (auto it = assets->shrinkTo.find(name); it != assets->shrinkTo.end()) {
    EXPECT_EQ(::truncate((assets->webRoot + "/" + name).c_str(), it->second), 0);
  }
}

void onShrinkingAssetsGone(gpointer data) {
  delete static_cast<ShrinkingAssets*>(data);
}

void countFinishedLoads(WebKitWebView*, WebKitLoadEvent event, int* loads) {
  if (event == WEBKIT_LOAD_FINISHED) ++*loads;
}

// A large asset is read as WebKit takes it; one that shrinks meanwhile (an update replacing the
// web folder's files) fails the load instead of ending short of the length it announced, whole
// or a range of it. One that keeps its size arrives whole.
TEST_F(WebKitFixture, AnAssetThatShrinksWhileItIsReadFailsTheLoad) {
  writeWebFile("index.html", kRecorderPage);
  const std::size_t size = 6 * 1024 * 1024 + 5;
  for (const char* name : {"shrinks.bin", "empties.bin", "range.bin", "keeps.bin"}) {
    writeWebFile(name, std::string(size, 'a'));
  }
  auto* assets = new ShrinkingAssets{
      webRoot.string(),
      {{"shrinks.bin", 3 * 1024 * 1024}, {"empties.bin", 0}, {"range.bin", 2 * 1024 * 1024}}};
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(context.get(), "app", onShrinkingRequest, assets,
                                         onShrinkingAssetsGone);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "network-session", session.get(), nullptr));
  window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  int finished = 0;
  SignalConnection loaded = connect(view, "load-changed", countFinishedLoads, &finished);
  webkit_web_view_load_uri(view, "app://local/index.html");
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));

  Json results = testing::callScript(view, R"(
    const out = {};
    for (const [file, range] of [['shrinks.bin'], ['empties.bin'], ['range.bin', 'bytes=1-'],
                                 ['keeps.bin']]) {
      try {
        const r = await fetch('app://local/' + file, range ? {headers: {Range: range}} : {});
        out[file] = (await r.arrayBuffer()).byteLength;
      } catch (e) { out[file] = 'failed'; }
    }
    return out;)");
  EXPECT_EQ(results, (Json{{"shrinks.bin", "failed"},
                           {"empties.bin", "failed"},
                           {"range.bin", "failed"},
                           {"keeps.bin", size}}));
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                      std::vector<std::string>* messages) {
  messages->push_back(error->message);
  return TRUE;
}

TEST_F(WebKitFixture, AssetFailuresCarryTheirMessages) {
  writeWebFile("index.html", kRecorderPage);
  start();
  std::vector<std::string> messages;
  SignalConnection failures = connect(page->view(), "load-failed", onLoadFailed, &messages);
  webkit_web_view_load_uri(page->view(), "app://local/missing.html");
  ASSERT_TRUE(runUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0], "Asset not found");
  // With the controller gone, the scheme can no longer answer.
  controller->worker().sync();
  controller.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  webkit_web_view_load_uri(page->view(), "app://local/index.html");
  ASSERT_TRUE(runUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[1], "App assets unavailable");
}

constexpr char kLinksPage[] = R"(<!doctype html><meta charset="utf-8">
<a id="out" href="https://example.com/main">out</a>
<a id="blank" href="https://example.com/blank" target="_blank">blank</a>
<iframe id="inline" srcdoc="<p id='x'>inline</p>"></iframe>
<script>window.__marker = 'still here';</script>)";

TEST_F(WebKitFixture, LinksTheUserFollowsOpenOutside) {
  writeWebFile("index.html", kLinksPage);
  start();
  // Script the shell evaluates counts as the user's gesture, like a click: a main-frame link
  // and a target=_blank link open outside; the page stays.
  call("document.getElementById('out').click(); return 0;");
  call("document.getElementById('blank').click(); return 0;");
  ASSERT_TRUE(runUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://example.com/main", "https://example.com/blank"}));
  EXPECT_EQ(call("return [location.href, window.__marker];"),
            (Json{"app://local/index.html", "still here"}));
  // The srcdoc frame loaded its markup.
  EXPECT_EQ(
      call("return "
           "document.getElementById('inline').contentDocument.getElementById('x').textContent;"),
      "inline");
}

// Navigations the page's scripts start on their own: a sub-frame loading https, a sub-frame
// sending itself there, and the main frame sent there by a timer.
constexpr char kScriptedPage[] = R"(<!doctype html><meta charset="utf-8">
<iframe id="sub" src="https://example.com/frame"></iframe>
<iframe id="local" src="frame.html"></iframe>
<script>
  window.__marker = 'still here';
  setTimeout(() => { document.getElementById('sub').src = 'https://example.com/other'; }, 50);
  setTimeout(() => { location.href = 'https://example.com/script'; }, 100);
  setTimeout(() => { window.__done = true; }, 400);
</script>)";

TEST_F(WebKitFixture, NavigationsNoUserStartedNeverLeave) {
  writeWebFile("index.html", kScriptedPage);
  writeWebFile("frame.html",
               "<script>setTimeout(() => location.href = 'https://example.com/self', 10)</script>");
  start();
  ASSERT_TRUE(runUntil([&] { return call("return window.__done === true;") == true; }));
  runUntil([] { return false; }, 200);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(call("return [location.href, window.__marker];"),
            (Json{"app://local/index.html", "still here"}));
}

TEST_F(WebKitFixture, ADeadWebProcessResetsTheChromeAndReloads) {
  writeWebFile("index.html", kRecorderPage);
  start();
  NativeChromeState state = testing::homeState();
  controller->handleMessage(
      {true, "app", "local",
       Json{{"operation", "updateChrome"}, {"state", testing::toJson(state)}}.dump()});
  controller->handleMessage(
      {true, "app", "local", Json{{"operation", "presentMainMenu"}, {"id", "m"}}.dump()});
  runUntil([&] { return controller->activeSheet().has_value(); });
  ASSERT_TRUE(controller->activeSheet());
  int loadsBefore = loads;
  webkit_web_view_terminate_web_process(page->view());
  ASSERT_TRUE(
      runUntil([&] { return inside(*controller).recoveringWebContent || loads > loadsBefore; }));
  EXPECT_EQ(controller->chrome(), defaultChromeState());
  EXPECT_FALSE(controller->activeSheet());
  ASSERT_TRUE(runUntil([&] { return controller->ready() && loads > loadsBefore; }));
  EXPECT_FALSE(inside(*controller).recoveringWebContent);
  EXPECT_TRUE(pageEvents().empty()) << "the dropped sheet is never answered";
  // The reloaded page talks to the shell again.
  call("__post({operation: 'probe', id: 'again'}); return 0;");
  EXPECT_TRUE(
      runUntil([&] { return replyIds(pageEvents()) == std::vector<std::string>{"again"}; }));
}

// Notes a failed load and lets WebKit go on as it does in the app (its error page).
gboolean noteLoadFailure(WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                         std::vector<std::string>* messages) {
  messages->push_back(error->message);
  return FALSE;
}

// The reload after a dead web process fails (the index page is gone): WebKit shows its error page
// in the page's place, which is no page of the app, so the page stays not ready.
TEST_F(WebKitFixture, AFailedLoadLeavesThePageNotReady) {
  writeWebFile("index.html", kRecorderPage);
  start();
  std::filesystem::remove(webRoot / "index.html");
  std::vector<std::string> failures;
  SignalConnection failed = connect(page->view(), "load-failed", noteLoadFailure, &failures);
  int loadsBefore = loads;
  webkit_web_view_terminate_web_process(page->view());
  // The failed load ends, then the error page WebKit loads in its place.
  runUntil([&] { return !failures.empty() && loads >= loadsBefore + 2; });
  ASSERT_EQ(failures, std::vector<std::string>{"Asset not found"});
  ASSERT_GT(loads, loadsBefore);
  EXPECT_FALSE(controller->ready());
  EXPECT_FALSE(inside(*controller).recoveringWebContent);
}

// MP4 export with its files in `folder`.
void installExport(NativeController& controller, const std::filesystem::path& folder) {
  media::Services services;
  services.temporaryDirectory = folder.string();
  auto encoder = std::make_shared<media::EncoderProcess>(media::EncoderProgram{TREVOLIN_ENCODER});
  services.startEncoder = [encoder, dir = folder.string()](const std::string& id, int64_t w,
                                                           int64_t h, int64_t fps) {
    return encoder->startExport(id, w, h, fps, dir);
  };
  media::install(controller, std::move(services));
}

// The web content dies in the middle of an export: the export ends and its file goes, and the
// reloaded page can start a new one.
TEST_F(WebKitFixture, AWebProcessThatDiesMidExportLeavesNoExportBehind) {
  writeWebFile("index.html", kRecorderPage);
  auto exports = base / "exports";
  std::filesystem::create_directories(exports);
  start({}, [&](NativeController& c) { installExport(c, exports); });
  auto exportFiles = [&] {
    return std::distance(std::filesystem::directory_iterator(exports),
                         std::filesystem::directory_iterator());
  };
  auto reply = [&](const std::string& id) {
    Json found;
    runUntil([&] {
      for (const Json& e : pageEvents()) {
        if (e["name"] == "kadrix-native-result" && e["detail"]["id"] == id) found = e["detail"];
      }
      return !found.is_null();
    });
    return found;
  };
  const std::string startVideo =
      "__post({operation: 'startVideo', id: 'v', width: 64, height: 48, fps: 10}); return 0;";
  call(startVideo);
  ASSERT_EQ(reply("v")["ok"], true);
  call(R"(const canvas = document.createElement('canvas');
      canvas.width = 64; canvas.height = 48;
      canvas.getContext('2d').fillRect(0, 0, 64, 48);
      __post({operation: 'addVideoFrame', id: 'v', index: 0, base64: canvas.toDataURL()});
      return 0;)");
  ASSERT_TRUE(runUntil([&] { return replyIds(pageEvents()).size() == 2; }));
  EXPECT_EQ(exportFiles(), 1);

  int loadsBefore = loads;
  webkit_web_view_terminate_web_process(page->view());
  ASSERT_TRUE(runUntil([&] { return controller->ready() && loads > loadsBefore; }));
  EXPECT_TRUE(runUntil([&] { return exportFiles() == 0; })) << "the export's file is left";
  call(startVideo);
  EXPECT_EQ(reply("v")["ok"], true) << "the dead page's export still blocks a new one";
}

// A page that sends frames as fast as it can, without waiting for the replies, while the worker
// is busy: what it cannot take yet is refused as busy rather than held, every frame gets exactly
// one reply, and once the page cancels, a new export works.
TEST_F(WebKitFixture, AFloodOfFramesIsAnsweredOnceEachAndBounded) {
  writeWebFile("index.html", kRecorderPage);
  auto exports = base / "exports";
  std::filesystem::create_directories(exports);
  NativeController::Limits limits;
  limits.maxBacklogBytes = 2'000'000;
  // A request that holds the worker until the test lets it go (always, even on a failure).
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bool released = false;
  auto release = [&] {
    if (!std::exchange(released, true)) gate.set_value();
  };
  struct Guard {
    std::function<void()> atEnd;
    ~Guard() { atEnd(); }
  } guard{release};
  start(limits, [&](NativeController& c) {
    installExport(c, exports);
    c.registerOperation("configureBackend", {[open](NativeController&, const Json&,
                                                    const std::string&) -> Result<Reply> {
                          open.wait();
                          return Reply();
                        }});
  });
  constexpr int kFrames = 40;
  call(R"(const canvas = document.createElement('canvas');
      canvas.width = 320; canvas.height = 240;
      const context = canvas.getContext('2d');
      const noise = context.createImageData(320, 240);  // big frames: ~400 kB of Base64 each
      for (let i = 0; i < noise.data.length; ++i)
        noise.data[i] = i % 4 === 3 ? 255 : Math.floor(Math.random() * 256);
      context.putImageData(noise, 0, 0);
      const frame = canvas.toDataURL();
      __post({operation: 'configureBackend', id: 'hold'});
      __post({operation: 'startVideo', id: 'v', width: 320, height: 240, fps: 30});
      for (let i = 0; i < 40; ++i)
        __post({operation: 'addVideoFrame', id: 'v', index: i, base64: frame});
      return 0;)");
  auto frameReplies = [&] {
    std::vector<Json> found;
    for (const Json& e : pageEvents()) {
      if (e["name"] == "kadrix-native-result" &&
          e["detail"].value("operation", "") == "addVideoFrame") {
        found.push_back(e["detail"]);
      }
    }
    return found;
  };
  auto busy = [](const std::vector<Json>& replies) {
    return std::count_if(replies.begin(), replies.end(), [](const Json& r) {
      return r.value("error", "") ==
             "Too many requests are waiting; send the next one after a reply";
    });
  };
  // Refused at once, while the worker is held.
  ASSERT_TRUE(runUntil([&] { return busy(frameReplies()) > 0; }, 30000));
  release();
  ASSERT_TRUE(runUntil([&] { return frameReplies().size() == kFrames; }, 60000));
  runUntil([] { return false; }, 500);
  auto replies = frameReplies();
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(kFrames));  // none twice
  EXPECT_GT(busy(replies), 0);
  EXPECT_GT(std::count_if(replies.begin(), replies.end(),
                          [](const Json& r) { return r.value("ok", false); }),
            0);

  call("__post({operation: 'cancelVideo', id: 'v'}); return 0;");
  EXPECT_TRUE(runUntil([&] {
    return std::filesystem::directory_iterator(exports) == std::filesystem::directory_iterator();
  }));
  call("__post({operation: 'startVideo', id: 'w', width: 64, height: 48, fps: 10}); return 0;");
  EXPECT_TRUE(runUntil([&] {
    for (const Json& e : pageEvents()) {
      const Json& detail = e["detail"];
      if (detail.value("id", "") == "w" && detail.value("ok", false)) return true;
    }
    return false;
  }));
}

// The web content dies while the page saves before the window closes: the save request ends
// then, not at its time limit, so the window can close.
TEST_F(WebKitFixture, AWebProcessThatDiesDuringTheSaveEndsIt) {
  writeWebFile("index.html", kRecorderPage);  // never answers a save request
  start();
  host->beginBackgroundFlush();
  ASSERT_TRUE(inside(*controller).backgroundFlushID);
  auto started = std::chrono::steady_clock::now();
  webkit_web_view_terminate_web_process(page->view());
  ASSERT_TRUE(runUntil([&] { return !inside(*controller).backgroundFlushID; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(tasks.ended, 1);
}

// Answers the save request as the query string says: ok, fail or silent.
constexpr char kFlushPage[] = R"(<!doctype html><script>
  window.__requests = [];
  window.addEventListener('kadrix-flush-request', e => {
    window.__requests.push(e.detail.id);
    const mode = window.__mode || 'ok';
    if (mode === 'silent') return;
    window.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail: {id: 'other', ok: true}}));
    setTimeout(() => window.dispatchEvent(new CustomEvent('kadrix-flush-result',
        {detail: {id: e.detail.id, ok: mode === 'ok'}})), 100);
  });
</script>)";

TEST_F(WebKitFixture, FlushEndsOnTheAnswerOkOrNot) {
  writeWebFile("index.html", kFlushPage);
  start();
  for (const char* mode : {"ok", "fail"}) {
    SCOPED_TRACE(mode);
    call(std::string("window.__mode = '") + mode + "'; return 0;");
    int ended = tasks.ended;
    auto started = std::chrono::steady_clock::now();
    host->beginBackgroundFlush();
    ASSERT_TRUE(inside(*controller).backgroundFlushID);
    std::string id = *inside(*controller).backgroundFlushID;
    ASSERT_TRUE(runUntil([&] { return !inside(*controller).backgroundFlushID; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // not the time-outs
    EXPECT_EQ(tasks.ended, ended + 1);
    EXPECT_EQ(call("return window.__requests.at(-1);"), id);
  }
}

TEST_F(WebKitFixture, FlushOfASilentPageEndsAtThePageTimeout) {
  writeWebFile("index.html", kFlushPage);
  start();
  call("window.__mode = 'silent'; return 0;");
  auto started = std::chrono::steady_clock::now();
  host->beginBackgroundFlush();
  ASSERT_TRUE(runUntil([&] { return !inside(*controller).backgroundFlushID; }, 12000));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 7900ms);
  EXPECT_LT(took, 9900ms);  // the script's own 8 s, before the native 10 s
}

TEST_F(WebKitFixture, FlushEndsAtTheNativeLimit) {
  writeWebFile("index.html", kFlushPage);
  NativeController::Limits limits;
  limits.flushTimeout = 700ms;
  start(limits);
  call("window.__mode = 'silent'; return 0;");
  auto started = std::chrono::steady_clock::now();
  host->beginBackgroundFlush();
  ASSERT_TRUE(runUntil([&] { return !inside(*controller).backgroundFlushID; }, 5000));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 650ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(tasks.ended, 1);
}

// The page's first script finds every flag of the shell's features, and no other.
TEST_F(WebKitFixture, ThePageFindsEveryFeatureFlagBeforeItsScriptsRun) {
  writeWebFile("index.html", std::string(R"(<!doctype html><script>
    window.__flagsAtStart = Object.fromEntries(Object.keys(window)
        .filter(key => key.startsWith('__kadrix')).map(key => [key, window[key]]));
  </script>)") + kRecorderPage);
  start();
  Json expected = Json::object();
  for (const char* flag :
       {"__kadrixNativeChrome", "__kadrixBrowserAuthProviders", "__kadrixWorkspaceSettings",
        "__kadrixFeedNavigation", "__kadrixDesignNavigation", "__kadrixNativeAccount",
        "__kadrixNativePreferences", "__kadrixNativeSheets", "__kadrixCreatorSheets",
        "__kadrixCommunityBrowser", "__kadrixContentButtons"}) {
    expected[flag] = 1;
  }
  EXPECT_EQ(call("return window.__flagsAtStart;"), expected);
}

// Answers the save request first with other ids (and none) saying the opposite of what the
// page says by its own id, as the page's other saves would.
constexpr char kFlushOtherIdsPage[] = R"(<!doctype html><script>
  window.addEventListener('kadrix-flush-request', e => {
    const saved = window.__saved === true;
    const answer = detail => window.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail}));
    answer({id: 'other', ok: !saved});
    answer({id: e.detail.id + 'x', ok: !saved});
    answer({ok: !saved});
    window.dispatchEvent(new CustomEvent('kadrix-flush-result'));
    answer({id: e.detail.id, ok: saved});
  });
</script>)";

TEST_F(WebKitFixture, AFlushTakesOnlyTheAnswerOfItsOwnId) {
  writeWebFile("index.html", kFlushOtherIdsPage);
  start();
  for (bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved" : "not saved");
    call(std::string("window.__saved = ") + (saved ? "true" : "false") + "; return 0;");
    host->beginBackgroundFlush();
    ASSERT_TRUE(inside(*controller).backgroundFlushID);
    ASSERT_TRUE(runUntil([&] { return !inside(*controller).backgroundFlushID; }, 5000));
    EXPECT_EQ(inside(*controller).lastFlushSaved, saved);
  }
}

TEST_F(WebKitFixture, TheBridgeScriptRunsAfterTheFlagsWhenItIsValidText) {
  writeWebFile("index.html", kRecorderPage);
  bridgeScript = (base / "native-bridge.js").string();
  std::ofstream(bridgeScript) << "window.__bridgeSawFlags = window.__kadrixNativeChrome === 1;";
  start();
  EXPECT_EQ(call("return window.__bridgeSawFlags;"), true);
}

TEST_F(WebKitFixture, ABridgeScriptThatIsNotUtf8IsLeftOut) {
  writeWebFile("index.html", kRecorderPage);
  bridgeScript = (base / "native-bridge.js").string();
  std::ofstream(bridgeScript) << "window.__bridgeRan = true; // \xFF\xFE";
  start();
  EXPECT_EQ(call("return window.__bridgeRan === undefined && window.__kadrixNativeChrome === 1;"),
            true);
}

TEST_F(WebKitFixture, PreferencesReachTheNativeStyleAndThePage) {
  writeWebFile("index.html", kRecorderPage);
  start();
  auto set = [&](const char* theme) {
    call(std::string("__post({operation: 'setPreferences', id: 'p', preferences: {theme: '") +
         theme + "', language: 'en', accent: 'blue'}}); return 0;");
    runUntil([&] { return controller->preferences().theme == theme; });
    runUntil([] { return false; }, 200);
  };
  AdwStyleManager* style = adw_style_manager_get_default();
  set("dark");
  EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_FORCE_DARK);
  EXPECT_TRUE(adw_style_manager_get_dark(style));
  EXPECT_EQ(call("return matchMedia('(prefers-color-scheme: dark)').matches;"), true);
  set("light");
  EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_FORCE_LIGHT);
  EXPECT_EQ(call("return matchMedia('(prefers-color-scheme: dark)').matches;"), false);
  set("system");
  EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(WebKitFixture, PluginLinksBeforeAndAfterThePageIsReady) {
  writeWebFile(
      "index.html",
      std::string(kRecorderPage) +
          "<script>setTimeout(() => __post({operation: 'pluginLinksReady'}), 300);</script>");
  // The link arrives while the app starts, before the web view exists.
  start({}, [](NativeController& c) { c.handleIncomingLink("trevolin://plugins/builtin-early"); });
  auto pluginIds = [&] {
    std::vector<std::string> ids;
    for (const Json& e : pageEvents()) {
      if (e["name"] == "kadrix-open-plugin") ids.push_back(e["detail"]["id"]);
    }
    return ids;
  };
  ASSERT_TRUE(runUntil([&] { return pluginIds().size() == 1; }));
  EXPECT_EQ(pluginIds(), std::vector<std::string>{"builtin-early"});
  controller->handleIncomingLink("https://site.example/plugins/builtin-late");
  ASSERT_TRUE(runUntil([&] { return pluginIds().size() == 2; }));
  EXPECT_EQ(pluginIds()[1], "builtin-late");
}

// The sample page says it takes plugin links while it is still loading: a link that came with the
// app's start is delivered when the load finishes.
TEST_F(WebKitFixture, APluginLinkIsDeliveredAtTheLoadWhenThePageWasReadyBeforeIt) {
  writeWebFile("index.html", std::string(kRecorderPage) +
                                 "<script>__post({operation: 'pluginLinksReady'});</script>");
  struct ReadyAtLoad final : Subsystem {
    void pageLoaded(NativeController& c) override {
      pluginLinksReady.push_back(inside(c).pluginLinksReady);
    }
    std::vector<bool> pluginLinksReady;
  };
  auto atLoad = std::make_shared<ReadyAtLoad>();
  start({}, [&](NativeController& c) {
    c.addSubsystem(atLoad);
    c.handleIncomingLink("trevolin://plugins/builtin-early");
  });
  ASSERT_EQ(atLoad->pluginLinksReady, std::vector<bool>{true}) << "the page said it late";
  std::vector<Json> delivered;
  ASSERT_TRUE(runUntil([&] {
    delivered.clear();
    for (const Json& e : pageEvents()) {
      if (e["name"] == "kadrix-open-plugin") delivered.push_back(e["detail"]);
    }
    return !delivered.empty();
  }));
  const std::vector<Json> expected{
      Json{{"id", "builtin-early"}, {"origin", "https://site.example"}}};
  EXPECT_EQ(delivered, expected);
  EXPECT_FALSE(inside(*controller).pendingPluginID);
}

// The replies to `operation` the page recorded, in order.
std::vector<Json> repliesTo(const std::vector<Json>& events, const std::string& operation) {
  std::vector<Json> found;
  for (const Json& e : events) {
    if (e["name"] == "kadrix-native-result" && e["detail"].value("operation", "") == operation)
      found.push_back(e["detail"]);
  }
  return found;
}

// What the page's script defines to send a frame's pixels and see how the call ended.
constexpr char kPixelsScript[] = R"(
  window.__pixels = (id, index, array) => {
    try { window.__kadrixVideoPixels(id, index, array); return 'sent'; }
    catch (e) { return e.name + ': ' + e.message; }
  };
  window.__frame = (w, h, value) => new Uint8ClampedArray(w * h * 4).fill(value);
)";

// A page exports through the web process's extension: its frames arrive as raw pixels, in the
// same export and with the same replies as PNG frames, and the video is written.
TEST_F(WebKitFixture, AnExportTakesItsFramesAsRawPixels) {
  writeWebFile("index.html", kRecorderPage);
  auto exports = base / "exports";
  std::filesystem::create_directories(exports);
  start({}, [&](NativeController& c) { installExport(c, exports); });
  EXPECT_EQ(call("return typeof window.__kadrixVideoPixels;"), "function");
  EXPECT_EQ(call("window.__kadrixVideoPixels = null; return typeof window.__kadrixVideoPixels;"),
            "function")
      << "the page put something else in its place";
  call(std::string(kPixelsScript) +
       "__post({operation: 'startVideo', id: 'v', width: 64, height: 48, fps: 10}); return 0;");
  ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "startVideo").size() == 1; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(call("return __pixels('v', " + std::to_string(i) + ", __frame(64, 48, 90));"),
              "sent");
    ASSERT_TRUE(runUntil([&] {
      return repliesTo(pageEvents(), "addVideoPixels").size() == static_cast<std::size_t>(i + 1);
    }));
  }
  for (const Json& reply : repliesTo(pageEvents(), "addVideoPixels")) {
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["id"], "v");
  }
  call("__post({operation: 'finishVideo', id: 'v'}); return 0;");
  ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "finishVideo").size() == 1; }, 30000));
  Json finished = repliesTo(pageEvents(), "finishVideo")[0];
  EXPECT_EQ(finished["ok"], true) << finished.dump();
  EXPECT_GT(finished.value("bytes", 0), 0);
}

// What a page can do wrong on the pixel path: each case is refused at once in the page, or
// answered with the export's failure reply, and the app stays up.
TEST_F(WebKitFixture, EveryWrongPixelFrameIsRefusedOrAnswered) {
  writeWebFile("index.html", kRecorderPage);
  auto exports = base / "exports";
  std::filesystem::create_directories(exports);
  start({}, [&](NativeController& c) { installExport(c, exports); });
  call(std::string(kPixelsScript) + "return 0;");
  struct Case {
    const char* what;
    const char* start;   // the export it runs in (none: no export)
    const char* before;  // sent first, awaited
    const char* send;    // the call; its outcome in the page
    const char* thrown;  // what the page is told at once, or nothing when it is sent
    const char* error;   // the reply's error, when sent
  };
  const char* start64 = "{operation: 'startVideo', id: 'v', width: 64, height: 48, fps: 10}";
  const Case cases[] = {
      {"a Blob", start64, nullptr, "__pixels('v', 0, new Blob([new Uint8Array(12288)]))",
       "TypeError", nullptr},
      {"a plain array", start64, nullptr, "__pixels('v', 0, new Array(12288).fill(0))", "TypeError",
       nullptr},
      {"a Float32Array", start64, nullptr, "__pixels('v', 0, new Float32Array(3072))", "TypeError",
       nullptr},
      {"an id of a megabyte", start64, nullptr,
       "__pixels('v'.repeat(1 << 20), 0, __frame(64, 48, 1))", "RangeError", nullptr},
      {"one byte short", start64, nullptr, "__pixels('v', 0, __frame(64, 48, 1).subarray(1))",
       nullptr, "Video pixels must be width \u00d7 height \u00d7 4 bytes"},
      {"another export's size", start64, nullptr, "__pixels('v', 0, __frame(32, 48, 1))", nullptr,
       "Video pixels must be width \u00d7 height \u00d7 4 bytes"},
      {"no export", nullptr, nullptr, "__pixels('v', 0, __frame(64, 48, 1))", nullptr,
       "Start MP4 export first"},
      {"another export's id", start64, nullptr, "__pixels('w', 0, __frame(64, 48, 1))", nullptr,
       "Start MP4 export first"},
      {"the wrong index", start64, nullptr, "__pixels('v', 1, __frame(64, 48, 1))", nullptr,
       "Unexpected video frame"},
      {"an index that is no number", start64, nullptr, "__pixels('v', 0.5, __frame(64, 48, 1))",
       nullptr, "Unexpected video frame"},
      {"after a PNG frame", start64,
       "(() => { const c = document.createElement('canvas'); c.width = 64; c.height = 48;"
       "  c.getContext('2d').fillRect(0, 0, 64, 48);"
       "  __post({operation: 'addVideoFrame', id: 'v', index: 0, base64: c.toDataURL()}); })()",
       "__pixels('v', 1, __frame(64, 48, 1))", nullptr,
       "An export takes its frames one way: all as PNG or all as pixels"},
      {"2 GB", start64, nullptr,
       "(() => { let big; try { big = new Uint8Array(2 ** 31); } catch (e) { return 'no memory'; }"
       "  return __pixels('v', 0, big); })()",
       nullptr, "Invalid or oversized export"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call("__post({operation: 'cancelVideo', id: 'v'}); window.__events = []; return 0;");
    ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "cancelVideo").size() == 1; }));
    call("window.__events = []; return 0;");
    if (c.start) {
      call(std::string("__post(") + c.start + "); return 0;");
      ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "startVideo").size() == 1; }));
    }
    if (c.before) {
      call(std::string(c.before) + "; return 0;");
      ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "addVideoFrame").size() == 1; }));
    }
    Json outcome = call(std::string("return ") + c.send + ";");
    if (outcome == "no memory") continue;  // this machine's page cannot make the array
    if (c.thrown) {
      EXPECT_EQ(outcome.get<std::string>().rfind(c.thrown, 0), 0u) << outcome.dump();
      runUntil([] { return false; }, 100);
      EXPECT_TRUE(repliesTo(pageEvents(), "addVideoPixels").empty());
      continue;
    }
    EXPECT_EQ(outcome, "sent");
    ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "addVideoPixels").size() == 1; }));
    Json reply = repliesTo(pageEvents(), "addVideoPixels")[0];
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], c.error);
  }

  // A request body that is a Blob, the way that crashed the UI process when its body was read:
  // the scheme handler never reads one, and the page gets its answer.
  Json fetched = call(
      "try { const r = await fetch('app://local/index.html', {method: 'POST',"
      " body: new Blob([new Uint8Array(1 << 20)])}); return r.status; }"
      " catch (e) { return e.name; }");
  EXPECT_FALSE(fetched.is_null());
  EXPECT_EQ(call("return 1 + 1;"), 2) << "the page no longer answers";
}

// The resident memory of this process, in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// 10,000 frames of 1280 × 720 in one loop, unawaited: the page is told at once to wait for
// what it cannot send now, every frame that went gets one reply, the memory of the app stays
// within a few frames, and a frame sent while the app quits is dropped.
TEST_F(WebKitFixture, AFloodOfPixelFramesIsBoundedAndAFrameWhileQuittingIsDropped) {
  writeWebFile("index.html", kRecorderPage);
  auto exports = base / "exports";
  std::filesystem::create_directories(exports);
  start({}, [&](NativeController& c) { installExport(c, exports); });
  call(std::string(kPixelsScript) +
       "__post({operation: 'startVideo', id: 'v', width: 1280, height: 720, fps: 30});"
       "window.__big = __frame(1280, 720, 200); return 0;");
  ASSERT_TRUE(runUntil([&] { return repliesTo(pageEvents(), "startVideo").size() == 1; }));
  const std::size_t before = residentBytes();
  Json outcome = call(
      "let sent = 0, busy = 0, other = 0;"
      "for (let i = 0; i < 10000; i++) {"
      "  const r = __pixels('v', sent, __big);"
      "  if (r === 'sent') sent++; else if (r.includes('Too many requests')) busy++; else other++;"
      "}"
      "return [sent, busy, other];");
  ASSERT_TRUE(outcome.is_array()) << outcome.dump();
  const int sent = outcome[0];
  EXPECT_GT(sent, 0);
  EXPECT_GT(outcome[1].get<int>(), 0);
  EXPECT_EQ(outcome[2], 0);
  ASSERT_TRUE(runUntil(
      [&] {
        return repliesTo(pageEvents(), "addVideoPixels").size() == static_cast<std::size_t>(sent);
      },
      30000));
  std::size_t frame = 1280 * 720 * 4;
  EXPECT_LT(residentBytes(), before + 16 * frame) << "the app held what the page sent";
  runUntil([] { return false; }, 200);
  EXPECT_EQ(repliesTo(pageEvents(), "addVideoPixels").size(), static_cast<std::size_t>(sent));

  controller->shutdown();
  call("window.__events = []; return 0;");
  EXPECT_EQ(call("return __pixels('v', " + std::to_string(sent) + ", __big);"), "sent");
  runUntil([] { return false; }, 300);
  EXPECT_TRUE(repliesTo(pageEvents(), "addVideoPixels").empty());
  // Dropped, and answered to the extension all the same: the page may send again.
  EXPECT_EQ(call("return __pixels('v', 0, __big);"), "sent");
  EXPECT_EQ(call("return 1 + 1;"), 2);
}

// The export's encoder, keeping a copy of each finished video as `id`.mp4 in `folder` (the
// controller hands the file on to a save dialog, which the fixture has none of).
class KeepsFinished final : public VideoEncoder {
 public:
  KeepsFinished(std::unique_ptr<VideoEncoder> real, std::filesystem::path folder)
      : real_(std::move(real)), folder_(std::move(folder)) {}
  const std::string& id() const override { return real_->id(); }
  Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override {
    return real_->appendFrame(index, image);
  }
  Result<> appendPixels(int64_t index, std::span<const uint8_t> rgba, int sealed) override {
    return real_->appendPixels(index, rgba, sealed);
  }
  Result<std::string> finish() override {
    auto file = real_->finish();
    if (file) {
      std::filesystem::copy_file(*file, folder_ / (id() + ".mp4"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return file;
  }
  void cancel() override { real_->cancel(); }

 private:
  std::unique_ptr<VideoEncoder> real_;
  std::filesystem::path folder_;
};

// The client module in a page: exports `colours` (one frame each, a canvas or, for frame 2, an
// ImageData) through addFrame and answers which way they went, with the replies the shell sent
// for the export in the order they came. `unawaited`: the frames go without waiting for their
// hand-over and "finishVideo" right behind them. `indices`: the frames' indices when not 0, 1, …;
// then the first failure of addFrame and that of finishVideo come too.
constexpr char kAddFramePage[] = R"(<!doctype html><meta charset="utf-8"><title>addFrame</title>
<script type="module">
  import {createShell} from './sdk/index.js';
  window.exportThrough = async (id, colours, unawaited, indices = null) => {
    const shell = createShell();
    const replies = [];
    addEventListener('kadrix-native-result', ({detail: r}) => {
      if (r.id === id && r.operation !== 'saveFile') replies.push(r.operation + (r.ok ? '' : ' failed'));
    });
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 48;
    const ctx = canvas.getContext('2d', {willReadFrequently: true});
    await shell.startVideo({id, width: 64, height: 48, fps: 10});
    const frames = [];
    let refused = null;
    for (let i = 0; i < colours.length; i++) {
      ctx.fillStyle = colours[i];
      ctx.fillRect(0, 0, 64, 48);
      const image = i === 2 ? ctx.getImageData(0, 0, 64, 48) : canvas;
      const sent = shell.addFrame({id, index: indices ? indices[i] : i, image});
      if (unawaited) {
        frames.push(sent);
      } else {
        try {
          frames.push(await sent);
        } catch (error) {
          refused ??= error.error;
        }
      }
    }
    // Once handed over a frame's call resolves with nothing; its reply went to the module.
    const handedOver = (await Promise.all(frames)).every(frame => frame === undefined);
    let finished = null;
    try {
      await shell.finishVideo({id, filename: id + '.mp4'});
    } catch (error) {
      finished = error.error;
    }
    if (indices) return [refused, finished, replies];
    return [shell.takesPixels, handedOver, replies];
  };
  window.__ready = true;
</script><body>addFrame</body>)";

// addFrame sends an export's frames as raw pixels where the shell's web process offers them and
// as PNG where it does not; each way writes the same video.
void exportThroughAddFrame(WebKitFixture& f, bool offered) {
  std::string module = testing::readFile(std::string(TREVOLIN_SDK_DIR) + "/index.js");
  ASSERT_FALSE(module.empty());
  f.writeWebFile("sdk/index.js", module);
  f.writeWebFile("index.html", kAddFramePage);
  auto exports = f.base / "exports";
  std::filesystem::create_directories(exports);
  f.loadsWebExtension = offered;
  f.start({}, [&](NativeController& c) {
    media::Services services;
    services.temporaryDirectory = exports.string();
    auto encoder = std::make_shared<media::EncoderProcess>(media::EncoderProgram{TREVOLIN_ENCODER});
    services.startEncoder = [encoder, exports](
                                const std::string& id, int64_t w, int64_t h,
                                int64_t fps) -> Result<std::unique_ptr<VideoEncoder>> {
      auto real = encoder->startExport(id, w, h, fps, exports.string());
      if (!real) return real;
      return std::unique_ptr<VideoEncoder>(
          std::make_unique<KeepsFinished>(std::move(*real), exports));
    };
    media::install(c, std::move(services));
  });
  ASSERT_TRUE(f.runUntil([&] { return f.call("return window.__ready === true;") == true; }));
  const std::string frame = offered ? "addVideoPixels" : "addVideoFrame";
  EXPECT_EQ(f.call("return await exportThrough('rgb', ['#ff0000', '#00ff00', '#0000ff'], false);"),
            (Json{offered, true, {"startVideo", frame, frame, frame, "finishVideo"}}));
  Json info = Json::parse(
      testing::commandOutput("ffprobe -v error -print_format json -show_streams -count_frames '" +
                             (exports / "rgb.mp4").string() + "'"),
      nullptr, false);
  ASSERT_TRUE(info.is_object()) << "ffprobe failed";
  const Json& stream = info["streams"][0];
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], 64);
  EXPECT_EQ(stream["height"], 48);
  EXPECT_EQ(stream["nb_read_frames"], "3");
  // Each frame in its own colour, whichever way it went (a swapped channel shows here).
  std::string rgb = testing::decodedRgb24(exports / "rgb.mp4");
  ASSERT_EQ(rgb.size(), 3u * 64 * 48 * 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto* centre =
        reinterpret_cast<const uint8_t*>(rgb.data()) + i * 64 * 48 * 3 + (24 * 64 + 32) * 3;
    for (int channel = 0; channel < 3; ++channel) {
      if (channel == i) {
        EXPECT_GT(centre[channel], 200);
      } else {
        EXPECT_LT(centre[channel], 60);
      }
    }
  }
  // Frames sent without awaiting their replies, "finishVideo" right behind them: the finish
  // comes after every frame the page sent before it (one web process's messages arrive in the
  // order it sent them, and the controller's worker keeps that order), so the video has them all.
  EXPECT_EQ(f.call("return await exportThrough('unawaited', ['#f00', '#0f0', '#00f', '#fff'], "
                   "true);"),
            (Json{offered, true, {"startVideo", frame, frame, frame, frame, "finishVideo"}}));
  Json unawaited = Json::parse(
      testing::commandOutput("ffprobe -v error -print_format json -show_streams -count_frames '" +
                             (exports / "unawaited.mp4").string() + "'"),
      nullptr, false);
  ASSERT_TRUE(unawaited.is_object()) << "ffprobe failed";
  EXPECT_EQ(unawaited["streams"][0]["nb_read_frames"], "4");
  // A frame out of order is refused after its hand-over: the export is over, and the page hears
  // the shell's error from a later addFrame and from finishVideo, which is never sent.
  Json failed = f.call(
      "return await exportThrough('gap', ['#f00', '#0f0', '#00f', '#fff', '#000'], false, "
      "[0, 2, 3, 4, 5]);");
  ASSERT_TRUE(failed.is_array() && failed.size() == 3) << failed.dump();
  EXPECT_EQ(failed[0], "Unexpected video frame");
  EXPECT_EQ(failed[1], "Unexpected video frame");
  // Replies in order, one per frame handed over before the failure was heard; no finish.
  const Json& said = failed[2];
  ASSERT_GE(said.size(), 3u) << said.dump();
  EXPECT_EQ(said[0], "startVideo");
  EXPECT_EQ(said[1], frame);
  for (std::size_t i = 2; i < said.size(); ++i) EXPECT_EQ(said[i], frame + " failed") << i;
  EXPECT_FALSE(std::filesystem::exists(exports / "gap.mp4"));
}

TEST_F(WebKitFixture, AddFrameSendsPixelsWhereTheShellTakesThem) {
  exportThroughAddFrame(*this, true);
}

TEST_F(WebKitFixture, AddFrameSendsPngWhereTheShellTakesNoPixels) {
  exportThroughAddFrame(*this, false);
}

}  // namespace
}  // namespace trevolin
