#include "account/code_exchange.h"

#include "account/session_store.h"
#include "common/url.h"

namespace trevolin::account {
namespace {

constexpr char kExchangeFailed[] =
    "Не удалось завершить вход через Telegram. Проверьте подключение и попробуйте снова.";

// Steps of the exchange that can fail; any failure is reported with one message.
bool exchange(NativeController& c, const SignInServices& s, const BrowserLoginAttempt& attempt,
              const std::string& code) {
  auto& tokens = s.backend->tokens;
  if (!tokens) return false;
  auto verifier = tokens->read(kPendingVerifierAccount);
  if (!verifier || !isToken43(*verifier)) return false;
  std::string body = Json{{"code", code}, {"verifier", *verifier}}.dump();
  auto response =
      sendBackendRequest(c, *s.backend, "/api/auth/native/exchange", "POST", body, false);
  if (!response.ok()) return false;
  const BackendResponse& answer = response.value();
  if (answer.status < 200 || answer.status > 299 || !answer.data.is_object()) return false;
  auto token = answer.data.find("token");
  if (token == answer.data.end() || !token->is_string() ||
      !isToken43(token->get_ref<const std::string&>())) {
    return false;
  }
  return !tokens->write(attempt.backend, token->get<std::string>());
}

}  // namespace

void openSignInWindow(NativeController& c, const std::shared_ptr<SignInServices>& s,
                      const std::string& url, const BrowserLoginAttempt& attempt) {
  if (std::shared_ptr<SignInSession> session = s->makeWindow ? s->makeWindow(url) : nullptr) {
    session->setCompletion(
        [weak = c.weak_from_this(), s, attempt](WindowEnd end, std::optional<std::string> link) {
          auto self = weak.lock();
          if (!self) return;
          if (self->browserAuthSessionID == attempt.id) {
            self->browserAuthSession.reset();
            self->browserAuthSessionID.reset();
          }
          self->worker.post([self, s, attempt, end, link = std::move(link)] {
            windowClosed(*self, *s, attempt, end, link);
          });
        });
    c.browserAuthSession = session;
    c.browserAuthSessionID = attempt.id;
    if (session->start()) return;
  }
  c.worker.post(
      [self = c.shared_from_this(), s, attempt] { windowUnavailable(*self, *s, attempt); });
}

void closeSignInWindow(NativeController& c, const std::string& id) {
  if (c.browserAuthSessionID != id) return;
  auto session = std::exchange(c.browserAuthSession, nullptr);
  c.browserAuthSessionID.reset();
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
  if (query.rfind("code=", 0) != 0 || query.find('&') != std::string::npos) return std::nullopt;
  std::string code = query.substr(5);
  if (!isToken43(code)) return std::nullopt;
  return code;
}

void exchangeCode(NativeController& c, const SignInServices& s, const std::string& url,
                  const std::optional<std::string>& attemptID) {
  auto code = parseAuthLink(url);
  if (!code) {
    if (attemptID) {
      cancelSignIn(c, s, *attemptID);
      announceAuthChange(c,
                         std::string("Telegram вернул некорректный ответ. Начните вход заново."));
    }
    return;
  }
  if (!c.browserAuth)
    c.browserAuth = restoreRecordedAttempt(c);  // no time limit for a restored one
  if (!c.browserAuth) return;
  BrowserLoginAttempt attempt = *c.browserAuth;
  if (attemptID && *attemptID != attempt.id) return;
  if (attempt.backend != c.backend || !isCurrent(attempt, s)) {
    cancelSignIn(c, s, attempt.id);
    announceAuthChange(c, std::string("Вход устарел. Начните его заново из приложения."));
    return;
  }
  if (attempt.exchanging) return;  // a second link while the first is being exchanged
  c.browserAuth->exchanging = true;
  if (exchange(c, s, attempt, *code)) {
    announceAuthChange(c, std::nullopt);
  } else {
    announceAuthChange(c, std::string(kExchangeFailed));
  }
  cancelSignIn(c, s, attempt.id);
}

void windowClosed(NativeController& c, const SignInServices& s, const BrowserLoginAttempt& attempt,
                  WindowEnd end, const std::optional<std::string>& url) {
  if (!c.browserAuth || c.browserAuth->id != attempt.id) return;  // already ended
  if (end == WindowEnd::returnedLink && url) {
    exchangeCode(c, s, *url, attempt.id);
    return;
  }
  cancelSignIn(c, s, attempt.id);
  announceAuthChange(c, std::string(end == WindowEnd::closedByUser
                                        ? "Вход отменён. Можно попробовать снова."
                                        : "Не удалось открыть вход. Попробуйте ещё раз."));
}

void windowUnavailable(NativeController& c, const SignInServices& s,
                       const BrowserLoginAttempt& attempt) {
  if (!c.browserAuth || c.browserAuth->id != attempt.id) return;
  cancelSignIn(c, s, attempt.id);
  announceAuthChange(
      c, std::string("Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова."));
}

}  // namespace trevolin::account
