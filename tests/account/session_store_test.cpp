// The session store on a real Secret Service: the gnome-keyring-daemon that the test command
// starts in its private D-Bus session.
#include "account/session_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "account/accounts.h"
#include "account/curl_client.h"
#include "account/test_backend.h"
#include "common/gobject_ptr.h"
#include "support.h"

namespace trevolin::account {
namespace {

using namespace std::chrono_literals;

bool haveSessionBus() {
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

constexpr char kService[] = "com.kadrix.trevolin.auth";

using AttributesPtr = CHandle<GHashTable, g_hash_table_unref>;

AttributesPtr attributesOf(const std::string& account) {
  AttributesPtr attributes{g_hash_table_new(g_str_hash, g_str_equal)};
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                      const_cast<char*>(account.c_str()));
  return attributes;
}

// Keeps `bytes` under one of the store's accounts in `collection`, as another program could.
void storeRaw(const std::string& account, const std::string& bytes, const char* collection) {
  static const SecretSchema kSchema = {kService,
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SecretSchemaAttributeType(0)}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  AttributesPtr attributes = attributesOf(account);
  CHandle<SecretValue, secret_value_unref> value{
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain")};
  GErrorPtr error;
  ASSERT_TRUE(secret_service_store_sync(nullptr, &kSchema, attributes.get(), collection,
                                        "Trevolin test item", value.get(), nullptr, error.out()))
      << (error ? error->message : "");
}

// How many items the keyring holds under one of the store's accounts, locked ones too.
guint itemsUnder(const std::string& account) {
  AttributesPtr attributes = attributesOf(account);
  GErrorPtr error;
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, error.out());
  guint count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

TEST(SessionStoreTest, KeepsOneItemPerAccount) {
  if (!haveSessionBus() || std::getenv("TREVOLIN_NO_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the test session";
  SessionStore store;
  const std::string a = "https://a.example", b = "https://b.example:8443";
  store.remove(a);
  store.remove(b);
  EXPECT_FALSE(store.read(a));
  ASSERT_TRUE(store.write(a, std::string(43, 'A'))) << "the keyring refused the item";
  ASSERT_TRUE(store.write(b, std::string(43, 'B')));
  EXPECT_EQ(store.read(a), std::string(43, 'A'));
  EXPECT_EQ(store.read(b), std::string(43, 'B'));
  // Replacing leaves exactly one item with the new value.
  ASSERT_TRUE(store.write(a, std::string(43, 'C')));
  EXPECT_EQ(store.read(a), std::string(43, 'C'));
  GError* error = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>("com.kadrix.trevolin.auth"));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.c_str()));
  GList* items =
      secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(g_list_length(items), 1u);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  // Writing no value only removes.
  ASSERT_TRUE(store.write(a, std::nullopt));
  EXPECT_FALSE(store.read(a));
  EXPECT_EQ(store.read(b), std::string(43, 'B'));
  store.remove(b);
  EXPECT_FALSE(store.read(b));
}

// Accounts of its own: the keyring is shared with the test above, which may run alongside.
TEST(SessionStoreTest, TokensGoOnlyToTheirOriginAndLogoutDropsThem) {
  if (!haveSessionBus() || std::getenv("TREVOLIN_NO_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the test session";
  auto store = std::make_shared<SessionStore>();
  ASSERT_TRUE(store->write("https://tokens-a.example", std::string(43, 't')));
  store->remove("https://tokens-b.example");
  EXPECT_FALSE(store->read("https://tokens-b.example"));
  EXPECT_TRUE(store->remove("https://tokens-a.example"));
  EXPECT_FALSE(store->read("https://tokens-a.example"));
}

// What the keyring holds under one of the store's accounts is read only as text: bytes that are
// not UTF-8 read as no value at all, as a missing item would.
TEST(SessionStoreTest, AValueThatIsNotUtf8ReadsAsAbsent) {
  if (!haveSessionBus() || std::getenv("TREVOLIN_NO_SECRET_SERVICE"))
    GTEST_SKIP() << "needs the test session";
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"no text at all", "\xFF\xFE\xFD", std::nullopt},
      {"a token whose last character is cut short", std::string(42, 'A') + "\xC3", std::nullopt},
      {"an encoded surrogate", std::string(40, 'A') + "\xED\xA0\x80", std::nullopt},
      {"an overlong encoding", std::string(41, 'A') + "\xC0\xAF", std::nullopt},
      {"text with two-byte characters", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  SessionStore store;
  const std::string account = "https://not-utf8.example";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    storeRaw(account, c.bytes, SECRET_COLLECTION_DEFAULT);
    ASSERT_EQ(itemsUnder(account), 1u);
    EXPECT_EQ(store.read(account), c.read);
  }
  store.remove(account);
  EXPECT_EQ(itemsUnder(account), 0u);
}

// A keyring that cannot be used, as the page sees it through the bridge: API calls go on
// without a token, a sign-in start says it cannot keep its secret, and neither waits longer
// than the call limit allows.
class KeyringFaultTest : public testing::ControllerFixture {
 protected:
  void expectThePageCarriesOn() {
    testing::TestBackend backend;
    install(*controller, {std::make_shared<CurlHttpClient>(backend.caFile()),
                          std::make_shared<SessionStore>(500ms)});
    EXPECT_EQ(
        answerTo({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", backend.origin()}})
            .value("ok", false),
        true);
    auto started = std::chrono::steady_clock::now();
    Json echoed = answerTo(
        {{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/echo"}, {"method", "GET"}});
    EXPECT_EQ(echoed["status"], 200);
    EXPECT_EQ(echoed["data"]["auth"], "");
    Json login = answerTo({{"operation", "beginLogin"}, {"id", "l"}});
    EXPECT_EQ(login["ok"], false);
    EXPECT_EQ(login["error"], "Could not save sign-in securely");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
  // The store on its own: nothing read, writes refused, within the limit.
  static void expectTheStoreGivesUp() {
    SessionStore store(500ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.read("https://a.example"));
    auto written = store.write("https://a.example", std::string(43, 'A'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Could not save sign-in securely");
    store.remove("https://a.example");  // never fails for the caller
    // Without the limit a hung service would hold each call for D-Bus's own 25 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
};

// Run by its own CTest entry with a session bus address that leads nowhere.
class SessionStoreWithoutServiceTest : public KeyringFaultTest {};

TEST_F(SessionStoreWithoutServiceTest, ReadsNothingAndRefusesWrites) {
  if (!std::getenv("TREVOLIN_NO_SECRET_SERVICE")) GTEST_SKIP() << "run by its own CTest entry";
  expectTheStoreGivesUp();
  expectThePageCarriesOn();
}

// Run by its own CTest entry: a private session whose keyring is locked, with nobody to type
// its password (no prompter).
class SessionStoreLockedServiceTest : public KeyringFaultTest {};

TEST_F(SessionStoreLockedServiceTest, ReadsNothingAndRefusesWrites) {
  if (!std::getenv("TREVOLIN_LOCKED_SECRET_SERVICE")) GTEST_SKIP() << "run by its own CTest entry";
  expectTheStoreGivesUp();
  expectThePageCarriesOn();
}

// A write the locked keyring refuses has still removed what was stored before: no old token is
// left to be sent. (The old one is kept in the session collection, which stays unlocked.)
TEST_F(SessionStoreLockedServiceTest, AFailedWriteLeavesNoOldItem) {
  if (!std::getenv("TREVOLIN_LOCKED_SECRET_SERVICE")) GTEST_SKIP() << "run by its own CTest entry";
  const std::string account = "https://old-token.example";
  storeRaw(account, std::string(43, 'O'), SECRET_COLLECTION_SESSION);
  SessionStore keyring(500ms);
  ASSERT_EQ(keyring.read(account), std::string(43, 'O'));
  auto written = keyring.write(account, std::string(43, 'N'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not save sign-in securely");
  EXPECT_EQ(itemsUnder(account), 0u);
  EXPECT_FALSE(keyring.read(account));
}

// Run by its own CTest entry: a private session where the Secret Service's name belongs to a
// program that takes every call and never answers (a hung keyring daemon).
class SessionStoreHungServiceTest : public KeyringFaultTest {};

TEST_F(SessionStoreHungServiceTest, GivesUpAtTheCallLimit) {
  if (!std::getenv("TREVOLIN_HUNG_SECRET_SERVICE")) GTEST_SKIP() << "run by its own CTest entry";
  expectTheStoreGivesUp();
  expectThePageCarriesOn();
}

// Quitting does not wait for a hung service: the call in flight ends at once, later ones fail
// without asking.
TEST_F(SessionStoreHungServiceTest, ShutdownEndsTheCallInFlight) {
  if (!std::getenv("TREVOLIN_HUNG_SECRET_SERVICE")) GTEST_SKIP() << "run by its own CTest entry";
  SessionStore patient(1h);
  std::optional<std::string> read = "not yet";
  std::thread reading([&] { read = patient.read("https://a.example"); });
  std::this_thread::sleep_for(200ms);  // the call is waiting for the service
  patient.shutdown();
  reading.join();
  EXPECT_FALSE(read);
  EXPECT_FALSE(patient.write("https://a.example", std::string(43, 'A')));
}

// Run by its own CTest entry: a private session whose keyring is locked and asks a stand-in
// for the desktop's prompter (gcr's mock prompter), where a person takes a while to type.
class KeyringPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TREVOLIN_KEYRING_PROMPT_TEST")) GTEST_SKIP() << "run by its own CTest entry";
    const char* prompter = gcr_mock_prompter_start();
    prompting_ = true;
    data_ = std::filesystem::temp_directory_path() /
            ("trevolin-prompt-keyring-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_ / "keyrings");
    std::ofstream(data_ / "keyrings" / "default") << "login";
    std::string command = "printf typed | XDG_DATA_HOME='" + data_.string() +
                          "' GNOME_KEYRING_TEST_PROMPTER='" + prompter +
                          "' gnome-keyring-daemon --unlock --components=secrets --daemonize "
                          ">/dev/null && timeout 10 gdbus wait --session org.freedesktop.secrets"
                          " && gdbus call --session --dest org.freedesktop.secrets "
                          "--object-path /org/freedesktop/secrets --method "
                          "org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override {
    if (prompting_) gcr_mock_prompter_stop();
    if (!data_.empty()) std::filesystem::remove_all(data_);
  }
  std::filesystem::path data_;
  bool prompting_ = false;
};

// The unlock prompt is a person's to answer: the call's limit waits while it is on screen, and
// a dismissal ends the call at once.
// The caller hears when the call takes the prompt path, and when the prompt has gone.
TEST_F(KeyringPromptTest, ASlowTypistKeepsTheWrite) {
  SessionStore store(1s);
  std::vector<bool> told;
  store.watchPrompts([&](bool asking) { told.push_back(asking); });
  gcr_mock_prompter_set_delay_msec(3000);  // three times the call's limit
  gcr_mock_prompter_expect_password_ok("typed", nullptr);
  ASSERT_TRUE(store.write("https://a.example", std::string(43, 'T')));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_EQ(store.read("https://a.example"), std::string(43, 'T'));
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
}

TEST_F(KeyringPromptTest, ADismissedPromptRefusesTheWrite) {
  SessionStore store(1h);
  std::vector<bool> told;
  store.watchPrompts([&](bool asking) { told.push_back(asking); });
  gcr_mock_prompter_set_delay_msec(200);
  gcr_mock_prompter_expect_password_cancel();
  auto written = store.write("https://a.example", std::string(43, 'T'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not save sign-in securely");
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(AuthChangedTest, DetailsHaveExactlyTheirShapes) {
  testing::MemoryStore defaults;
  MainQueue main;
  auto page = std::make_shared<testing::FakeWebPage>();
  auto controller = NativeController::create({main, defaults, "https://site.example"});
  webhost::install(*controller)->attachPage(page);
  announceAuthChange(*controller, std::nullopt);
  announceAuthChange(*controller, std::string("Sign-in expired. Try again from the app"));
  main.runPending();
  ASSERT_EQ(page->scripts.size(), 2u);
  auto first = testing::parseEventScript(page->scripts[0]);
  auto second = testing::parseEventScript(page->scripts[1]);
  EXPECT_EQ(first.name, "kadrix-auth-changed");
  EXPECT_EQ(first.detail, (Json{{"ok", true}}));
  EXPECT_EQ(second.detail,
            (Json{{"ok", false}, {"error", "Sign-in expired. Try again from the app"}}));
  controller->worker().sync();
}

}  // namespace
}  // namespace trevolin::account
