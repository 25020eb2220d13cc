#include <gtest/gtest.h>

#include <thread>

#include "media/files.h"
#include "sheets/sheets.h"
#include "support.h"
#include "webhost/policies.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;
using testing::ControllerFixture;
using testing::FakeWebPage;
using testing::homeState;
using testing::inside;

NativeController::Limits shortLimits() {
  // Short enough for a test to wait out, yet far enough apart to tell the steps from each other.
  // The first reload delay can double twice, from 100 to 200 to 400 ms, before it meets the
  // longest one.
  NativeController::Limits limits;
  limits.flushTimeout = 200ms;
  limits.crashLoopWindow = 5s;
  limits.firstReloadDelay = 100ms;
  limits.longestReloadDelay = 400ms;
  return limits;
}

// A controller whose web view is a recording page.
class WebHostTest : public ControllerFixture {
 public:
  WebHostTest() : ControllerFixture(shortLimits()) { host->attachPage(nullptr); }
  void SetUp() override {
    built = std::make_shared<FakeWebPage>();
    page = built;  // events raised in the built web view are read from it
  }
  // Hands the built web view to the host, which loads it, and marks the page loaded.
  void buildAndLoad() {
    rebuild();
    host->load(built);
    host->pageLoaded();
  }
  void rebuild() {
    NativeController::Services services{main, store, "https://site.example"};
    services.limits = shortLimits();
    controller->worker().sync();
    controller = NativeController::create(std::move(services));
    webhost::Services web;
    web.openURL = [this](const std::string& url) { opened.push_back(url); };
    web.backgroundTasks = &tasks;
    host = webhost::install(*controller, std::move(web));
    sheets::install(*controller);
  }
  // Runs the main queue until `done` holds or a second passes.
  template <typename F>
  bool waitFor(F done) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      controller->worker().sync();
      main.runPending();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  std::shared_ptr<FakeWebPage> built;
};

TEST_F(WebHostTest, TakesOneWebViewGivesItThePreferencesThenLoads) {
  store.values[std::string(kPreferencesKey)] = {
      {"theme", "light"}, {"language", "en"}, {"accent", "blue"}};
  rebuild();
  EXPECT_FALSE(controller->web());
  host->load(built);
  auto second = std::make_shared<FakeWebPage>();
  host->load(second);  // only the first is taken
  EXPECT_EQ(controller->web(), built);
  EXPECT_EQ(second->loads, 0);
  EXPECT_EQ(built->loads, 1);
  EXPECT_EQ(built->styles, std::vector<InterfaceStyle>{InterfaceStyle::light});
}

TEST_F(WebHostTest, OpenExternalAnswersAndHandsAllowedLinksToTheSystem) {
  buildAndLoad();
  struct Case {
    Json url;
    bool ok;
  };
  const Case cases[] = {{"https://example.com/a", true},
                        {"http://example.com/", false},
                        {"HTTPS://example.com/", false},
                        {"tg://resolve?domain=x", true},
                        {"tg://share?url=x", false},
                        {"", false},
                        {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.dump());
    Json body{{"operation", "openExternal"}, {"id", "o"}};
    if (!c.url.is_null()) body["url"] = c.url;
    post(body);
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    if (c.ok) {
      EXPECT_EQ(events[0].detail, (Json{{"id", "o"}, {"operation", "openExternal"}, {"ok", true}}));
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(Json(opened.back()), c.url);
    } else {
      EXPECT_EQ(events[0].detail, (Json{{"error", "Only HTTPS and Telegram links are allowed"},
                                        {"id", "o"},
                                        {"operation", "openExternal"},
                                        {"ok", false},
                                        {"transportError", false}}));
    }
  }
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(WebHostTest, NavigationsLeaveOnlyThroughTheSystem) {
  buildAndLoad();
  using T = webhost::NavigationTarget;
  EXPECT_TRUE(host->decidePolicy({"app://local/x.html", T::unknownFrame, false}));
  EXPECT_FALSE(host->decidePolicy({"https://example.com/", T::newWindow, false}));
  EXPECT_FALSE(host->decidePolicy({"http://example.com/", T::newWindow, false}));
  EXPECT_FALSE(host->decidePolicy({"https://example.org/", T::unknownFrame, false}));
  main.runPending();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});
}

TEST_F(WebHostTest, RecoveryResetsStateAndReloadsAfterQueuedWork) {
  buildAndLoad();
  publish(homeState());
  post({{"operation", "presentMainMenu"}, {"id", "m"}});
  settle();
  ASSERT_TRUE(controller->activeSheet());
  inside(*controller).pluginLinksReady = true;
  host->beginBackgroundFlush();
  ASSERT_TRUE(inside(*controller).backgroundFlushID);
  takeEvents();

  auto other = std::make_shared<FakeWebPage>();
  host->recoverWebContent(other.get());  // a stale web view: ignored
  EXPECT_FALSE(inside(*controller).recoveringWebContent);

  host->recoverWebContent(built.get());
  EXPECT_TRUE(inside(*controller).recoveringWebContent);
  EXPECT_FALSE(controller->ready() || inside(*controller).pluginLinksReady);
  EXPECT_EQ(controller->chrome(), defaultChromeState());
  EXPECT_FALSE(controller->activeSheet());
  EXPECT_FALSE(inside(*controller).backgroundFlushID);
  EXPECT_EQ(tasks.ended, 1);
  host->recoverWebContent(built.get());  // a second death while recovering: ignored

  // Messages are dropped until the reload starts.
  post({{"operation", "nope"}, {"id", "x"}});
  publish(homeState("design"));
  EXPECT_TRUE(waitFor([&] { return built->loads == 2; }));
  EXPECT_FALSE(inside(*controller).recoveringWebContent);
  EXPECT_EQ(controller->chrome(), defaultChromeState());
  EXPECT_TRUE(takeEvents().empty());  // the sheet went away without an answer
}

TEST_F(WebHostTest, RecoveryCancelsTheExportOnTheWorker) {
  buildAndLoad();
  auto media = media::install(*controller, {});
  bool cancelled = false;
  controller->worker().post(
      [&] { media->state.encoder = std::make_unique<testing::FakeEncoder>(&cancelled); });
  host->recoverWebContent(built.get());
  controller->worker().sync();
  EXPECT_TRUE(cancelled);
  controller->worker().post([&] { EXPECT_FALSE(media->state.encoder); });
  controller->worker().sync();
}

TEST_F(WebHostTest, APageThatCrashesAfterEveryReloadIsReloadedLessAndLessOften) {
  buildAndLoad();
  std::vector<std::chrono::steady_clock::duration> waits;
  for (int crash = 0; crash < 4; ++crash) {
    int loads = built->loads;
    auto died = std::chrono::steady_clock::now();
    host->recoverWebContent(built.get());
    ASSERT_TRUE(waitFor([&] { return built->loads == loads + 1; }));
    waits.push_back(std::chrono::steady_clock::now() - died);
  }
  // 100 ms, 200 ms, 400 ms, then the 400 ms ceiling.
  EXPECT_GE(waits[0], 100ms);
  EXPECT_GE(waits[1], 200ms);
  EXPECT_GE(waits[2], 400ms);
  EXPECT_GE(waits[3], 400ms);
  EXPECT_LT(waits[3], 1500ms);
}

TEST_F(WebHostTest, FlushRunsOnceAndEndsOnTheFirstOfAnswerOrTimeout) {
  rebuild();
  host->beginBackgroundFlush();  // no web view yet
  host->load(built);
  host->beginBackgroundFlush();  // not ready yet
  EXPECT_TRUE(built->flushes.empty());
  host->pageLoaded();

  host->beginBackgroundFlush();
  host->beginBackgroundFlush();  // a second background transition starts nothing
  ASSERT_EQ(built->flushes.size(), 1u);
  EXPECT_EQ(tasks.names, std::vector<std::string>{"Trevolin.save"});
  EXPECT_TRUE(inside(*controller).backgroundTask);
  built->flushes[0].second(true);  // the page answered that it saved
  EXPECT_FALSE(inside(*controller).backgroundFlushID);
  EXPECT_EQ(inside(*controller).lastFlushSaved, true);
  EXPECT_FALSE(inside(*controller).backgroundTask);
  EXPECT_EQ(tasks.ended, 1);

  // A flush whose page never answers ends at the native limit; the late answer is ignored.
  host->beginBackgroundFlush();
  ASSERT_EQ(built->flushes.size(), 2u);
  EXPECT_NE(built->flushes[1].first, built->flushes[0].first);
  EXPECT_TRUE(waitFor([&] { return !inside(*controller).backgroundFlushID; }));
  EXPECT_EQ(tasks.ended, 2);
  EXPECT_EQ(inside(*controller).lastFlushSaved, false);
  host->beginBackgroundFlush();
  ASSERT_EQ(built->flushes.size(), 3u);
  built->flushes[1].second(true);  // an older flush's answer
  EXPECT_TRUE(inside(*controller).backgroundFlushID);
  std::thread([&] { host->endBackgroundFlush(); }).join();
  EXPECT_TRUE(inside(*controller).backgroundFlushID);
  main.runPending();
  EXPECT_FALSE(inside(*controller).backgroundFlushID);
  EXPECT_EQ(tasks.ended, 3);
  EXPECT_EQ(tasks.names.size(), 3u);
}

// A save request needs a loaded page in a live web process: none before the load, and none while
// the web process is being replaced (the page it would ask is gone).
TEST_F(WebHostTest, NoSaveRequestWithoutALoadedLivePage) {
  struct Case {
    const char* label;
    std::function<void(WebHostTest&)> arrange;
    bool asks;
  };
  const Case cases[] = {
      {"loaded", [](WebHostTest& t) { t.buildAndLoad(); }, true},
      {"no web view", [](WebHostTest& t) { t.rebuild(); }, false},
      {"not loaded yet",
       [](WebHostTest& t) {
         t.rebuild();
         t.host->load(t.built);
       },
       false},
      {"web process being replaced, still marked loaded",
       [](WebHostTest& t) {
         t.buildAndLoad();
         inside(*t.controller).recoveringWebContent = true;
       },
       false},
      {"web process died",
       [](WebHostTest& t) {
         t.buildAndLoad();
         t.host->recoverWebContent(t.built.get());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    built = std::make_shared<FakeWebPage>();
    page = built;
    std::size_t begun = tasks.names.size();
    c.arrange(*this);
    host->beginBackgroundFlush();
    EXPECT_EQ(built->flushes.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(inside(*controller).backgroundFlushID.has_value(), c.asks);
    EXPECT_EQ(tasks.names.size() - begun, c.asks ? 1u : 0u);
    host->endBackgroundFlush();
  }
}

// The sample page says it takes plugin links while it is still loading: a link that waits is
// delivered once the load has finished, not before.
TEST_F(WebHostTest, APluginLinkWaitsForTheLoadWhenThePageWasReadyFirst) {
  rebuild();
  host->load(built);
  controller->handleIncomingLink("trevolin://plugins/builtin-early");
  post({{"operation", "pluginLinksReady"}});
  EXPECT_TRUE(inside(*controller).pluginLinksReady);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(inside(*controller).pendingPluginID, "builtin-early");

  host->pageLoaded();
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-open-plugin");
  EXPECT_EQ(events[0].detail, (Json{{"id", "builtin-early"}, {"origin", "https://site.example"}}));
  EXPECT_FALSE(inside(*controller).pendingPluginID);
  host->pageLoaded();  // a later load delivers nothing again
  EXPECT_TRUE(takeEvents().empty());
}

// Hears what the controller passes on to its subsystems.
struct RecordingSubsystem final : Subsystem {
  // Records readiness at the moment of the call, which shows that the controller is already ready
  // when its subsystems hear of the load.
  void pageLoaded(NativeController& c) override { loadedWhileReady.push_back(c.ready()); }
  bool openLink(NativeController&, const std::string& url) override {
    links.push_back(url);
    return url.rfind("trevolin://auth", 0) == 0;
  }
  std::vector<bool> loadedWhileReady;
  std::vector<std::string> links;
};

TEST_F(WebHostTest, PluginLinksWaitForThePageOtherLinksGoToTheSubsystems) {
  rebuild();
  auto first = std::make_shared<RecordingSubsystem>();
  auto second = std::make_shared<RecordingSubsystem>();
  controller->addSubsystem(first);
  controller->addSubsystem(second);
  const std::string uuid = "0f8e7d6c-5b4a-4321-8fed-cba987654321";
  host->load(built);
  std::thread([&] { controller->handleIncomingLink("trevolin://plugins/builtin-old"); }).join();
  main.runPending();  // links from other threads are taken on the main thread
  EXPECT_EQ(inside(*controller).pendingPluginID, "builtin-old");
  controller->handleIncomingLink("trevolin://plugins/" + uuid);
  controller->handleIncomingLink("trevolin://auth?code=first");
  controller->handleIncomingLink("trevolin://settings");
  main.runPending();
  EXPECT_EQ(inside(*controller).pendingPluginID, uuid);
  // Each link goes to the subsystems in turn until one takes it.
  EXPECT_EQ(first->links,
            (std::vector<std::string>{"trevolin://auth?code=first", "trevolin://settings"}));
  EXPECT_EQ(second->links, std::vector<std::string>{"trevolin://settings"});

  host->pageLoaded();
  EXPECT_EQ(first->loadedWhileReady, std::vector<bool>{true});
  EXPECT_EQ(second->loadedWhileReady, std::vector<bool>{true});
  EXPECT_TRUE(takeEvents().empty());  // plugin links also wait for "pluginLinksReady"
  post({{"operation", "pluginLinksReady"}});
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"id", uuid}, {"origin", "https://site.example"}}));
}

}  // namespace
}  // namespace trevolin
