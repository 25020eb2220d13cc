// Starting a sign-in with scripted windows, an in-memory secret store and a test clock.
#include "account/sign_in_start.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <thread>

#include "account/fakes.h"
#include "support.h"

namespace trevolin::account {
namespace {

using namespace std::chrono_literals;
using Secrets = fakes::MemorySecrets;
using Answering = fakes::RecordingHttpClient;

// The fixture keeps its own pointers to the fakes handed to the subsystem, so a test can script a
// reply beforehand and read afterwards what was stored, requested or shown. Requests travel
// through the controller as they would from the page.
class SignInStartTest : public testing::ControllerFixture {
 public:
  void SetUp() override {
    http->response = {200, "application/json", "{\"telegramConfigured\":true}"};
    // Two kinds of time meet here. The lambda reads the member `clock`, so a test ages an attempt
    // by changing that number, while the 600 s limit also arms a timer that runs in real time.
    SignInSettings signIn{windows.factory(), 600s, [this] { return clock; }};
    accounts = install(*controller, {http, secrets}, signIn);
    // Set directly because no operation has been sent yet. Once operations have run, the tests
    // change this field through the controller's worker, which keeps the change in order with
    // them.
    accounts->state.backend = "https://api.example";
  }
  Json call(const char* op) { return answerTo({{"operation", op}, {"id", "s"}}); }
  std::shared_ptr<Answering> http = std::make_shared<Answering>();
  std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>();
  fakes::SignInWindows windows;
  std::shared_ptr<Accounts> accounts;
  double clock = 1700000000;
};

// The 32 bytes are 256 bits, which base64url writes as 43 characters without padding. The
// challenge is the SHA-256 of that 43-character text, not of the raw bytes, so hashing the wrong
// input would fail here.
TEST(SignInVerifierTest, FollowsS256) {
  // The example of RFC 7636, appendix B.
  const std::array<uint8_t, 32> bytes = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                         125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                         191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  auto v = makeVerifier(bytes);
  EXPECT_EQ(v.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(v.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The address carries the challenge alone. The verifier has to stay with the app, since it is
  // what later proves that the same app started the sign-in.
  EXPECT_EQ(signInURL("https://api.example", "google", v.challenge),
            "https://api.example/auth/"
            "google?platform=native&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(SignInStartTest, StartsRecordsAndOpensOneAttemptAtATime) {
  EXPECT_EQ(call("beginGoogleLogin"),
            (Json{{"id", "s"}, {"operation", "beginGoogleLogin"}, {"ok", true}}));
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(accounts->state.browserAuth);
  std::string first = accounts->state.browserAuth->id;
  ASSERT_EQ(windows.made.size(), 1u);
  EXPECT_TRUE(windows.made[0]->shown);
  EXPECT_EQ(accounts->state.browserAuthSessionID, first);
  const std::string& url = windows.made[0]->url;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The challenge after it changes from run to run.
  EXPECT_EQ(url.rfind("https://api.example/auth/google?platform=native&challenge=", 0), 0u);
  // The verifier goes to the secret store, while the attempt's id, origin and start time go to the
  // ordinary store.
  std::string verifier = secrets->items.at("pending-verifier");
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(verifier.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(store.values["auth-attempt"], first);
  EXPECT_EQ(store.values["auth-backend"], "https://api.example");
  EXPECT_EQ(store.values["auth-started"], clock);

  EXPECT_EQ(call("beginAppleLogin")["error"], "Завершите или отмените текущее окно входа.");
  EXPECT_EQ(accounts->state.browserAuth->id, first);
  // Once the first is older than the limit (or the clock went back), a new start replaces it.
  clock += 600;
  // The age is now exactly 600 s, which already counts as too old. At 599 s a start is still
  // refused, as the Telegram test shows.
  EXPECT_EQ(call("beginAppleLogin")["ok"], true);
  EXPECT_NE(accounts->state.browserAuth->id, first);
  EXPECT_TRUE(windows.made[0]->cancelled);
  EXPECT_EQ(accounts->state.browserAuthSessionID, accounts->state.browserAuth->id);
  // The second attempt started at 1700000600 and the clock now reads 1699990600, an age of -10000
  // s. A negative age must not leave the user locked out until the clock catches up.
  clock -= 10000;
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  // An attempt of another origin does not block either.
  controller->worker().post([&] { accounts->state.backend = "https://other.example"; });
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  // Four starts have succeeded, and each of the last three cancelled the window before it, so
  // three are cancelled and the newest is still shown.
  EXPECT_EQ(windows.cancelled(), 3u);
  EXPECT_TRUE(windows.made.back()->shown);
}

TEST_F(SignInStartTest, RefusalsChangeNothing) {
  accounts->state.backend = "";
  EXPECT_EQ(call("beginGoogleLogin")["error"], "Invalid login provider");
  EXPECT_EQ(call("beginLogin")["error"], "Configure your HTTPS server first");
  controller->worker().post([&] { accounts->state.backend = "https://api.example"; });
  // Without a stored verifier the code that comes back could not be exchanged, so a failed write
  // has to stop the start before anything is recorded or opened.
  secrets->failWrites = true;
  EXPECT_EQ(call("beginGoogleLogin")["error"], "Could not save sign-in securely");
  EXPECT_FALSE(accounts->state.browserAuth);
  EXPECT_FALSE(store.values.count("auth-attempt"));
  EXPECT_TRUE(windows.made.empty());
  // Cancelling an attempt that is neither held nor recorded closes nothing.
  controller->worker().post(
      [&] { cancelSignIn(*controller, *accounts, "3F2504E0-4F89-11D3-9A0C-0305E82C3301"); });
  // The cancellation was only posted. It has to run before the count is read, or the zero would
  // prove nothing.
  settle();
  EXPECT_EQ(windows.cancelled(), 0u);
}

// Before opening a window, a Telegram start reads the server's configuration. The number 1 counts
// as true and a missing key as false, while a status of 500 or a body that is not an object is
// reported as unreadable, even if it says true.
TEST_F(SignInStartTest, TelegramNeedsTheServersConfiguration) {
  struct Case {
    long status;
    std::string body;
    // Either `true` for a start that succeeds or the expected error text.
    Json reply;
  };
  const Case cases[] = {
      {200, "{\"telegramConfigured\":true}", true},
      {200, "{\"telegramConfigured\":1}", true},
      {200, "{\"telegramConfigured\":false}", "Telegram sign-in is not configured on this server"},
      {200, "{}", "Telegram sign-in is not configured on this server"},
      {500, "{\"telegramConfigured\":true}", "Could not read Telegram sign-in configuration"},
      {200, "[true]", "Could not read Telegram sign-in configuration"},
  };
  // With a token on hand for this origin, the header check below shows that the configuration
  // request leaves it out on purpose.
  secrets->items["https://api.example"] = "token";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    clock += 1000;  // the previous attempt is no longer current
    http->response = {c.status, "application/json", c.body};
    Json reply = call("beginLogin");
    if (c.reply == true) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(windows.made.back()->url.find("/auth/telegram?"),
                std::string("https://api.example").size());
    } else {
      EXPECT_EQ(reply["error"], c.reply) << reply.dump();
    }
    EXPECT_EQ(http->requests.back().url, "https://api.example/api/config");
    for (const auto& [name, value] : http->requests.back().headers)
      EXPECT_NE(name, "Authorization");
  }
  // A second Telegram start while the first is current is refused.
  clock += 1000;
  http->response = {200, "application/json", "{\"telegramConfigured\":true}"};
  EXPECT_EQ(call("beginLogin")["ok"], true);
  clock += 599;
  EXPECT_EQ(call("beginLogin")["error"], "Завершите или отмените текущий вход через Telegram.");
}

TEST_F(SignInStartTest, AnotherBackendEndsThePendingAttemptQuietly) {
  auto configure = [&](const char* origin) {
    post({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", origin}});
    for (const auto& e : takeEvents()) EXPECT_NE(e.name, "kadrix-auth-changed");
  };
  configure("https://api.example");
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  configure("https://api.example");  // the same origin keeps it
  EXPECT_TRUE(accounts->state.browserAuth);
  configure("https://other.example");
  EXPECT_FALSE(accounts->state.browserAuth);
  EXPECT_FALSE(store.values.count("auth-attempt"));
  EXPECT_EQ(fakes::recordKeys(store), std::vector<std::string>{});
  EXPECT_FALSE(secrets->items.count("pending-verifier"));
  EXPECT_TRUE(windows.made[0]->cancelled);
  // After a restart only the record is left; it goes too.
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  controller->worker().post([&] { accounts->state.browserAuth.reset(); });
  configure("https://api.example");
  EXPECT_FALSE(store.values.count("auth-attempt"));
  EXPECT_EQ(fakes::recordKeys(store), std::vector<std::string>{});
  EXPECT_FALSE(secrets->items.count("pending-verifier"));
}

TEST_F(SignInStartTest, TheTimeLimitEndsTheAttemptAndSaysSo) {
  accounts->signIn.attemptLimit = 150ms;
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  std::this_thread::sleep_for(300ms);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-auth-changed");
  EXPECT_EQ(events[0].detail,
            (Json{{"ok", false}, {"error", "Время входа истекло. Начните вход ещё раз."}}));
  EXPECT_FALSE(accounts->state.browserAuth);
  EXPECT_FALSE(secrets->items.count("pending-verifier"));
  EXPECT_FALSE(store.values.count("auth-attempt"));
  EXPECT_EQ(fakes::recordKeys(store), std::vector<std::string>{});
  EXPECT_TRUE(windows.made[0]->cancelled);
  EXPECT_FALSE(accounts->state.browserAuthSession);
}

// An attempt is current for as long as the settings say (600 s unless a test shortens it), by
// the settings' clock: until then a new start is refused, from then on it is taken.
TEST_F(SignInStartTest, AnAttemptBlocksANewStartForExactlyItsLimit) {
  EXPECT_EQ(SignInSettings{}.attemptLimit, std::chrono::milliseconds(600s));
  struct Case {
    std::chrono::milliseconds limit;
    double age;  // seconds from the first start to the second
    bool refused;
  };
  const Case cases[] = {
      {600s, 599.999, true}, {600s, 600, false},    {90s, 89.999, true},
      {90s, 90, false},      {600s, -0.001, false},  // the clock was set back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit.count()) + " ms, " + std::to_string(c.age) + " s");
    clock += 10000;  // the previous row's attempt is long over
    accounts->signIn.attemptLimit = c.limit;
    ASSERT_EQ(call("beginGoogleLogin")["ok"], true);
    std::string first = accounts->state.browserAuth->id;
    clock += c.age;
    Json second = call("beginAppleLogin");
    if (c.refused) {
      EXPECT_EQ(second["error"], "Завершите или отмените текущее окно входа.");
      EXPECT_EQ(accounts->state.browserAuth->id, first);
    } else {
      EXPECT_EQ(second["ok"], true);
      EXPECT_NE(accounts->state.browserAuth->id, first);
    }
  }
}

// The attempt's id is recorded as canonical UUID text in upper case, and only that text ends
// the attempt: another id, or its own in lower case, leaves the attempt, its record, its
// verifier, its time limit and its window alone.
TEST_F(SignInStartTest, AnAttemptIsEndedOnlyByItsOwnId) {
  ASSERT_EQ(call("beginGoogleLogin")["ok"], true);
  const std::string id = accounts->state.browserAuth->id;
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << id;
  EXPECT_EQ(store.values["auth-attempt"], id);
  std::string lower = id;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct Case {
    const char* label;
    std::string id;
    bool ends;
  };
  const Case cases[] = {
      {"another attempt's id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", false},
      {"its id in lower case", lower, false},
      {"its id", id, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    controller->worker().post([&] { cancelSignIn(*controller, *accounts, c.id); });
    settle();
    EXPECT_EQ(accounts->state.browserAuth.has_value(), !c.ends);
    EXPECT_EQ(accounts->state.browserAuthTimeout != nullptr, !c.ends);
    const std::vector<std::string> whole = {"auth-attempt", "auth-backend", "auth-started"};
    EXPECT_EQ(fakes::recordKeys(store), c.ends ? std::vector<std::string>() : whole);
    EXPECT_EQ(secrets->items.count("pending-verifier"), c.ends ? 0u : 1u);
    EXPECT_EQ(windows.made[0]->cancelled, c.ends);
    EXPECT_EQ(accounts->state.browserAuthSession != nullptr, !c.ends);
  }
}

// The attempt's time limit and its window belong to the subsystem; neither may keep it alive.
TEST_F(SignInStartTest, TheSubsystemGoesWithTheController) {
  EXPECT_EQ(call("beginGoogleLogin")["ok"], true);
  // Both must exist at this point, otherwise the final check would pass without testing whether
  // they hold the subsystem.
  ASSERT_TRUE(accounts->state.browserAuthTimeout);
  ASSERT_TRUE(accounts->state.browserAuthSession);
  std::weak_ptr<Accounts> subsystem = accounts;
  accounts.reset();
  // Work already queued may still hold a reference. The worker is emptied first, then the main
  // queue, and the main queue once more after the controller has gone.
  controller->worker().sync();
  main.runPending();
  controller.reset();
  main.runPending();
  EXPECT_TRUE(subsystem.expired());
}

}  // namespace
}  // namespace trevolin::account
