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
  controller.addSubsystem(accounts);
  return accounts;
}

void Accounts::pageLoaded(NativeController& controller) {
  if (!state.pendingAuth) return;
  std::string link = std::move(*state.pendingAuth);
  state.pendingAuth.reset();
  openLink(controller, link);
}

// Sign-in and Telegram return links; any other link is not ours.
bool Accounts::openLink(NativeController& controller, const std::string& text) {
  auto url = parseUrl(text);
  if (!url || !url->host) return false;
  bool telegramReturn = (url->scheme == "trevolin" && url->host == "telegram-login") ||
                        (url->scheme == "https" && url->host == build::kTelegramReturnHost &&
                         url->path == "/tglogin");
  bool signInReturn = url->scheme == "trevolin" && url->host == "auth";
  if (!telegramReturn && !signInReturn) return false;
  if (signInReturn && state.browserAuthSession) {
    // The open sign-in window waits for exactly this link: it is the window's result.
    auto session = state.browserAuthSession;
    session->finish(text);
    return true;
  }
  if (!controller.ready()) {
    state.pendingAuth = text;
    return true;
  }
  controller.onWorker([self = shared_from_this(), text](NativeController& c) {
    if (text.rfind("trevolin://auth", 0) == 0) {
      exchangeCode(c, *self, text, std::nullopt);
    } else {
      // A Telegram return link: this shell starts no sign-in of that kind itself.
      announceAuthChange(c, std::string(messages::kTelegramReturnExpired));
    }
  });
  return true;
}

}  // namespace trevolin::account
