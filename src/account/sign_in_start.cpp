#include "account/sign_in_start.h"

#include <openssl/sha.h>
#include <sys/random.h>

#include "account/code_exchange.h"
#include "common/base64.h"
#include "common/url.h"
#include "common/uuid.h"

namespace trevolin::account {
namespace {

constexpr char kAttemptKey[] = "auth-attempt";
constexpr char kBackendKey[] = "auth-backend";
constexpr char kStartedKey[] = "auth-started";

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

void attemptTimedOut(NativeController& c, const SignInServices& s, const std::string& id) {
  if (!c.browserAuth || c.browserAuth->id != id) return;
  cancelSignIn(c, s, id);
  announceAuthChange(c, std::string("Время входа истекло. Начните вход ещё раз."));
}

}  // namespace

double secondsNow(const SignInServices& s) {
  if (s.now) return s.now();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool isCurrent(const BrowserLoginAttempt& attempt, const SignInServices& s) {
  double age = secondsNow(s) - attempt.started;
  return age >= 0 && age < std::chrono::duration<double>(s.attemptLimit).count();
}

std::optional<BrowserLoginAttempt> restoreRecordedAttempt(NativeController& c) {
  auto id = c.defaults().value(kAttemptKey);
  auto origin = c.defaults().value(kBackendKey);
  if (!id || !id->is_string() || !uuid::isValid(id->get<std::string>()) || !origin ||
      !origin->is_string()) {
    return std::nullopt;
  }
  auto started = c.defaults().value(kStartedKey);
  return BrowserLoginAttempt{id->get<std::string>(), origin->get<std::string>(),
                             started && started->is_number() ? started->get<double>() : 0.0, false};
}

VerifierAndChallenge makeVerifier(const std::array<uint8_t, 32>& randomBytes) {
  std::string verifier = base64::encodeUrl(
      std::string_view(reinterpret_cast<const char*>(randomBytes.data()), randomBytes.size()));
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::string challenge = base64::encodeUrl(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return {std::move(verifier), std::move(challenge)};
}

std::string signInURL(const std::string& origin, const std::string& provider,
                      const std::string& challenge) {
  return origin + "/auth/" + provider + "?platform=native&challenge=" + challenge;
}

// `id` is a copy: callers may pass the id of the very attempt this clears.
void cancelSignIn(NativeController& c, const SignInServices& s, std::string id) {
  auto recordedID = recordedAttempt(c);
  bool recorded = recordedID && *recordedID == id;
  bool held = c.browserAuth && c.browserAuth->id == id;
  if (!recorded && !held) return;
  if (held) {
    c.browserAuth.reset();
    if (c.browserAuthTimeout) c.browserAuthTimeout->cancel();
    c.browserAuthTimeout.reset();
  }
  if (recorded) {
    if (s.backend && s.backend->tokens) s.backend->tokens->remove(kPendingVerifierAccount);
    c.defaults().removeValue(kAttemptKey);
    c.defaults().removeValue(kBackendKey);
    c.defaults().removeValue(kStartedKey);
  }
  c.mainQueue().post([weak = c.weak_from_this(), id] {
    if (auto self = weak.lock()) closeSignInWindow(*self, id);
  });
}

void cancelPendingSignIn(NativeController& c, const SignInServices& s) {
  if (c.browserAuth) {
    cancelSignIn(c, s, c.browserAuth->id);
  } else if (auto recorded = recordedAttempt(c)) {
    cancelSignIn(c, s, *recorded);
  }
}

std::optional<NativeError> startSignIn(NativeController& c,
                                       const std::shared_ptr<SignInServices>& s,
                                       const std::string& provider) {
  if ((provider != "telegram" && provider != "apple" && provider != "google") ||
      c.backend.empty()) {
    return NativeError{"Invalid login provider"};
  }
  if (c.browserAuth && c.browserAuth->backend == c.backend && isCurrent(*c.browserAuth, *s)) {
    return NativeError{"Завершите или отмените текущее окно входа."};
  }
  std::array<uint8_t, 32> bytes{};
  if (!fillRandom(bytes)) return NativeError{"Could not create secure sign-in"};
  auto [verifier, challenge] = makeVerifier(bytes);
  std::string url = signInURL(c.backend, provider, challenge);
  if (!parseUrl(url)) return NativeError{"Не удалось подготовить вход."};
  if (auto previous = recordedAttempt(c); previous && uuid::isValid(*previous)) {
    cancelSignIn(c, *s, *previous);
  }
  BrowserLoginAttempt attempt{uuid::random(), c.backend, secondsNow(*s), false};
  if (!s->backend || !s->backend->tokens) return NativeError{kCouldNotSave};
  if (auto error = s->backend->tokens->write(kPendingVerifierAccount, verifier)) return error;
  c.defaults().setValue(kBackendKey, attempt.backend);
  c.defaults().setValue(kStartedKey, attempt.started);
  c.defaults().setValue(kAttemptKey, attempt.id);
  c.browserAuth = attempt;
  c.browserAuthTimeout =
      c.worker.postDelayed(s->attemptLimit, [weak = c.weak_from_this(), s, id = attempt.id] {
        if (auto self = weak.lock()) attemptTimedOut(*self, *s, id);
      });
  c.mainQueue().post([weak = c.weak_from_this(), s, url, attempt] {
    if (auto self = weak.lock()) openSignInWindow(*self, s, url, attempt);
  });
  return std::nullopt;
}

void installSignIn(NativeController& controller, std::shared_ptr<SignInServices> services) {
  auto start = [services](const char* provider) {
    return [services, provider](NativeController& c, const Json&,
                                const std::string&) -> Result<std::optional<Json>> {
      if (auto error = startSignIn(c, services, provider)) return *error;
      return std::optional<Json>(Json::object());
    };
  };
  // A change of backend ends the attempt that belongs to the old one.
  if (services->backend) {
    services->backend->cancelSignIn =
        [weak = std::weak_ptr<SignInServices>(services)](NativeController& c) {
          if (auto s = weak.lock()) cancelPendingSignIn(c, *s);
        };
  }
  // Return links that reach the app through the open-URL route, once the page is ready.
  controller.signInLinkHandler = [services](NativeController& c, const std::string& url) {
    c.worker.post([weak = c.weak_from_this(), services, url] {
      auto self = weak.lock();
      if (!self) return;
      if (url.rfind("trevolin://auth", 0) == 0) {
        exchangeCode(*self, *services, url, std::nullopt);
      } else {
        // A Telegram return link: this shell starts no sign-in of that kind itself.
        announceAuthChange(*self, std::string("Sign-in expired. Try again from the app"));
      }
    });
  };
  controller.registerOperation("beginGoogleLogin", start("google"));
  controller.registerOperation("beginAppleLogin", start("apple"));
  controller.registerOperation(
      "beginLogin",
      [services](NativeController& c, const Json&,
                 const std::string&) -> Result<std::optional<Json>> {
        if (c.backend.empty()) return NativeError{kNotConfigured};
        if (c.browserAuth) {
          if (c.browserAuth->backend == c.backend && isCurrent(*c.browserAuth, *services)) {
            return NativeError{"Завершите или отмените текущий вход через Telegram."};
          }
          cancelSignIn(c, *services, c.browserAuth->id);
        }
        auto config = sendBackendRequest(c, *services->backend, "/api/config", "GET", "", false);
        if (!config.ok()) return config.error();
        const BackendResponse& answer = config.value();
        if (answer.status < 200 || answer.status > 299 || !answer.data.is_object()) {
          return NativeError{"Could not read Telegram sign-in configuration"};
        }
        auto flag = answer.data.find("telegramConfigured");
        bool configured =
            flag != answer.data.end() && ((flag->is_boolean() && flag->get<bool>()) ||
                                          (flag->is_number() && flag->get<double>() == 1));
        if (!configured) return NativeError{"Telegram sign-in is not configured on this server"};
        if (auto error = startSignIn(c, services, "telegram")) return *error;
        return std::optional<Json>(Json::object());
      });
}

}  // namespace trevolin::account
