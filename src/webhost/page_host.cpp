/*
 * Drives one web page from its first load through crashes and reloads, keeping what the steps
 * share in `state`. install() builds the host and wires it to the controller; load() then starts
 * the page, and a finished load of an app document leads to pageLoaded(), which sets `ready`. A
 * plugin link waits until both `ready` and `pluginLinksReady` hold, so whichever comes last
 * delivers it. recoverWebContent() clears both flags and schedules a load that takes the same path
 * again.
 */
#include "webhost/page_host.h"

#include <algorithm>

#include "bridge/messages.h"
#include "common/uuid.h"
#include "webhost/policies.h"

namespace trevolin::webhost {

// The controller must already be owned by a shared_ptr, or weak_from_this() gives an empty pointer
// and each method that locks it returns early. `main_` is a reference, so the queue has to outlive
// the host.
PageHost::PageHost(NativeController& controller, Services services)
    : state(controller.limits()),
      controller_(controller.weak_from_this()),
      main_(controller.mainQueue()),
      services_(std::move(services)),
      limits_(controller.limits()),
      siteOrigin_(controller.siteOrigin()) {}

// The controller is checked now and the host again when the task runs; if either is gone, the task
// is dropped silently.
void PageHost::onMain(std::function<void(PageHost&)> task) {
  auto controller = controller_.lock();
  if (!controller) return;
  controller->onMain([weak = weak_from_this(), task = std::move(task)](NativeController&) {
    if (auto self = weak.lock()) task(*self);
  });
}

void PageHost::load(std::shared_ptr<WebPage> page) {
  auto controller = controller_.lock();
  if (state.page || !page || !controller) return;
  state.page = std::move(page);
  controller->applyPreferences();
  // Set before the load starts, so a crash soon after the very first load already counts towards
  // the crash loop.
  state.lastReload = std::chrono::steady_clock::now();
  state.page->loadIndex();
}

void PageHost::loadFinished(bool appDocument) {
  if (appDocument) pageLoaded();
  state.loadsFinished.set(state.loadsFinished.get() + 1);
}

Subscription PageHost::watchLoads(std::function<void()> loaded) {
  return state.loadsFinished.subscribe([loaded = std::move(loaded)](uint64_t) { loaded(); });
}

void PageHost::pageLoaded() {
  auto controller = controller_.lock();
  if (!controller) return;
  state.ready = true;
  controller->tellPageLoaded();
  deliverPendingPlugin();
}

void PageHost::recoverWebContent(const WebPage* page) {
  auto controller = controller_.lock();
  // A report about a page that is no longer the current one, or a second report during a recovery,
  // changes nothing.
  if (!controller || !state.page || state.page.get() != page || state.recovering) return;
  state.recovering = true;
  state.ready = false;
  state.pluginLinksReady = false;
  controller->resetPageState();
  // Ends with `saved` false, so a request cut off by the crash is recorded as not saved.
  endBackgroundFlush();

  // A page that takes its process down right after every reload must not keep the shell
  // reloading flat out: such crashes wait longer and longer before the next reload.
  auto now = std::chrono::steady_clock::now();
  std::chrono::milliseconds delay{0};
  // The window runs from the start of the last load, so the waiting time does not use it up. Quick
  // crashes in a row wait 1, 2, 4, 8 times firstReloadDelay, up to longestReloadDelay; capping the
  // exponent at 16 keeps the shift within int. One crash outside the window resets the streak and
  // reloads without delay.
  if (now - state.lastReload < limits_.crashLoopWindow) {
    delay = limits_.firstReloadDelay * (1 << std::min(state.crashStreak, 16));
    delay = std::min(delay, limits_.longestReloadDelay);
    ++state.crashStreak;
  } else {
    state.crashStreak = 0;
  }

  std::weak_ptr<WebPage> weakPage = state.page;
  controller->onWorker([host = weak_from_this(), weakPage, delay](NativeController& self) {
    // After every operation already queued here, so an export never races it.
    self.tellContentLost();
    self.mainQueue().postDelayed(delay, self.weakly([host, weakPage](NativeController&) {
      auto current = weakPage.lock();
      auto pages = host.lock();
      // A page replaced during the delay is not reloaded.
      if (!current || !pages || pages->state.page != current) return;
      pages->state.recovering = false;
      pages->state.lastReload = std::chrono::steady_clock::now();
      current->loadIndex();
    }));
  });
}

Result<> PageHost::openExternal(const std::string& url) {
  if (!isAllowedExternalLink(url)) return NativeError{std::string(kExternalLinkRefused)};
  // The check above runs on the caller's thread, so a refusal returns at once; success means only
  // that the link was queued for opening.
  onMain([url](PageHost& self) {
    if (self.services_.openURL) self.services_.openURL(url);
  });
  return {};
}

bool PageHost::decidePolicy(const NavigationRequest& request) {
  auto decision = decideNavigation(request);
  if (decision.openOutside) openExternal(*decision.openOutside);  // a refusal shows nothing
  return decision.allow;
}

void PageHost::beginBackgroundFlush() {
  if (!main_.isMainThread()) {
    onMain([](PageHost& self) { self.beginBackgroundFlush(); });
    return;
  }
  if (!state.ready || state.recovering || state.flushID || !state.page) return;
  std::string flushID = uuid::random();
  state.flushID = flushID;
  if (services_.backgroundTasks) services_.backgroundTasks->begin("Trevolin.save");
  state.backgroundTask = true;
  // The timeout and the page's answer share this callback, and the first to arrive ends the flush.
  // The random ID makes a late one harmless: it no longer matches, even if a newer flush is
  // running.
  auto endIfCurrent = [weak = weak_from_this(), flushID](bool saved) {
    auto self = weak.lock();
    if (self && self->state.flushID == flushID) self->endBackgroundFlush(saved);
  };
  state.flushTimeout =
      main_.postDelayed(limits_.flushTimeout, [endIfCurrent] { endIfCurrent(false); });
  state.page->runFlush(flushID, endIfCurrent);
}

void PageHost::endBackgroundFlush(bool saved) {
  if (!main_.isMainThread()) {
    onMain([saved](PageHost& self) { self.endBackgroundFlush(saved); });
    return;
  }
  if (state.flushTimeout) {
    state.flushTimeout->cancel();
    state.flushTimeout.reset();
  }
  // Without a request out, the previous result stays as it was.
  if (state.flushID) state.lastFlushSaved = saved;
  state.flushID.reset();
  // The flag pairs each end() with one begin(), however often this method is called.
  if (state.backgroundTask) {
    state.backgroundTask = false;
    if (services_.backgroundTasks) services_.backgroundTasks->end();
  }
}

bool PageHost::takePluginLink(const std::string& url) {
  auto id = parsePluginLink(url, siteOrigin_);
  if (!id) return false;
  // A newer link replaces one still waiting.
  state.pendingPluginID = std::move(*id);
  deliverPendingPlugin();
  return true;
}

void PageHost::deliverPendingPlugin() {
  auto controller = controller_.lock();
  if (!controller || !state.ready || !state.pluginLinksReady || state.recovering ||
      !state.pendingPluginID) {
    return;
  }
  // Taken out of the state before the event is emitted, so a link is delivered once.
  std::string id = std::move(*state.pendingPluginID);
  state.pendingPluginID.reset();
  controller->emit(events::kOpenPlugin, Json{{"id", id}, {"origin", siteOrigin_}});
}

std::shared_ptr<PageHost> install(NativeController& controller, Services services) {
  auto host = std::make_shared<PageHost>(controller, std::move(services));
  // The handlers own the host while the host holds the controller weakly, so the two do not keep
  // each other alive.
  controller.registerOperation("openExternal", {[host](NativeController&, const Json& body,
                                                       const std::string&) -> Result<Reply> {
                                 // Each link starts the desktop's browser or Telegram: a page may
                                 // open a few at once, not one after another without end.
                                 auto now = RateLimit::Clock::now();
                                 if (!host->state.externalLinks.allows(now))
                                   return NativeError{messages::kTooManyLinks};
                                 auto opened = host->openExternal(json::stringOrEmpty(body, "url"));
                                 if (!opened) return opened.error();
                                 // Reached only once the link was accepted, so a refused URL is
                                 // not counted here.
                                 host->state.externalLinks.take(now);
                                 return Reply();
                               }});
  controller.addIntake("pluginLinksReady", [host](NativeController&, const Json& body) {
    if (body.size() != 1) return false;  // any other key: the worker refuses it
    host->state.pluginLinksReady = true;
    host->deliverPendingPlugin();
    return true;
  });
  controller.registerPage(host);
  return host;
}

}  // namespace trevolin::webhost
