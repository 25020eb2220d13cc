// The controller's side of the web host: building the web view, the navigation policy, links
// that leave the app, the page's load and the death of its process, the save request before
// the app goes away, and links the app is opened with.
#include "bridge/native_controller.h"
#include "common/uuid.h"
#include "webhost/policies.h"

namespace trevolin {

std::shared_ptr<WebPage> NativeController::makeWebView() {
  if (web_) return web_;
  if (!services_.makeWebPage) return nullptr;
  web_ = services_.makeWebPage(*this);
  if (!web_) return nullptr;
  applyPreferences();
  lastReload_ = std::chrono::steady_clock::now();
  web_->loadIndex();
  return web_;
}

Result<> NativeController::openExternal(const std::string& url) {
  if (!webhost::isAllowedExternalLink(url)) {
    return NativeError{std::string(webhost::kExternalLinkRefused)};
  }
  onMain([url](NativeController& self) {
    if (self.services_.openURL) self.services_.openURL(url);
  });
  return {};
}

bool NativeController::decidePolicy(const webhost::NavigationRequest& request) {
  auto decision = webhost::decideNavigation(request);
  if (decision.openOutside) openExternal(*decision.openOutside);  // a refusal shows nothing
  return decision.allow;
}

void NativeController::pageLoaded() {
  ready_ = true;
  for (const auto& subsystem : subsystems_) subsystem->pageLoaded(*this);
  deliverPendingPlugin();
}

void NativeController::recoverWebContent(const WebPage* page) {
  if (!web_ || web_.get() != page || recoveringWebContent_) return;
  recoveringWebContent_ = true;
  ready_ = false;
  pluginLinksReady_ = false;
  {
    ViewBatch batch(*this);
    chrome_.set(defaultChromeState());
    activeSheet_.set(std::nullopt);
  }
  endBackgroundFlush();

  // A page that takes its process down right after every reload must not keep the shell
  // reloading flat out: such crashes wait longer and longer before the next reload.
  auto now = std::chrono::steady_clock::now();
  const Limits& limits = services_.limits;
  std::chrono::milliseconds delay{0};
  if (now - lastReload_ < limits.crashLoopWindow) {
    delay = limits.firstReloadDelay * (1 << std::min(crashStreak_, 16));
    delay = std::min(delay, limits.longestReloadDelay);
    ++crashStreak_;
  } else {
    crashStreak_ = 0;
  }

  std::weak_ptr<WebPage> weakPage = web_;
  onWorker([weakPage, delay](NativeController& self) {
    // After every operation already queued here, so an export never races it.
    for (const auto& subsystem : self.subsystems_) subsystem->webContentLost(self);
    self.services_.main.postDelayed(delay, self.weakly([weakPage](NativeController& c) {
      auto current = weakPage.lock();
      if (!current || c.web_ != current) return;
      c.recoveringWebContent_ = false;
      c.lastReload_ = std::chrono::steady_clock::now();
      current->loadIndex();
    }));
  });
}

void NativeController::beginBackgroundFlush() {
  if (!services_.main.isMainThread()) {
    onMain([](NativeController& self) { self.beginBackgroundFlush(); });
    return;
  }
  if (!ready_ || recoveringWebContent_ || backgroundFlushID_ || !web_) return;
  std::string flushID = uuid::random();
  backgroundFlushID_ = flushID;
  if (services_.backgroundTasks) services_.backgroundTasks->begin("Trevolin.save");
  backgroundTask_ = true;
  auto endIfCurrent = [weak = weak_from_this(), flushID](bool saved) {
    auto self = weak.lock();
    if (self && self->backgroundFlushID_ == flushID) self->endBackgroundFlush(saved);
  };
  backgroundFlushTimeout_ = services_.main.postDelayed(services_.limits.flushTimeout,
                                                       [endIfCurrent] { endIfCurrent(false); });
  web_->runFlush(flushID, endIfCurrent);
}

void NativeController::endBackgroundFlush(bool saved) {
  if (!services_.main.isMainThread()) {
    onMain([saved](NativeController& self) { self.endBackgroundFlush(saved); });
    return;
  }
  if (backgroundFlushTimeout_) {
    backgroundFlushTimeout_->cancel();
    backgroundFlushTimeout_.reset();
  }
  if (backgroundFlushID_) lastFlushSaved_ = saved;
  backgroundFlushID_.reset();
  if (backgroundTask_) {
    backgroundTask_ = false;
    if (services_.backgroundTasks) services_.backgroundTasks->end();
  }
}

void NativeController::handleIncomingLink(const std::string& url) {
  if (!services_.main.isMainThread()) {
    onMain([url](NativeController& self) { self.handleIncomingLink(url); });
    return;
  }
  if (auto id = webhost::parsePluginLink(url, services_.siteOrigin)) {
    trace("link: a plugin link");
    pendingPluginID_ = std::move(*id);
    deliverPendingPlugin();
    return;
  }
  for (const auto& subsystem : subsystems_) {
    if (subsystem->openLink(*this, url)) {
      trace("link: a sign-in return link");
      return;
    }
  }
  trace("link: not one the app handles");
}

}  // namespace trevolin
