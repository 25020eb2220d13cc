#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/native_controller.h"
#include "bridge/rate_limit.h"
#include "common/main_queue.h"
#include "common/observable.h"

// The host of the web page: the one page the bridge speaks to, its load and readiness, the
// reload after its web content dies (slower and slower when it dies in a loop), the save
// request before the app goes away, the plugin link that waits for the page, the navigation
// policy and the links that leave the app.
namespace trevolin::webhost {

struct NavigationRequest;

// The subsystem's state, by the thread that owns it.
struct PageHostState {
  explicit PageHostState(const NativeController::Limits& limits)
      : externalLinks(limits.externalLinkBurst, limits.externalLinkInterval) {}

  // Main thread only, from here to the worker's part.
  std::shared_ptr<WebPage> page;
  // Whether the page's document has loaded (and its web process has not died since).
  bool ready = false;
  // The web process died and the page has not been loaded again yet: its messages are dropped.
  bool recovering = false;
  // Crash-loop tracking of the web content process.
  std::chrono::steady_clock::time_point lastReload{};
  int crashStreak = 0;
  // The save request out to the page, if any, and the hold on the app while it runs.
  std::optional<std::string> flushID;
  bool backgroundTask = false;
  std::shared_ptr<WorkItem> flushTimeout;
  // Whether the page said it saved, in the last flush that ended (none before the first).
  std::optional<bool> lastFlushSaved;
  // The plugin link the app was opened with, until the page takes plugin links.
  std::optional<std::string> pendingPluginID;
  bool pluginLinksReady = false;
  // The loads that finished, whatever they showed (each change tells the watchers).
  Observable<uint64_t> loadsFinished{0};

  // Worker only: the links "openExternal" handed to the desktop lately.
  RateLimit externalLinks;
};

struct Services {
  // Hands a link to the desktop's default handler.
  std::function<void(const std::string& url)> openURL = {};
  // Holds the app while the page saves.
  BackgroundTasks* backgroundTasks = nullptr;
};

class PageHost final : public PageOwner, public std::enable_shared_from_this<PageHost> {
 public:
  PageHost(NativeController& controller, Services services);

  // Takes the page the composition built (loading nothing yet), gives it the interface style of
  // the preferences and starts its load. Only the first page is taken.
  void load(std::shared_ptr<WebPage> page);
  // A stand-in page in place of the loaded one (tests, benchmarks), loading nothing; none: the
  // bridge speaks to no page.
  void attachPage(std::shared_ptr<WebPage> page) { state.page = std::move(page); }

  // The web view's word (main thread): a load finished; `appDocument` when it shows a document
  // the app served (not WebKit's error page).
  void loadFinished(bool appDocument);
  // The page's document loaded: the page is ready, the subsystems follow, a waiting plugin link
  // goes (main thread).
  void pageLoaded();
  // The web content process of `page` died: what the page had published goes, the save request
  // ends, the subsystems follow on the worker, and the page loads again (main thread).
  void recoverWebContent(const WebPage* page);
  // Told after each finished load, whatever it showed (main thread).
  [[nodiscard]] Subscription watchLoads(std::function<void()> loaded);

  // Whether the web view may perform a navigation; links meant for outside are handed on.
  bool decidePolicy(const NavigationRequest& request);
  // Any thread. Hands an allowed link to the system, or refuses it.
  Result<> openExternal(const std::string& url);

  // Asks the page to save (any thread): once at a time, and only a loaded, live page.
  void beginBackgroundFlush();
  // `saved`: the page said it saved (a flush ended any other way has not). Any thread.
  void endBackgroundFlush(bool saved = false);
  // Whether a save request is out to the page and the app waits for its answer.
  bool flushing() const { return state.flushID.has_value(); }
  // Whether the page may have lost work on the way out: its web process was gone, or the last
  // save request ended without the page saying it saved.
  bool mayHaveLostWork() const { return state.recovering || state.lastFlushSaved == false; }

  // Raises the waiting plugin link in the page once it is loaded, live and takes plugin links.
  void deliverPendingPlugin();

  // What the bridge asks (main thread).
  const std::shared_ptr<WebPage>& page() const override { return state.page; }
  bool ready() const override { return state.ready; }
  bool replacingContent() const override { return state.recovering; }
  bool takePluginLink(const std::string& url) override;

  PageHostState state;

 private:
  // Runs `task` on the main queue if the controller and the host still exist then.
  void onMain(std::function<void(PageHost&)> task);

  std::weak_ptr<NativeController> controller_;
  MainQueue& main_;
  Services services_;
  NativeController::Limits limits_;
  std::string siteOrigin_;
};

// Puts the subsystem together, registers it with the controller as the page's host, and
// registers "openExternal" and the intake's "pluginLinksReady".
std::shared_ptr<PageHost> install(NativeController& controller, Services services = {});

}  // namespace trevolin::webhost
