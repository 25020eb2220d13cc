/*
 * Begins and ends browser sign-ins. startSignIn makes a random verifier, puts only its hash in the
 * page's URL, stores the verifier in the token store and records the attempt in the defaults and
 * in memory. It then arms a timer and has the main thread open the window. cancelSignIn undoes
 * these steps, and the timer, a replaced attempt and cancelPendingSignIn all end through it. The
 * attempt's id ties the pieces together, so late work for an old attempt leaves a newer one alone.
 */
#include "account/sign_in_start.h"

#include <sys/random.h>

#include "account/code_exchange.h"
#include "account/messages.h"
#include "common/base64.h"
#include "common/sha256.h"
#include "common/url.h"
#include "common/uuid.h"

namespace trevolin::account {
namespace {

constexpr char kAttemptKey[] = "auth-attempt";
constexpr char kAttemptBackendKey[] = "auth-backend";
constexpr char kStartedKey[] = "auth-started";

// getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop continues
// from what is already filled. On false the array may be partly filled and must not be used.
bool fillRandom(std::array<uint8_t, 32>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> recordedAttempt(NativeController& c) {
  auto value = c.defaults().value(kAttemptKey);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The id is compared because the timer may fire after its attempt has ended or been replaced; then
// nothing is announced.
void attemptTimedOut(NativeController& c, Accounts& a, const std::string& id) {
  if (!a.state.browserAuth || a.state.browserAuth->id != id) return;
  cancelSignIn(c, a, id);
  announceAuthChange(c, std::string(messages::kTimedOut));
}

}  // namespace

// Wall-clock time, because the start time is recorded and compared again after a restart, which a
// steady clock's arbitrary origin would not allow.
double secondsNow(const SignInSettings& s) {
  if (s.now) return s.now();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// With a limit of 600 seconds and a start at 1000, the attempt is current at 1599 but not at 1600.
// At 999, after the clock was set back, the age is negative and it is not current either.
bool isCurrent(const BrowserLoginAttempt& attempt, const SignInSettings& s) {
  double age = secondsNow(s) - attempt.started;
  return age >= 0 && age < std::chrono::duration<double>(s.attemptLimit).count();
}

std::optional<BrowserLoginAttempt> restoreRecordedAttempt(NativeController& c) {
  auto id = c.defaults().value(kAttemptKey);
  auto origin = c.defaults().value(kAttemptBackendKey);
  if (!id || !id->is_string() || !uuid::isValid(id->get<std::string>()) || !origin ||
      !origin->is_string()) {
    return std::nullopt;
  }
  // A missing or non-numeric start time becomes 0, that is 1970, so isCurrent sees a very old
  // attempt. The age is not checked here.
  auto started = c.defaults().value(kStartedKey);
  return BrowserLoginAttempt{id->get<std::string>(), origin->get<std::string>(),
                             started && started->is_number() ? started->get<double>() : 0.0, false};
}

VerifierAndChallenge makeVerifier(const std::array<uint8_t, 32>& randomBytes) {
  std::string verifier = base64::encodeUrl(
      std::string_view(reinterpret_cast<const char*>(randomBytes.data()), randomBytes.size()));
  // The hash covers the encoded text, not the 32 raw bytes; a check against the challenge must
  // hash the stored string as it is.
  auto digest = sha256::digest(verifier);
  std::string challenge = base64::encodeUrl(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return {std::move(verifier), std::move(challenge)};
}

// Nothing is escaped here: startSignIn admits three fixed provider names, and the challenge uses
// only URL-safe characters.
std::string signInURL(const std::string& origin, const std::string& provider,
                      const std::string& challenge) {
  return origin + "/auth/" + provider + "?platform=native&challenge=" + challenge;
}

// `id` is a copy: callers may pass the id of the very attempt this clears.
void cancelSignIn(NativeController& c, Accounts& a, std::string id) {
  auto recordedID = recordedAttempt(c);
  // Record and memory are matched separately: after a restart an attempt may exist only in the
  // record.
  bool recorded = recordedID && *recordedID == id;
  bool held = a.state.browserAuth && a.state.browserAuth->id == id;
  if (!recorded && !held) return;
  if (held) {
    a.state.browserAuth.reset();
    if (a.state.browserAuthTimeout) a.state.browserAuthTimeout->cancel();
    a.state.browserAuthTimeout.reset();
  }
  // All attempts share one verifier account, so the verifier goes only if the record is this
  // attempt's; otherwise a newer attempt could lose its own.
  if (recorded) {
    if (a.services.tokens) a.services.tokens->remove(kPendingVerifierAccount);
    c.defaults().removeValue(kAttemptKey);
    c.defaults().removeValue(kAttemptBackendKey);
    c.defaults().removeValue(kStartedKey);
  }
  c.onMain([accounts = a.shared_from_this(), id](NativeController&) {
    closeSignInWindow(*accounts, id);
  });
}

void cancelPendingSignIn(NativeController& c, Accounts& a) {
  if (a.state.browserAuth) {
    cancelSignIn(c, a, a.state.browserAuth->id);
  } else if (auto recorded = recordedAttempt(c)) {
    cancelSignIn(c, a, *recorded);
  }
}

Result<> startSignIn(NativeController& c, Accounts& a, const std::string& provider) {
  const std::string& backend = a.state.backend;
  if ((provider != "telegram" && provider != "apple" && provider != "google") || backend.empty()) {
    return NativeError{messages::kInvalidProvider};
  }
  // Only a current attempt on the same backend blocks a new one; an expired one, or one for
  // another backend, gives way.
  if (a.state.browserAuth && a.state.browserAuth->backend == backend &&
      isCurrent(*a.state.browserAuth, a.signIn)) {
    return NativeError{messages::kWindowInProgress};
  }
  std::array<uint8_t, 32> bytes{};
  if (!fillRandom(bytes)) return NativeError{messages::kCouldNotCreate};
  auto [verifier, challenge] = makeVerifier(bytes);
  std::string url = signInURL(backend, provider, challenge);
  if (!parseUrl(url)) return NativeError{messages::kCouldNotPrepare};
  // Reached once the random bytes and URL are ready, so a failure there leaves the earlier attempt
  // intact. It must precede the write below, as cancelling removes the shared verifier.
  if (auto previous = recordedAttempt(c); previous && uuid::isValid(*previous)) {
    cancelSignIn(c, a, *previous);
  }
  BrowserLoginAttempt attempt{uuid::random(), backend, secondsNow(a.signIn), false};
  if (!a.services.tokens) return NativeError{messages::kCouldNotSave};
  // The keyring may ask the user first (a locked keyring, a new one's password): the window
  // then shows while it asks.
  c.onMain([accounts = a.shared_from_this(), url, attempt](NativeController&) {
    signInStarting(*accounts, url, attempt);
  });
  // Nothing is recorded until the verifier is stored, so on failure only the window needs closing.
  if (auto stored = a.services.tokens->write(kPendingVerifierAccount, verifier); !stored) {
    c.onMain([accounts = a.shared_from_this(), id = attempt.id](NativeController&) {
      closeSignInWindow(*accounts, id);
    });
    return stored.error();
  }
  c.defaults().setValue(kAttemptBackendKey, attempt.backend);
  c.defaults().setValue(kStartedKey, attempt.started);
  // The id goes last: if the app stops before this, restoreRecordedAttempt finds no valid id and
  // ignores the rest.
  c.defaults().setValue(kAttemptKey, attempt.id);
  a.state.browserAuth = attempt;
  // The time limit belongs to the attempt the subsystem holds: it reaches the subsystem weakly.
  a.state.browserAuthTimeout = c.worker().postDelayed(
      a.signIn.attemptLimit,
      c.weakly([weak = a.weak_from_this(), id = attempt.id](NativeController& self) {
        if (auto accounts = weak.lock()) attemptTimedOut(self, *accounts, id);
      }));
  // The page opens only after the verifier, record and state are in place, so its return link
  // cannot arrive ahead of them.
  c.onMain([accounts = a.shared_from_this(), url, attempt](NativeController& self) {
    openSignInWindow(self, accounts, url, attempt);
  });
  return {};
}

void registerSignInOperations(NativeController& controller,
                              const std::shared_ptr<Accounts>& accounts) {
  auto start = [accounts](const char* provider) {
    return WorkerOperation{[accounts, provider](NativeController& c, const Json&,
                                                const std::string&) -> Result<Reply> {
      if (auto started = startSignIn(c, *accounts, provider); !started) return started.error();
      return Reply();
    }};
  };
  controller.registerOperation("beginGoogleLogin", start("google"));
  controller.registerOperation("beginAppleLogin", start("apple"));
  controller.registerOperation(
      "beginLogin",
      {[accounts](NativeController& c, const Json&, const std::string&) -> Result<Reply> {
        AccountState& state = accounts->state;
        if (state.backend.empty()) return NativeError{messages::kNotConfigured};
        if (state.browserAuth) {
          if (state.browserAuth->backend == state.backend &&
              isCurrent(*state.browserAuth, accounts->signIn)) {
            return NativeError{messages::kTelegramInProgress};
          }
          // A stale attempt ends here, before the request, and stays ended even if the request
          // fails.
          cancelSignIn(c, *accounts, state.browserAuth->id);
        }
        auto config = sendBackendRequest(*accounts, "/api/config", "GET", "", false);
        if (!config) return config.error();
        if (config->status < 200 || config->status > 299 || !config->data.is_object()) {
          return NativeError{messages::kTelegramConfigUnreadable};
        }
        // Accepts true or a number equal to 1, such as 1.0; a missing flag, 2 or the string "true"
        // counts as not configured.
        auto flag = config->data.find("telegramConfigured");
        bool configured =
            flag != config->data.end() && ((flag->is_boolean() && flag->get<bool>()) ||
                                           (flag->is_number() && flag->get<double>() == 1));
        if (!configured) return NativeError{messages::kTelegramNotConfigured};
        if (auto started = startSignIn(c, *accounts, "telegram"); !started) return started.error();
        return Reply();
      }});
}

}  // namespace trevolin::account
