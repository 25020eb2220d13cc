/*
 * Runs the end of a sign-in, from the window that waits for a return link to the stored session
 * token. Window state is touched on the main thread and the held attempt on the worker queue, so a
 * window's completion clears the former and posts the outcome to the worker. There a returned link
 * is parsed, matched to the held attempt and traded, together with the stored verifier, for a
 * token. Outcomes can arrive late, so both sides compare attempt ids before they change anything.
 */
#include "account/code_exchange.h"

#include "account/messages.h"
#include "common/url.h"

namespace trevolin::account {
namespace {

// Steps of the exchange that can fail; any failure is reported with one message.
bool exchange(const Accounts& a, const BrowserLoginAttempt& attempt, const std::string& code) {
  // Without a token store there is neither a verifier to send nor a place for the token.
  const auto& tokens = a.services.tokens;
  if (!tokens) return false;
  auto verifier = tokens->read(kPendingVerifierAccount);
  if (!verifier || !isToken43(*verifier)) return false;
  std::string body = Json{{"code", code}, {"verifier", *verifier}}.dump();
  // The request goes to the configured origin and, with false as its last argument, carries no
  // bearer token.
  auto response = sendBackendRequest(a, "/api/auth/native/exchange", "POST", body, false);
  if (!response) return false;
  const BackendResponse& answer = *response;
  // A reply that is not JSON arrives here as a string, so the object check must come before the
  // lookup of "token".
  if (answer.status < 200 || answer.status > 299 || !answer.data.is_object()) return false;
  auto token = answer.data.find("token");
  if (token == answer.data.end() || !token->is_string() ||
      !isToken43(token->get_ref<const std::string&>())) {
    return false;
  }
  // The token is filed under the attempt's origin, which exchangeCode has already found equal to
  // the configured one. A failed write fails the whole sign-in.
  return tokens->write(attempt.backend, token->get<std::string>()).has_value();
}

}  // namespace

namespace {

// The window of an attempt, held by the subsystem; none when it cannot be made.
std::shared_ptr<SignInSession> makeSignInWindow(NativeController& c,
                                                const std::shared_ptr<Accounts>& a,
                                                const std::string& url,
                                                const BrowserLoginAttempt& attempt) {
  std::shared_ptr<SignInSession> session =
      a->signIn.makeWindow ? a->signIn.makeWindow(url) : nullptr;
  if (!session) return nullptr;
  // The subsystem holds the window, so the window's completion holds the subsystem weakly.
  session->setCompletion([weak = c.weak_from_this(), weakAccounts = a->weak_from_this(), attempt](
                             WindowEnd end, std::optional<std::string> link) {
    auto self = weak.lock();
    auto accounts = weakAccounts.lock();
    if (!self || !accounts) return;
    // A newer attempt may own the slot by now; its window must stay.
    if (accounts->state.browserAuthSessionID == attempt.id) {
      accounts->state.browserAuthSession.reset();
      accounts->state.browserAuthSessionID.reset();
    }
    self->onWorker([accounts, attempt, end, link = std::move(link)](NativeController& controller) {
      windowClosed(controller, *accounts, attempt, end, link);
    });
  });
  // Held before start(), so that a completion finds the id it has to clear.
  a->state.browserAuthSession = session;
  a->state.browserAuthSessionID = attempt.id;
  return session;
}

}  // namespace

void openSignInWindow(NativeController& c, const std::shared_ptr<Accounts>& a,
                      const std::string& url, const BrowserLoginAttempt& attempt) {
  auto& starting = a->state.startingSignIn;
  // Read before the reset below, which empties the record `starting` refers to.
  bool madeEarly = starting && starting->attempt.id == attempt.id && starting->windowMade;
  if (starting && starting->attempt.id == attempt.id) starting.reset();
  std::shared_ptr<SignInSession> session;
  if (madeEarly) {
    // Shown while the keyring asked; closed by the user meanwhile, its completion ends the
    // attempt.
    if (a->state.browserAuthSessionID != attempt.id) return;
    session = a->state.browserAuthSession;
  } else {
    session = makeSignInWindow(c, a, url, attempt);
  }
  if (session && session->start()) return;
  // The attempt belongs to the worker queue, so the failure is reported from there.
  c.onWorker([a, attempt](NativeController& self) { windowUnavailable(self, *a, attempt); });
}

void signInStarting(Accounts& a, const std::string& url, const BrowserLoginAttempt& attempt) {
  a.state.startingSignIn = AccountState::StartingSignIn{url, attempt};
}

void keyringAsking(NativeController& c, const std::shared_ptr<Accounts>& a, bool asking) {
  a->state.keyringAsking = asking;
  auto& starting = a->state.startingSignIn;
  // The user asked to sign in and the system asks for a password first: the window says why.
  if (asking && starting && !starting->windowMade && !a->state.browserAuthSession) {
    // Stays false when no window could be made, so openSignInWindow tries once more.
    starting->windowMade = makeSignInWindow(c, a, starting->url, starting->attempt) != nullptr;
  }
  // Told of the prompt's end as well as its start; the local copy keeps the window alive during
  // the call.
  if (auto session = a->state.browserAuthSession) session->showKeyringPrompt(asking);
}

// Drops a start still waiting for the keyring too, then closes the window only if it belongs to
// `id`.
void closeSignInWindow(Accounts& a, const std::string& id) {
  if (a.state.startingSignIn && a.state.startingSignIn->attempt.id == id) {
    a.state.startingSignIn.reset();
  }
  if (a.state.browserAuthSessionID != id) return;
  // The state is emptied before cancel(), so a completion that runs inside it finds nothing left
  // to clear.
  auto session = std::exchange(a.state.browserAuthSession, nullptr);
  a.state.browserAuthSessionID.reset();
  if (session) session->cancel();
}

bool isToken43(std::string_view text) {
  if (text.size() != 43) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> parseAuthLink(std::string_view text) {
  auto url = parseUrl(text);
  if (!url || url->scheme != "trevolin" || url->host != "auth" || !url->path.empty() || url->user ||
      url->password || url->port || url->fragment || !url->query) {
    return std::nullopt;
  }
  const std::string& query = *url->query;
  // With "&" refused, the code is all that follows the five characters of "code=". An escaped code
  // fails too, since isToken43 takes no "%".
  if (query.rfind("code=", 0) != 0 || query.find('&') != std::string::npos) return std::nullopt;
  std::string code = query.substr(5);
  if (!isToken43(code)) return std::nullopt;
  return code;
}

void exchangeCode(NativeController& c, Accounts& a, const std::string& url,
                  const std::optional<std::string>& attemptID) {
  auto code = parseAuthLink(url);
  if (!code) {
    // A bad link ends the attempt only if its own window returned it; one from elsewhere is
    // ignored and the attempt goes on.
    if (attemptID) {
      cancelSignIn(c, a, *attemptID);
      announceAuthChange(c, std::string(messages::kBadReturnLink));
    }
    return;
  }
  auto& held = a.state.browserAuth;
  if (!held) held = restoreRecordedAttempt(c);  // no time limit for a restored one
  if (!held) return;
  // A copy, so the id and origin stay usable whatever cancelSignIn does to the held attempt.
  BrowserLoginAttempt attempt = *held;
  if (attemptID && *attemptID != attempt.id) return;
  // The code would be sent to the configured origin but its token filed under the attempt's, so
  // the two must match.
  if (attempt.backend != a.state.backend || !isCurrent(attempt, a.signIn)) {
    cancelSignIn(c, a, attempt.id);
    announceAuthChange(c, std::string(messages::kExpired));
    return;
  }
  if (attempt.exchanging) return;  // a second link while the first is being exchanged
  // Set on the held attempt, since the copy above is gone when this call returns.
  held->exchanging = true;
  if (exchange(a, attempt, *code)) {
    announceAuthChange(c, std::nullopt);
  } else {
    announceAuthChange(c, std::string(messages::kExchangeFailed));
  }
  // The attempt ends after a failure as well, so one attempt gets one exchange.
  cancelSignIn(c, a, attempt.id);
}

void windowClosed(NativeController& c, Accounts& a, const BrowserLoginAttempt& attempt,
                  WindowEnd end, const std::optional<std::string>& url) {
  const auto& held = a.state.browserAuth;
  if (!held || held->id != attempt.id) return;  // already ended
  // A returnedLink without a URL falls through and is reported as kCouldNotOpen.
  if (end == WindowEnd::returnedLink && url) {
    exchangeCode(c, a, *url, attempt.id);
    return;
  }
  cancelSignIn(c, a, attempt.id);
  announceAuthChange(c, std::string(end == WindowEnd::closedByUser ? messages::kCancelled
                                                                   : messages::kCouldNotOpen));
}

void windowUnavailable(NativeController& c, Accounts& a, const BrowserLoginAttempt& attempt) {
  const auto& held = a.state.browserAuth;
  // This was posted from the main thread, and the attempt may have ended or been replaced
  // meanwhile.
  if (!held || held->id != attempt.id) return;
  cancelSignIn(c, a, attempt.id);
  announceAuthChange(c, std::string(messages::kWindowUnavailable));
}

}  // namespace trevolin::account
