// The end of a sign-in: window outcomes, return links, the exchange and the token it stores.
#include "account/code_exchange.h"

#include <gtest/gtest.h>

#include "account/accounts.h"
#include "account/fakes.h"
#include "build_config.h"
#include "support.h"

namespace trevolin::account {
namespace {

using testing::inside;

using namespace std::chrono_literals;
using Secrets = fakes::MemorySecrets;
using Backend = fakes::RecordingHttpClient;

const std::string kCode(43, 'c');
const std::string kToken = std::string(42, 'T') + "_";

class ExchangeTest : public testing::ControllerFixture {
 public:
  void SetUp() override {
    SignInSettings signIn{windows.factory(), 600s, [this] { return clock; }};
    accounts = install(*controller, {http, secrets}, signIn);
    accounts->state.backend = "https://api.example";
    http->response = {200, "application/json", Json{{"token", kToken}, {"user", 1}}.dump()};
  }
  // Starts an attempt; returns its id.
  std::string start() {
    post({{"operation", "beginGoogleLogin"}, {"id", "g"}});
    keepAuthEvents();
    return accounts->state.browserAuth ? accounts->state.browserAuth->id : "";
  }
  void keepAuthEvents() {
    for (auto& e : takeEvents()) {
      if (e.name == "kadrix-auth-changed") authSeen.push_back(e.detail);
    }
  }
  std::vector<Json> authEvents() {
    keepAuthEvents();
    return std::exchange(authSeen, {});
  }
  // What a restart of the app forgets: the attempt held in memory and its window.
  void restart() {
    accounts->state.browserAuthSession.reset();
    accounts->state.browserAuthSessionID.reset();
    onWorker([&] { accounts->state.browserAuth.reset(); });
  }
  void onWorker(std::function<void()> f) {
    controller->worker().post(std::move(f));
    settle();
  }
  std::shared_ptr<Backend> http = std::make_shared<Backend>();
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>();
  fakes::SignInWindows windows;
  std::shared_ptr<Accounts> accounts;
  std::vector<Json> authSeen;
  double clock = 1700000000;
};

TEST(AuthLinkTest, OnlyTheExactFormCarriesACode) {
  const std::string code(43, 'a');
  EXPECT_EQ(parseAuthLink("trevolin://auth?code=" + code), code);
  EXPECT_EQ(
      parseAuthLink("trevolin://auth?code=" + std::string(20, 'A') + "-_" + std::string(21, '9')),
      std::string(20, 'A') + "-_" + std::string(21, '9'));
  for (const std::string& bad : std::vector<std::string>{
           "trevolin://auth?code=" + code.substr(1), "trevolin://auth?code=" + code + "a",
           "trevolin://auth?code=" + code.substr(1) + "=", "trevolin://auth?code=" + code + "&x=1",
           "trevolin://auth?code=" + code + "#f", "trevolin://auth/x?code=" + code,
           "trevolin://auth:1?code=" + code, "trevolin://Auth?code=" + code,
           "https://auth?code=" + code, "trevolin://auth?x=" + code, "trevolin://auth"}) {
    EXPECT_FALSE(parseAuthLink(bad)) << bad;
  }
  EXPECT_TRUE(isToken43(std::string(43, '-')));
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
  controller->pageLoaded();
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
  controller->pageLoaded();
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
  const HttpResponse answers[] = {
      {401, "application/json", "{\"error\":\"expired\"}"},
      {200, "application/json", Json{{"token", std::string(44, 'T')}}.dump()},
      {200, "application/json", Json{{"token", std::string(42, 'T') + "+"}}.dump()},
      {200, "application/json", "[]"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    clock += 1000;
    std::string id = start();
    http->response = answer;
    BrowserLoginAttempt attempt = *accounts->state.browserAuth;
    onWorker([&] {
      windowClosed(*controller, *accounts, attempt, WindowEnd::returnedLink,
                   "trevolin://auth?code=" + kCode);
    });
    EXPECT_EQ(authEvents(), std::vector<Json>{failure});
    EXPECT_FALSE(secrets->items.count("https://api.example"));
    EXPECT_FALSE(accounts->state.browserAuth);
  }
}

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
    controller->pageLoaded();
    controller->handleIncomingLink(c.link);
    settle();
    EXPECT_TRUE(authEvents().empty());
  }
  EXPECT_EQ(http->requests.size(), 1u);
}

TEST_F(ExchangeTest, TheWindowEndsTheAttemptWhenClosedOrNotStarted) {
  struct Case {
    bool starts;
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
  controller->pageLoaded();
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
    controller->pageLoaded();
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
  controller->pageLoaded();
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

}  // namespace
}  // namespace trevolin::account
