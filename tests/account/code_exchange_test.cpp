// The end of a sign-in: window outcomes, return links, the exchange and the token it stores.
#include "account/code_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "account/accounts.h"
#include "account/curl_client.h"
#include "account/fakes.h"
#include "account/test_backend.h"
#include "build_config.h"
#include "support.h"

namespace trevolin::account {
namespace {

using testing::inside;

using namespace std::chrono_literals;
using Secrets = fakes::MemorySecrets;
using Backend = fakes::RecordingHttpClient;

// 43 characters is the one length parseAuthLink and isToken43 accept here. The token is 42 letters
// plus an underscore, so it also exercises one of the two accepted signs.
const std::string kCode(43, 'c');
const std::string kToken = std::string(42, 'T') + "_";

// Signs in against fakes and a clock set by hand. http and secrets are shared with the accounts
// under test, so a test reads straight from them what was sent and what was stored.
class ExchangeTest : public testing::ControllerFixture {
 public:
  void SetUp() override {
    // The lambda reads the clock member at each call, so a test moves time on by assigning to it.
    // Attempts live for 600 s on that clock.
    SignInSettings signIn{windows.factory(), 600s, [this] { return clock; }};
    accounts = install(*controller, {http, secrets}, signIn);
    accounts->state.backend = "https://api.example";
    // The default answer is a successful exchange. A test that wants a failure replaces it once
    // the attempt has begun.
    http->response = {200, "application/json", Json{{"token", kToken}, {"user", 1}}.dump()};
  }
  // Starts an attempt; returns its id.
  std::string start() {
    post({{"operation", "beginGoogleLogin"}, {"id", "g"}});
    keepAuthEvents();
    // An empty id means that no attempt began.
    return accounts->state.browserAuth ? accounts->state.browserAuth->id : "";
  }
  // Taking the events empties the controller's queue, so the sign-in ones are put aside in
  // authSeen and the rest, such as replies to posted messages, are dropped. Without this, start()
  // could lose an event that a test checks later.
  void keepAuthEvents() {
    for (auto& e : takeEvents()) {
      if (e.name == "kadrix-auth-changed") authSeen.push_back(e.detail);
    }
  }
  std::vector<Json> authEvents() {
    keepAuthEvents();
    // Emptying the list makes each call report just what arrived since the last one, which is what
    // the later checks for no events rely on.
    return std::exchange(authSeen, {});
  }
  // What a restart of the app forgets: the attempt held in memory and its window.
  void restart() {
    accounts->state.browserAuthSession.reset();
    accounts->state.browserAuthSessionID.reset();
    // The attempt itself is cleared on the worker, where these tests also run the window endings.
    // The stored record and the verifier are left alone, since a real restart keeps them.
    onWorker([&] { accounts->state.browserAuth.reset(); });
  }
  // Callers capture their locals by reference, so f has to finish before this returns. Settling
  // also lets the resulting events arrive.
  void onWorker(std::function<void()> f) {
    controller->worker().post(std::move(f));
    settle();
  }
  std::shared_ptr<Backend> http = std::make_shared<Backend>();
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>();
  // The factory keeps a pointer to this object, so it must stay in place for as long as windows
  // can be made.
  fakes::SignInWindows windows;
  std::shared_ptr<Accounts> accounts;
  std::vector<Json> authSeen;
  double clock = 1700000000;
};

TEST(AuthLinkTest, OnlyTheExactFormCarriesACode) {
  const std::string code(43, 'a');
  EXPECT_EQ(parseAuthLink("trevolin://auth?code=" + code), code);
  // 20 + 2 + 21 characters make 43 again, this time with capitals, digits and both signs.
  EXPECT_EQ(
      parseAuthLink("trevolin://auth?code=" + std::string(20, 'A') + "-_" + std::string(21, '9')),
      std::string(20, 'A') + "-_" + std::string(21, '9'));
  // Each entry breaks one rule: 42 characters, 44, a padding sign within the right length, a
  // further parameter, a fragment, a path, a port, the host's case, the scheme, the parameter's
  // name, and no query at all.
  for (const std::string& bad : std::vector<std::string>{
           "trevolin://auth?code=" + code.substr(1), "trevolin://auth?code=" + code + "a",
           "trevolin://auth?code=" + code.substr(1) + "=", "trevolin://auth?code=" + code + "&x=1",
           "trevolin://auth?code=" + code + "#f", "trevolin://auth/x?code=" + code,
           "trevolin://auth:1?code=" + code, "trevolin://Auth?code=" + code,
           "https://auth?code=" + code, "trevolin://auth?x=" + code, "trevolin://auth"}) {
    EXPECT_FALSE(parseAuthLink(bad)) << bad;
  }
  EXPECT_TRUE(isToken43(std::string(43, '-')));
  // The length is right, 42 + 1, so the plus sign alone causes the refusal.
  EXPECT_FALSE(isToken43(std::string(42, 'a') + "+"));
}

TEST_F(ExchangeTest, AReturnedLinkIsExchangedOnceAndStoresTheToken) {
  std::string id = start();
  ASSERT_FALSE(id.empty());
  std::string verifier = secrets->items.at("pending-verifier");
  BrowserLoginAttempt attempt = *accounts->state.browserAuth;
  const std::string link = "trevolin://auth?code=" + kCode;
  onWorker([&] { windowClosed(*controller, *accounts, attempt, WindowEnd::returnedLink, link); });
  // The same link through the open-URL route afterwards does nothing.
  host->pageLoaded();
  controller->handleIncomingLink(link);
  settle();
  const std::vector<Json> success = {Json{{"ok", true}}};
  EXPECT_EQ(authEvents(), success);
  ASSERT_EQ(http->requests.size(), 1u);
  const HttpRequest& r = http->requests[0];
  EXPECT_EQ(r.url, "https://api.example/api/auth/native/exchange");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(Json::parse(*r.body), (Json{{"code", kCode}, {"verifier", verifier}}));
  EXPECT_FALSE(fakes::header(r, "Authorization"));
  EXPECT_EQ(secrets->items.at("https://api.example"), kToken);
  EXPECT_FALSE(secrets->items.count("pending-verifier"));
  EXPECT_FALSE(store.values.count("auth-attempt"));
  EXPECT_FALSE(accounts->state.browserAuth);
  EXPECT_TRUE(windows.made[0]->cancelled);
}

TEST_F(ExchangeTest, ARecordedAttemptSurvivesARestart) {
  start();
  // The app restarts: nothing is held, the record and the verifier remain.
  restart();
  host->pageLoaded();
  controller->handleIncomingLink("trevolin://auth?code=" + kCode);
  settle();
  const std::vector<Json> success = {Json{{"ok", true}}};
  EXPECT_EQ(authEvents(), success);
  EXPECT_EQ(secrets->items.at("https://api.example"), kToken);

  start();
  restart();
  clock += 600;
  controller->handleIncomingLink("trevolin://auth?code=" + kCode);
  settle();
  EXPECT_EQ(authEvents(),
            std::vector<Json>{(Json{
                {"ok", false}, {"error", "Вход устарел. Начните его заново из приложения."}})});
  EXPECT_FALSE(store.values.count("auth-attempt"));
}

TEST_F(ExchangeTest, EveryExchangeFailureHasOneMessageAndStoresNothing) {
  const Json failure{
      {"ok", false},
      {"error",
       "Не удалось завершить вход через Telegram. Проверьте подключение и попробуйте снова."}};
  const HttpResponse issued{200, "application/json", Json{{"token", kToken}}.dump()};
  struct Case {
    const char* label;
    HttpResponse answer;
    std::function<void(ExchangeTest&)> meanwhile;  // what else goes wrong after the start
    bool sent;                                     // whether the exchange reaches the server
  };
  const Case cases[] = {
      {"code refused", {401, "application/json", "{\"error\":\"expired\"}"}, nullptr, true},
      {"token of 44 characters",
       {200, "application/json", Json{{"token", std::string(44, 'T')}}.dump()},
       nullptr,
       true},
      {"token with a plus",
       {200, "application/json", Json{{"token", std::string(42, 'T') + "+"}}.dump()},
       nullptr,
       true},
      {"not an object", {200, "application/json", "[]"}, nullptr, true},
      {"network failure", issued,
       [](ExchangeTest& t) {
         t.http->failure = NativeError::network("The network connection was lost.");
       },
       true},
      // The token came, but the keyring would not keep it: the page is not told it is signed in.
      {"keyring refuses the token", issued, [](ExchangeTest& t) { t.secrets->failWrites = true; },
       true},
      {"no verifier", issued, [](ExchangeTest& t) { t.secrets->items.erase("pending-verifier"); },
       false},
      {"verifier of 42 characters", issued,
       [](ExchangeTest& t) { t.secrets->items["pending-verifier"] = std::string(42, 'v'); }, false},
      {"verifier of 44 characters", issued,
       [](ExchangeTest& t) { t.secrets->items["pending-verifier"] = std::string(44, 'v'); }, false},
      {"verifier with a plus", issued,
       [](ExchangeTest& t) { t.secrets->items["pending-verifier"] = std::string(42, 'v') + "+"; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    http->failure.reset();
    secrets->failWrites = false;
    clock += 1000;
    std::string id = start();
    http->response = c.answer;
    if (c.meanwhile) c.meanwhile(*this);
    std::size_t sent = http->requests.size();
    BrowserLoginAttempt attempt = *accounts->state.browserAuth;
    onWorker([&] {
      windowClosed(*controller, *accounts, attempt, WindowEnd::returnedLink,
                   "trevolin://auth?code=" + kCode);
    });
    EXPECT_EQ(authEvents(), std::vector<Json>{failure});
    EXPECT_EQ(http->requests.size(), sent + (c.sent ? 1 : 0));
    EXPECT_FALSE(secrets->items.count("https://api.example"));
    EXPECT_FALSE(accounts->state.browserAuth);
    EXPECT_FALSE(secrets->items.count("pending-verifier"));
    EXPECT_EQ(fakes::recordKeys(store), std::vector<std::string>{});
  }
}

// A return link is exchanged only for an attempt that is current by the settings' limit and
// clock, and that belongs to the origin configured now; any other ends as stale, with nothing
// sent and nothing of the attempt left. An attempt restored from its record is held to the same.
TEST_F(ExchangeTest, OnlyACurrentAttemptOfTheConfiguredOriginIsExchanged) {
  struct Case {
    const char* label;
    bool restarted;  // the app was restarted: the link finds only the record
    std::chrono::milliseconds limit;
    double age;        // seconds from the start to the link
    bool otherOrigin;  // the configured origin is another one when the link comes
    bool exchanged;
  };
  const Case cases[] = {
      {"within the limit", false, 600s, 599.999, false, true},
      {"at the limit", false, 600s, 600, false, false},
      {"the clock set back", false, 600s, -0.001, false, false},
      {"within a shortened limit", false, 90s, 89.999, false, true},
      {"at a shortened limit", false, 90s, 90, false, false},
      {"another origin", false, 600s, 1, true, false},
      {"restored, within the limit", true, 600s, 599.999, false, true},
      {"restored, at a shortened limit", true, 90s, 90, false, false},
      {"restored, another origin", true, 600s, 1, true, false},
  };
  const std::vector<Json> stale = {
      Json{{"ok", false}, {"error", "Вход устарел. Начните его заново из приложения."}}};
  host->pageLoaded();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clock += 10000;
    onWorker([&] { accounts->state.backend = "https://api.example"; });
    accounts->signIn.attemptLimit = c.limit;
    secrets->items.erase("https://api.example");
    ASSERT_FALSE(start().empty());
    if (c.restarted) restart();
    if (c.otherOrigin) onWorker([&] { accounts->state.backend = "https://other.example"; });
    clock += c.age;
    std::size_t sent = http->requests.size();
    controller->handleIncomingLink("trevolin://auth?code=" + kCode);
    settle();
    if (c.exchanged) {
      EXPECT_EQ(authEvents(), (std::vector<Json>{Json{{"ok", true}}}));
      EXPECT_EQ(http->requests.size(), sent + 1);
      EXPECT_EQ(secrets->read("https://api.example"), kToken);
    } else {
      EXPECT_EQ(authEvents(), stale);
      EXPECT_EQ(http->requests.size(), sent);
      EXPECT_FALSE(secrets->items.count("https://api.example"));
    }
    EXPECT_FALSE(accounts->state.browserAuth);
    EXPECT_FALSE(accounts->state.browserAuthSession);
    EXPECT_FALSE(secrets->items.count("pending-verifier"));
    EXPECT_EQ(fakes::recordKeys(store), std::vector<std::string>{});
  }
}

// A returned link without an address counts as a failure to open. A malformed code from the window
// is reported, whereas the open-URL route ignores it silently.
TEST_F(ExchangeTest, TheWindowsOtherEndingsSaySo) {
  struct Case {
    WindowEnd end;
    std::optional<std::string> url;
    std::string error;
  };
  const Case cases[] = {
      {WindowEnd::closedByUser, std::nullopt, "Вход отменён. Можно попробовать снова."},
      {WindowEnd::failed, std::nullopt, "Не удалось открыть вход. Попробуйте ещё раз."},
      {WindowEnd::returnedLink, std::nullopt, "Не удалось открыть вход. Попробуйте ещё раз."},
      {WindowEnd::returnedLink, "trevolin://auth?code=short",
       "Telegram вернул некорректный ответ. Начните вход заново."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    clock += 1000;
    start();
    BrowserLoginAttempt attempt = *accounts->state.browserAuth;
    onWorker([&] { windowClosed(*controller, *accounts, attempt, c.end, c.url); });
    EXPECT_EQ(authEvents(), std::vector<Json>{(Json{{"ok", false}, {"error", c.error}})});
    EXPECT_FALSE(accounts->state.browserAuth);
    // A late ending of the same window finds the attempt gone and says nothing.
    onWorker([&] {
      windowClosed(*controller, *accounts, attempt, WindowEnd::closedByUser, std::nullopt);
    });
    EXPECT_TRUE(authEvents().empty());
  }
  clock += 1000;
  start();
  BrowserLoginAttempt attempt = *accounts->state.browserAuth;
  onWorker([&] { windowUnavailable(*controller, *accounts, attempt); });
  EXPECT_EQ(authEvents(),
            std::vector<Json>{(Json{
                {"ok", false},
                {"error", "Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова."}})});
}

TEST_F(ExchangeTest, TheOpenWindowCatchesItsReturnLink) {
  struct Case {
    std::string link;
    Json event;
  };
  const Case cases[] = {
      {"trevolin://auth?code=" + kCode, Json{{"ok", true}}},
      {"trevolin://auth?code=" + kCode + "&x=1",
       Json{{"ok", false}, {"error", "Telegram вернул некорректный ответ. Начните вход заново."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    clock += 1000;
    std::string id = start();
    auto window = windows.made.back();
    ASSERT_TRUE(window->shown);
    // The page is not ready (it is reloading, say): the window takes the link all the same.
    inside(*controller).ready = false;
    controller->handleIncomingLink(c.link);
    EXPECT_FALSE(window->shown);
    EXPECT_FALSE(window->cancelled);
    EXPECT_FALSE(accounts->state.browserAuthSession);
    EXPECT_FALSE(accounts->state.pendingAuth);
    settle();
    EXPECT_EQ(authEvents(), std::vector<Json>{c.event});
    EXPECT_FALSE(accounts->state.browserAuth);
    // The same link again, now through the open-URL route: nothing more happens.
    host->pageLoaded();
    controller->handleIncomingLink(c.link);
    settle();
    EXPECT_TRUE(authEvents().empty());
  }
  EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(ExchangeTest, TheWindowEndsTheAttemptWhenClosedOrNotStarted) {
  struct Case {
    bool starts;
    // Empty when the window never starts, as there is then nothing to end.
    std::optional<WindowEnd> end;
    std::string error;
  };
  const Case cases[] = {
      {true, WindowEnd::closedByUser, "Вход отменён. Можно попробовать снова."},
      {true, WindowEnd::failed, "Не удалось открыть вход. Попробуйте ещё раз."},
      {false, std::nullopt, "Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    clock += 1000;
    // The factory reads this while making a window, so it has to be set before start().
    windows.starts = c.starts;
    start();
    if (c.end) windows.made.back()->end(*c.end);
    settle();
    EXPECT_EQ(authEvents(), std::vector<Json>{(Json{{"ok", false}, {"error", c.error}})});
    EXPECT_FALSE(accounts->state.browserAuth);
    EXPECT_FALSE(accounts->state.browserAuthSession);
    EXPECT_FALSE(accounts->state.browserAuthSessionID);
    EXPECT_FALSE(secrets->items.count("pending-verifier"));
  }
  // Without any way to show a window the attempt ends the same way.
  clock += 1000;
  accounts->signIn.makeWindow = nullptr;
  start();
  settle();
  EXPECT_EQ(authEvents()[0]["error"],
            "Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова.");
}

TEST_F(ExchangeTest, LinksThroughTheOpenUrlRoute) {
  host->pageLoaded();
  // A bad code, or no attempt at all: nothing.
  controller->handleIncomingLink("trevolin://auth?code=bad");
  controller->handleIncomingLink("trevolin://auth?code=" + kCode);
  settle();
  EXPECT_TRUE(authEvents().empty());
  EXPECT_TRUE(http->requests.empty());
  // Telegram return links always ask to start again from the app.
  controller->handleIncomingLink("trevolin://telegram-login/x?y=1");
  settle();
  EXPECT_EQ(authEvents(),
            std::vector<Json>{
                (Json{{"ok", false}, {"error", "Sign-in expired. Try again from the app"}})});
}

// A return link is taken by its parsed scheme and host (and Telegram's web form by its path),
// never by how its text begins: a user before "@" names no host, and a Telegram return never
// has one.
TEST_F(ExchangeTest, ReturnLinksAreRoutedByTheirParsedSchemeAndHost) {
  const std::string web = std::string("https://") + build::kTelegramReturnHost;
  const std::string code = "?code=" + kCode;
  struct Case {
    std::string link;
    ReturnLink kind;
  };
  const Case cases[] = {
      {"trevolin://telegram-login/x?y=1", ReturnLink::telegram},
      {"trevolin://telegram-login", ReturnLink::telegram},
      {web + "/tglogin?a=1", ReturnLink::telegram},
      {"trevolin://auth" + code, ReturnLink::signIn},
      {"trevolin://auth/x", ReturnLink::signIn},  // ours, though it carries no code
      {"trevolin://telegram-login@auth" + code, ReturnLink::signIn},
      {"trevolin://auth@telegram-login/x", ReturnLink::none},
      {"trevolin://auth:pw@telegram-login/x", ReturnLink::none},
      {"trevolin://@telegram-login", ReturnLink::none},
      {"https://auth@" + std::string(build::kTelegramReturnHost) + "/tglogin", ReturnLink::none},
      {"trevolin://Telegram-Login", ReturnLink::none},
      {"trevolin:telegram-login", ReturnLink::none},
      {"trevolin://authx" + code, ReturnLink::none},
      {web + "/tglogin/x", ReturnLink::none},
      {"http://" + std::string(build::kTelegramReturnHost) + "/tglogin", ReturnLink::none},
      {"trevolin://settings", ReturnLink::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(classifyReturnLink(c.link), c.kind);
    // Before the page has loaded a link of ours waits, and no other link replaces it; then a
    // Telegram return asks to start again, and a sign-in return without an attempt does nothing.
    inside(*controller).ready = false;
    controller->handleIncomingLink(c.link);
    EXPECT_EQ(accounts->state.pendingAuth,
              c.kind == ReturnLink::none ? std::nullopt : std::optional<std::string>(c.link));
    host->pageLoaded();
    settle();
    std::vector<Json> expected;
    if (c.kind == ReturnLink::telegram) {
      expected.push_back({{"ok", false}, {"error", "Sign-in expired. Try again from the app"}});
    }
    EXPECT_EQ(authEvents(), expected);
    EXPECT_TRUE(http->requests.empty());
  }
}

// Until the page has loaded, the latest return link waits; then it takes the open-URL route.
TEST_F(ExchangeTest, ReturnLinksWaitForThePage) {
  clock += 1000;
  std::string id = start();
  accounts->state.browserAuthSession.reset();  // the window is gone (a restart, say)
  accounts->state.browserAuthSessionID.reset();
  controller->handleIncomingLink("trevolin://auth?code=first");
  controller->handleIncomingLink("trevolin://auth?code=" + kCode);
  controller->handleIncomingLink("trevolin://settings");  // not a return link: ignored
  EXPECT_EQ(accounts->state.pendingAuth, "trevolin://auth?code=" + kCode);
  settle();
  EXPECT_TRUE(http->requests.empty());
  host->pageLoaded();
  EXPECT_FALSE(accounts->state.pendingAuth);
  settle();
  EXPECT_EQ(authEvents(), (std::vector<Json>{Json{{"ok", true}}}));
  EXPECT_EQ(secrets->items["https://api.example"], kToken);
  // Telegram's return links, in both forms; other pages of its host are not ours.
  controller->handleIncomingLink("trevolin://telegram-login/x?y=1");
  controller->handleIncomingLink(std::string("https://") + build::kTelegramReturnHost +
                                 "/tglogin?a=1");
  controller->handleIncomingLink(std::string("https://") + build::kTelegramReturnHost + "/other");
  settle();
  EXPECT_EQ(authEvents().size(), 2u);
}

// The exchange with the backend on loopback HTTPS, through libcurl.
class LoopbackExchangeTest : public testing::ControllerFixture {
 public:
  void SetUp() override {
    accounts = install(*controller, {http, secrets}, {windows.factory(), 600s, {}});
    ASSERT_EQ(
        answerTo({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", backend.origin()}})
            .value("ok", false),
        true);
  }
  // The server waits for open connections when it stops.
  ~LoopbackExchangeTest() override { http->closeConnections(); }
  // The return link the sign-in page sends the browser to, as the browser follows it.
  std::string followSignInPage(const std::string& url) {
    httplib::Client browser(backend.origin());
    browser.set_ca_cert_path(backend.caFile().c_str());
    browser.enable_server_certificate_verification(true);
    auto answer = browser.Get(url.substr(backend.origin().size()));
    if (!answer || answer->status != 302) return "";
    return answer->get_header_value("Location");
  }

  testing::TestBackend backend;
  std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>(backend.caFile());
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>();
  fakes::SignInWindows windows;
  std::shared_ptr<Accounts> accounts;
};

// Signed in already, the user signs in again: the exchange is sent as no call of the session it
// replaces, and carries nothing of it, in its target, its headers or its body.
TEST_F(LoopbackExchangeTest, AnExchangeWhileSignedInCarriesNoToken) {
  const std::string old = backend.issueToken();
  secrets->items[backend.origin()] = old;
  ASSERT_EQ(
      answerTo({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/account"}})["status"],
      200);
  ASSERT_EQ(backend.accountAuthorizations().back(), "Bearer " + old);

  ASSERT_EQ(answerTo({{"operation", "beginGoogleLogin"}, {"id", "g"}})["ok"], true);
  ASSERT_EQ(windows.made.size(), 1u);
  const std::string link = followSignInPage(windows.made[0]->url);
  ASSERT_EQ(link.rfind("trevolin://auth?code=", 0), 0u) << link;
  controller->handleIncomingLink(link);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"ok", true}}));

  auto exchanges = backend.exchangeRequests();
  ASSERT_EQ(exchanges.size(), 1u);
  const auto& seen = exchanges[0];
  EXPECT_EQ(seen.target, "/api/auth/native/exchange");
  for (const auto& [name, value] : seen.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_NE(lower, "authorization");
    EXPECT_EQ(value.find(old), std::string::npos) << name;
  }
  EXPECT_EQ(seen.body.find(old), std::string::npos) << seen.body;
  Json body = Json::parse(seen.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << seen.body;
  EXPECT_EQ(body.size(), 2u);
  EXPECT_TRUE(body.contains("code") && body.contains("verifier")) << seen.body;
  // The new session's token takes the old one's place.
  ASSERT_EQ(backend.tokens().size(), 2u);
  EXPECT_EQ(secrets->read(backend.origin()), backend.tokens().back());
}

}  // namespace
}  // namespace trevolin::account
