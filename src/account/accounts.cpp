#include "account/accounts.h"

#include "account/code_exchange.h"
#include "account/messages.h"
#include "build_config.h"
#include "common/url.h"

namespace trevolin::account {

std::shared_ptr<Accounts> install(NativeController& controller, Services services,
                                  SignInSettings signIn) {
  auto stored = controller.defaults().value(kBackendKey);
  auto accounts = std::make_shared<Accounts>(
      std::move(services), std::move(signIn),
      stored && stored->is_string() ? stored->get<std::string>() : std::string());
  registerBackendOperations(controller, accounts);
  registerSignInOperations(controller, accounts);
  if (const auto& tokens = accounts->services.tokens) {
    // The keyring owns the store, which keeps this: both the controller and the subsystem are
    // held weakly.
    tokens->watchPrompts([weak = controller.weak_from_this(),
                          weakAccounts = std::weak_ptr<Accounts>(accounts)](bool asking) {
      auto self = weak.lock();
      if (!self) return;
      self->onMain([weakAccounts, asking](NativeController& c) {
        if (auto held = weakAccounts.lock()) keyringAsking(c, held, asking);
      });
    });
  }
  controller.addSubsystem(accounts);
  // A backend kept from the last run: its connection opens while the page loads, from the
  // main queue's next turn, so that loading the HTTP client and opening the connection come
  // after the page's load has started. (The origin is read here, where the subsystem was just
  // made, before the worker owns its state.)
  if (!accounts->state.backend.empty() && accounts->services.http) {
    controller.onMain([weak = std::weak_ptr<Accounts>(accounts),
                       origin = accounts->state.backend](NativeController& c) {
      c.worker().post([weak, origin] {
        auto self = weak.lock();
        if (!self || self->state.warmed) return;
        self->services.http->warm(origin);
        self->state.warmed = true;
      });
    });
  }
  return accounts;
}

void Accounts::pageLoaded(NativeController& controller) {
  if (!state.pendingAuth) return;
  std::string link = std::move(*state.pendingAuth);
  state.pendingAuth.reset();
  openLink(controller, link);
}

ReturnLink classifyReturnLink(std::string_view text) {
  auto url = parseUrl(text);
  if (!url || !url->host) return ReturnLink::none;
  if (url->scheme == "trevolin" && url->host == "auth") return ReturnLink::signIn;
  bool telegram = (url->scheme == "trevolin" && url->host == "telegram-login") ||
                  (url->scheme == "https" && url->host == build::kTelegramReturnHost &&
                   url->path == "/tglogin");
  if (telegram && !url->user && !url->password) return ReturnLink::telegram;
  return ReturnLink::none;
}

// Sign-in and Telegram return links; any other link is not ours.
bool Accounts::openLink(NativeController& controller, const std::string& text) {
  ReturnLink kind = classifyReturnLink(text);
  if (kind == ReturnLink::none) return false;
  if (kind == ReturnLink::signIn && state.browserAuthSession) {
    // The open sign-in window waits for exactly this link: it is the window's result.
    auto session = state.browserAuthSession;
    session->finish(text);
    return true;
  }
  if (!controller.ready()) {
    state.pendingAuth = text;
    return true;
  }
  controller.onWorker([self = shared_from_this(), kind, text](NativeController& c) {
    if (kind == ReturnLink::signIn) {
      exchangeCode(c, *self, text, std::nullopt);
    } else {
      // A Telegram return link: this shell starts no sign-in of that kind itself.
      announceAuthChange(c, std::string(messages::kTelegramReturnExpired));
    }
  });
  return true;
}

}  // namespace trevolin::account
