// Sign-in end to end: the app as the user runs it, the test playing the user's browser, the
// backend on loopback HTTPS, the return link arriving through a second `trevolin` process over
// D-Bus, and the token kept in the real keyring of the test session.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "account/session_store.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include "account/test_backend.h"
#include "app/shell.h"
#include "common/gobject_ptr.h"
#include "webhost/app_fixture.h"
#include "webhost/screenshot.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

const char kExchangeFailed[] =
    "Не удалось завершить вход через Telegram. Проверьте подключение и попробуйте снова.";

class SignInAppTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    std::ofstream(base_ / "web/index.html") << testing::kRecorderPage;
  }
  void TearDown() override {
    stopApp();
    account::SessionStore().remove(backend.origin());
    AppFixture::TearDown();
  }

  // Starts the app (again) with the test as its browser.
  void startApp(std::chrono::milliseconds attemptLimit = 600s) {
    ShellOptions options;
    options.applicationID = appID_;
    options.paths = {(base_ / "web").string(), ""};
    options.signInLimit = attemptLimit;
    options.backendCA = backend.caFile();
    options.browser = [this](const std::string& url) {
      pages.push_back(url);
      return browserWorks;
    };
    options.opener = [this](const std::string& url) { externalLinks.push_back(url); };
    shell = std::make_unique<Shell>(std::move(options));
    app = &shell->app();
    ASSERT_TRUE(g_application_register(app->application(), nullptr, nullptr));
    app->present();
    ASSERT_TRUE(runUntil([&] { return app->controller()->ready(); }));
    pages.clear();
    seen = 0;
  }
  // As the user quitting: the window and the process go (the record and keyring stay).
  void stopApp() {
    if (!app) return;
    if (app->window()) gtk_window_destroy(app->window());
    app = nullptr;
    shell.reset();
    runUntil([] { return false; }, 200ms);
  }

  // Sends a message from the page and waits for its reply.
  Json call(Json body) {
    std::string id = "r" + std::to_string(++requests);
    body["id"] = id;
    testing::callScript(app->page()->view(), "window.__post(" + body.dump() + "); return true;");
    Json reply;
    EXPECT_TRUE(runUntil([&] {
      for (const Json& e : events()) {
        if (e["name"] == "kadrix-native-result" && e["detail"]["id"] == id) reply = e["detail"];
      }
      return !reply.is_null();
    })) << body.dump();
    return reply;
  }
  Json events() { return testing::callScript(app->page()->view(), "return window.__events;"); }
  // The auth-changed events that arrived since the last look, waiting up to `limit` for one.
  std::vector<Json> authEvents(std::chrono::milliseconds limit = 15s) {
    std::vector<Json> found;
    runUntil(
        [&] {
          found.clear();
          std::size_t index = 0;
          for (const Json& e : events()) {
            if (e["name"] == "kadrix-auth-changed" && index++ >= seen) found.push_back(e["detail"]);
          }
          return !found.empty();
        },
        limit);
    seen += found.size();
    return found;
  }
  // The sign-in window over the app's window, if one is on screen.
  GtkWindow* waitingWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto item = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
      auto* window = GTK_WINDOW(item.get());  // the list keeps it
      if (window != app->window() && gtk_window_get_transient_for(window) == app->window() &&
          gtk_widget_get_visible(GTK_WIDGET(window))) {
        return window;
      }
    }
    return nullptr;
  }
  // The browser loads the sign-in page, which sends it on to the app: the return link.
  std::string followSignInPage(const std::string& url) {
    EXPECT_EQ(url.rfind(backend.origin() + "/", 0), 0u) << url;
    httplib::Client browser(backend.origin());
    browser.set_ca_cert_path(backend.caFile().c_str());
    browser.enable_server_certificate_verification(true);
    auto answer = browser.Get(url.substr(backend.origin().size()));
    if (!answer || answer->status != 302) {
      ADD_FAILURE() << "the sign-in page did not send the browser on";
      return "";
    }
    return answer->get_header_value("Location");
  }
  // The desktop opens the link with the app: a second process hands it to the running one.
  void openWithApp(const std::string& link) {
    EXPECT_EQ(wait(spawn({"--gapplication-app-id=" + appID_, link}), 20s), 0);
  }
  std::optional<std::string> storedToken() {
    return account::SessionStore().read(backend.origin());
  }
  bool attemptRecorded() {
    return testing::readFile(settingsFile()).find("auth-attempt") != std::string::npos;
  }

  testing::TestBackend backend;
  std::unique_ptr<Shell> shell;
  TrevolinApp* app = nullptr;
  std::vector<std::string> pages;          // what the app asked the browser to open
  std::vector<std::string> externalLinks;  // what "openExternal" handed to the desktop
  bool browserWorks = true;
  int requests = 0;
  std::size_t seen = 0;
};

TEST_F(SignInAppTest, SignsInThroughTheBrowserKeepsTheTokenAndLogsOut) {
  startApp();
  ASSERT_EQ(call({{"operation", "configureBackend"}, {"baseUrl", backend.origin()}})["ok"], true);
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"path", "/api/account"}})["status"], 401);

  ASSERT_EQ(call({{"operation", "beginGoogleLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return pages.size() == 1 && waitingWindow(); }));
  EXPECT_EQ(pages[0].rfind(backend.origin() + "/auth/google?platform=native&challenge=", 0), 0u);
  GtkWindow* waiting = waitingWindow();
  EXPECT_TRUE(gtk_window_get_modal(waiting));
  EXPECT_STREQ(gtk_window_get_title(waiting), "Вход");
  EXPECT_EQ(account::SessionStore().read("pending-verifier").value_or("").size(), 43u);

  const std::string link = followSignInPage(pages[0]);
  ASSERT_EQ(link.rfind("trevolin://auth?code=", 0), 0u) << link;
  openWithApp(link);
  EXPECT_EQ(authEvents(), std::vector<Json>{(Json{{"ok", true}})});
  EXPECT_FALSE(waitingWindow());
  ASSERT_EQ(backend.tokens().size(), 1u);
  const std::string token = backend.tokens()[0];
  EXPECT_EQ(storedToken(), token);
  // The page hears of the success first; the attempt's verifier and record go right after.
  EXPECT_TRUE(runUntil(
      [&] { return !account::SessionStore().read("pending-verifier") && !attemptRecorded(); }, 5s));

  // The page's API calls now carry the token.
  Json account = call({{"operation", "apiRequest"}, {"path", "/api/account"}});
  EXPECT_EQ(account["status"], 200);
  EXPECT_EQ(account["data"]["name"], "Test User");
  EXPECT_EQ(backend.accountAuthorizations().back(), "Bearer " + token);

  // The same link again is ignored; replayed into a new attempt the backend refuses it.
  openWithApp(link);
  EXPECT_TRUE(authEvents(500ms).empty());
  ASSERT_EQ(call({{"operation", "beginAppleLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return waitingWindow() != nullptr; }));
  openWithApp(link);
  EXPECT_EQ(authEvents(), std::vector<Json>{(Json{{"ok", false}, {"error", kExchangeFailed}})});
  EXPECT_FALSE(waitingWindow());
  EXPECT_EQ(backend.exchanges(), 2);
  EXPECT_EQ(storedToken(), token);

  // Logging out ends the session on the server and forgets the token here.
  EXPECT_EQ(
      call({{"operation", "apiRequest"}, {"path", "/api/logout"}, {"method", "POST"}})["status"],
      204);
  EXPECT_FALSE(storedToken());
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"path", "/api/account"}})["status"], 401);
  EXPECT_EQ(backend.accountAuthorizations().back(), std::nullopt);
}

TEST_F(SignInAppTest, CancelledTimedOutOrWithoutABrowserTheAttemptEnds) {
  startApp(5s);  // long enough for the steps before the time-out part, even under load
  ASSERT_EQ(call({{"operation", "configureBackend"}, {"baseUrl", backend.origin()}})["ok"], true);
  // Telegram sign-in asks the server first.
  backend.telegramConfigured = false;
  EXPECT_EQ(call({{"operation", "beginLogin"}})["error"],
            "Telegram sign-in is not configured on this server");
  EXPECT_TRUE(pages.empty());
  backend.telegramConfigured = true;
  // The user presses Cancel in the waiting window.
  ASSERT_EQ(call({{"operation", "beginLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return waitingWindow() != nullptr; }));
  EXPECT_EQ(pages.at(0).rfind(backend.origin() + "/auth/telegram?platform=native&challenge=", 0),
            0u);
  GtkWindow* waiting = waitingWindow();
  GtkWidget* cancel = gtk_window_get_default_widget(waiting);
  ASSERT_TRUE(GTK_IS_BUTTON(cancel));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Отмена");
  g_signal_emit_by_name(cancel, "clicked");
  EXPECT_EQ(authEvents(),
            std::vector<Json>{
                (Json{{"ok", false}, {"error", "Вход отменён. Можно попробовать снова."}})});
  EXPECT_FALSE(waitingWindow());
  EXPECT_FALSE(account::SessionStore().read("pending-verifier"));

  // Nobody comes back within the limit (5 s here).
  ASSERT_EQ(call({{"operation", "beginGoogleLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return waitingWindow() != nullptr; }));
  EXPECT_EQ(authEvents(),
            std::vector<Json>{
                (Json{{"ok", false}, {"error", "Время входа истекло. Начните вход ещё раз."}})});
  EXPECT_FALSE(waitingWindow());
  EXPECT_FALSE(attemptRecorded());

  // No browser can be started.
  browserWorks = false;
  ASSERT_EQ(call({{"operation", "beginGoogleLogin"}})["ok"], true);
  EXPECT_EQ(authEvents(),
            std::vector<Json>{(Json{
                {"ok", false},
                {"error", "Окно входа недоступно. Вернитесь в Trevolin и попробуйте снова."}})});
  EXPECT_FALSE(waitingWindow());
  EXPECT_FALSE(account::SessionStore().read("pending-verifier"));

  // A return link of Telegram's own login reaching the app: the page is told to start over.
  openWithApp("trevolin://telegram-login?hash=x");
  EXPECT_EQ(authEvents(),
            std::vector<Json>{
                (Json{{"ok", false}, {"error", "Sign-in expired. Try again from the app"}})});
}

TEST_F(SignInAppTest, ASignInOutlivesARestartButNotItsTimeLimit) {
  startApp();
  ASSERT_EQ(call({{"operation", "configureBackend"}, {"baseUrl", backend.origin()}})["ok"], true);
  ASSERT_EQ(call({{"operation", "beginGoogleLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return pages.size() == 1; }));
  std::string link = followSignInPage(pages[0]);
  // The app is quit while the user signs in; the link starts the program again, which
  // finishes the sign-in once its page has loaded.
  stopApp();
  std::string restarted = appID_ + "b";
  GPid program =
      spawn({"--gapplication-app-id=" + restarted, "--web-root=" + (base_ / "web").string(),
             "--backend-ca=" + backend.caFile(), link});
  // The exchange stores the token, then ends the attempt (its record goes last).
  EXPECT_TRUE(runUntil(
      [&] { return backend.tokens().size() == 1 && storedToken() && !attemptRecorded(); }, 30s));
  ASSERT_EQ(backend.tokens().size(), 1u);
  EXPECT_EQ(storedToken(), backend.tokens()[0]);
  kill(program, SIGTERM);
  wait(program, 5s);

  // Once more, but the link comes back after the attempt's time.
  appID_ += "c";
  startApp();
  ASSERT_EQ(call({{"operation", "beginGoogleLogin"}})["ok"], true);
  ASSERT_TRUE(runUntil([&] { return pages.size() == 1; }));
  link = followSignInPage(pages[0]);
  stopApp();
  appID_ += "d";
  startApp(1s);
  std::this_thread::sleep_for(1100ms);
  openWithApp(link);
  EXPECT_EQ(authEvents(),
            std::vector<Json>{(Json{
                {"ok", false}, {"error", "Вход устарел. Начните его заново из приложения."}})});
  EXPECT_FALSE(attemptRecorded());
  EXPECT_FALSE(account::SessionStore().read("pending-verifier"));
  EXPECT_EQ(backend.exchanges(), 1);
}

// Quitting does not wait for the network: a request stuck in a TLS handshake that never ends,
// and one queued behind it, do not keep the app from ending.
TEST_F(SignInAppTest, QuittingDoesNotWaitForASlowBackend) {
  testing::SilentServer silent;
  const std::string& origin = silent.origin();

  startApp();
  ASSERT_EQ(call({{"operation", "configureBackend"}, {"baseUrl", origin}})["ok"], true);
  Json request{{"operation", "apiRequest"}, {"path", "/api/echo"}, {"method", "GET"}};
  for (const char* id : {"slow", "queued"}) {
    request["id"] = id;
    testing::callScript(app->page()->view(), "window.__post(" + request.dump() + "); return true;");
  }
  runUntil([] { return false; }, 500ms);  // the first is in flight
  auto started = std::chrono::steady_clock::now();
  stopApp();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Run by its own CTest entry: a private session whose keyring has no login keyring yet, so the
// first secret kept asks for a new keyring's password, through gcr's mock prompter, which
// answers as a person would, seconds later.
class SignInKeyringPromptTest : public SignInAppTest {
 protected:
  void SetUp() override {
    if (!std::getenv("TREVOLIN_NEW_KEYRING_TEST")) GTEST_SKIP() << "run by its own CTest entry";
    const char* prompter = gcr_mock_prompter_start();
    prompting_ = true;
    keyring_ = std::filesystem::temp_directory_path() /
               ("trevolin-new-keyring-" + std::to_string(getpid()));
    std::filesystem::create_directories(keyring_);
    // Its messages go to a file of the test's, shown when the test fails: a prompt the system
    // ends by itself says why only there.
    std::string command = "XDG_DATA_HOME='" + keyring_.string() +
                          "' GNOME_KEYRING_TEST_PROMPTER='" + prompter +
                          "' G_MESSAGES_DEBUG=all gnome-keyring-daemon --components=secrets"
                          " --foreground >/dev/null 2>'" +
                          daemonLog().string() +
                          "' &"
                          " timeout 10 gdbus wait --session org.freedesktop.secrets";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SignInAppTest::SetUp();
  }
  void TearDown() override {
    if (!prompting_) return;
    if (HasFailure()) std::cerr << "The keyring's messages:\n" << testing::readFile(daemonLog());
    SignInAppTest::TearDown();
    gcr_mock_prompter_stop();
    std::filesystem::remove_all(keyring_);
  }
  std::filesystem::path daemonLog() const { return keyring_ / "daemon.log"; }
  // The note of the sign-in window on screen, if one is.
  GtkWidget* keyringNote() {
    GtkWindow* window = waitingWindow();
    return window ? testing::findWidget(GTK_WIDGET(window), "sign-in-keyring-note") : nullptr;
  }
  void post(const Json& body) {
    testing::callScript(app->page()->view(), "window.__post(" + body.dump() + "); return true;");
  }

  std::filesystem::path keyring_;
  bool prompting_ = false;
};

// While the system asks for the new keyring's password, the sign-in window says so and why;
// what the page asks meanwhile waits its turn and is answered in order once the prompt is done.
TEST_F(SignInKeyringPromptTest, TheWindowSaysWhyAndWhatThePageAsksMeanwhileIsAnsweredInOrder) {
  startApp();
  ASSERT_EQ(call({{"operation", "configureBackend"}, {"baseUrl", backend.origin()}})["ok"], true);
  gcr_mock_prompter_set_delay_msec(8000);
  gcr_mock_prompter_expect_password_ok("new keyring", nullptr);
  post({{"operation", "beginGoogleLogin"}, {"id", "sign-in"}});
  // The app hears of the prompt when it asks for it, a moment before the prompter has it up.
  ASSERT_TRUE(runUntil([&] {
    GtkWidget* note = keyringNote();
    return note && gtk_widget_get_visible(note) && gcr_mock_prompter_is_prompting();
  }));
  GtkWidget* note = keyringNote();
  GtkWindow* window = waitingWindow();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(note)),
               "Система запрашивает пароль связки ключей, чтобы надёжно сохранить вход на этом "
               "компьютере.");
  EXPECT_TRUE(pages.empty()) << "the browser was sent before the verifier was kept";

  // The user taps on the page while the prompt is up.
  post({{"operation", "openExternal"}, {"id", "open"}, {"url", "https://trevolin.app/"}});
  post({{"operation", "apiRequest"}, {"id", "account"}, {"path", "/api/account"}});
  post({{"operation", "beginAppleLogin"}, {"id", "again"}});
  const std::vector<std::string> asked = {"sign-in", "open", "account", "again"};
  std::vector<Json> replies;
  ASSERT_TRUE(runUntil(
      [&] {
        replies.clear();
        for (const Json& e : events()) {
          const Json& detail = e["detail"];
          if (e["name"] == "kadrix-native-result" && detail.contains("id") &&
              detail["id"].is_string() &&
              std::ranges::find(asked, detail["id"].get<std::string>()) != asked.end()) {
            replies.push_back(detail);
          }
        }
        return replies.size() == asked.size();
      },
      60s));
  std::vector<std::string> order;
  for (const Json& reply : replies) order.push_back(reply["id"]);
  EXPECT_EQ(order, asked);
  EXPECT_FALSE(gcr_mock_prompter_is_prompting());
  EXPECT_EQ(replies[0]["ok"], true);
  EXPECT_EQ(replies[1]["ok"], true);
  EXPECT_EQ(replies[2]["status"], 401);
  EXPECT_EQ(replies[3]["error"], "Завершите или отмените текущее окно входа.");
  ASSERT_TRUE(runUntil([&] { return externalLinks.size() == 1 && pages.size() == 1; }));
  EXPECT_EQ(externalLinks[0], "https://trevolin.app/");

  // The prompt has gone, and so has the note; the same window waits for the browser.
  EXPECT_EQ(waitingWindow(), window);
  EXPECT_FALSE(gtk_widget_get_visible(note));
  openWithApp(followSignInPage(pages[0]));
  EXPECT_EQ(authEvents(), std::vector<Json>{(Json{{"ok", true}})});
  EXPECT_EQ(storedToken(), backend.tokens().at(0));
}

}  // namespace
}  // namespace trevolin
