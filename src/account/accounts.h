#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/backend.h"
#include "account/sign_in.h"
#include "bridge/operation.h"
#include "common/serial_queue.h"

// The account subsystem: the backend origin and the API proxy, the session token, sign-in in
// the user's browser, and the return links that end it.
namespace trevolin::account {

// The user-defaults key of the configured backend origin.
inline constexpr char kBackendKey[] = "backend";

// Makes the sign-in window for a sign-in URL (not started yet). Main thread.
using SignInWindowFactory = std::function<std::shared_ptr<SignInSession>(const std::string& url)>;

struct SignInSettings {
  SignInWindowFactory makeWindow;
  std::chrono::milliseconds attemptLimit = kSignInAttemptLimit;
  // Seconds since 1970 (tests move the clock); the system clock when not set.
  std::function<double()> now;
};

// The subsystem's state, by the thread that owns it.
struct AccountState {
  // Worker queue only.
  std::string backend;  // the configured origin, "" when none
  bool warmed = false;  // a connection to `backend` was opened ahead of the page's first call
  std::optional<BrowserLoginAttempt> browserAuth;
  std::shared_ptr<WorkItem> browserAuthTimeout;
  // Main thread only.
  std::shared_ptr<SignInSession> browserAuthSession;  // the open sign-in window
  std::optional<std::string> browserAuthSessionID;    // the attempt it belongs to
  std::optional<std::string> pendingAuth;  // a return link that came before the page was ready
  // A start that waits for the keyring to keep its verifier: its window comes early only if
  // the keyring asks the user meanwhile (`windowMade`).
  struct StartingSignIn {
    std::string url;
    BrowserLoginAttempt attempt;
    bool windowMade = false;
  };
  std::optional<StartingSignIn> startingSignIn;
  bool keyringAsking = false;  // a keyring call waits for the user's answer to its prompt
};

class Accounts final : public Subsystem, public std::enable_shared_from_this<Accounts> {
 public:
  Accounts(Services withServices, SignInSettings withSignIn, std::string backend)
      : services(std::move(withServices)), signIn(std::move(withSignIn)) {
    state.backend = std::move(backend);
  }

  // Sign-in return links go to the open window, wait for the page, or are exchanged.
  void pageLoaded(NativeController& controller) override;
  bool openLink(NativeController& controller, const std::string& url) override;
  void shutdown(NativeController&) override {
    services.http->shutdown();
    if (services.tokens) services.tokens->shutdown();
  }

  const Services services;
  SignInSettings signIn;  // tests shorten the limit before they start an attempt
  AccountState state;
};

// What a link the app is opened with is to the account subsystem, by its parsed scheme and
// host (and path, for Telegram's web form). A link with a user or password in it is no
// Telegram return, whatever its host.
enum class ReturnLink { none, signIn, telegram };
ReturnLink classifyReturnLink(std::string_view url);

// Puts the subsystem together with the persisted origin, registers "configureBackend",
// "apiRequest", "beginLogin", "beginAppleLogin" and "beginGoogleLogin", and takes the links.
std::shared_ptr<Accounts> install(NativeController& controller, Services services,
                                  SignInSettings signIn = {});

// Registers the backend's operations (backend.cpp) and the sign-in starts (sign_in_start.cpp).
void registerBackendOperations(NativeController& controller,
                               const std::shared_ptr<Accounts>& accounts);
void registerSignInOperations(NativeController& controller,
                              const std::shared_ptr<Accounts>& accounts);

}  // namespace trevolin::account
