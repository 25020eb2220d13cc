// The backend origin and API proxy: the rules with a recording client, then libcurl against a
// real HTTPS backend on loopback with a CA and certificate made for the test.
#include "account/backend.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "account/accounts.h"
#include "account/curl_client.h"
#include "account/fakes.h"
#include "account/http_module.h"
#include "account/test_backend.h"
#include "support.h"

namespace trevolin::account {
namespace {

using fakes::header;
using RecordingClient = fakes::RecordingHttpClient;
using MemoryTokens = fakes::MemorySecrets;

class BackendTest : public testing::ControllerFixture {
 public:
  void SetUp() override { accounts = install(*controller, {client, tokens}); }
  Json call(const Json& body) { return answerTo(body); }
  void configure(const std::string& origin) {
    ASSERT_EQ(call({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", origin}})["ok"],
              true);
  }
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  std::shared_ptr<MemoryTokens> tokens = std::make_shared<MemoryTokens>();
  std::shared_ptr<Accounts> accounts;
};

TEST_F(BackendTest, ConfigureAcceptsOnlyAnHttpsOrigin) {
  struct Case {
    std::string baseUrl;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"  https://api.example/  ", "https://api.example"},
      {"https://api.example:8443", "https://api.example:8443"},
      {"https://127.0.0.1:65535", "https://127.0.0.1:65535"},
      {"https://API.Example-1.xn--p1ai:1", "https://API.Example-1.xn--p1ai:1"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://[2001:DB8::ffff:192.0.2.1]", "https://[2001:DB8::ffff:192.0.2.1]"},
      {"https://[1:2:3:4:5:6:7:8]", "https://[1:2:3:4:5:6:7:8]"},
      // A port is a number a connection can use.
      {"https://127.0.0.1:99999", std::nullopt},
      {"https://api.example:65536", std::nullopt},
      {"https://api.example:0", std::nullopt},
      {"https://api.example:", std::nullopt},
      {"https://api.example:+443", std::nullopt},
      {"https://api.example:4%343", std::nullopt},
      // A host is a name or an address as written, nothing a reader could decode otherwise.
      {"https://api%3aexample", std::nullopt},
      {"https://api%2Eexample", std::nullopt},
      {"https://api_x.example", std::nullopt},
      {"https://api!$&'()*+,;=.example", std::nullopt},
      {"https://api..example", std::nullopt},
      {"https://.api.example", std::nullopt},
      {"https://api.example.", std::nullopt},
      {"https://-api.example", std::nullopt},
      {"https://api-.example", std::nullopt},
      {"https://" + std::string(64, 'a') + ".example", std::nullopt},
      {"https://1.2.3.256", std::nullopt},
      {"https://1.2.3", std::nullopt},
      {"https://01.2.3.4", std::nullopt},
      {"https://0x7f.1", std::nullopt},
      {"https://[::1%25eth0]", std::nullopt},
      {"https://[::1::2]", std::nullopt},
      {"https://[1:2:3:4:5:6:7:8:9]", std::nullopt},
      {"https://[1:2:3:4:5:6:7]", std::nullopt},
      {"https://[12345::1]", std::nullopt},
      {"https://[::1.2.3.4:5]", std::nullopt},
      {"https://[v1.example]", std::nullopt},
      {"https://[]", std::nullopt},
      {"https://api.example/v1", std::nullopt},
      {"http://api.example", std::nullopt},
      {"HTTPS://api.example", std::nullopt},
      {"https://user@api.example", std::nullopt},
      {"https://api.example?", std::nullopt},
      {"https://api.example#", std::nullopt},
      {"https://", std::nullopt},
      {"api.example", std::nullopt},
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseUrl);
    configure("https://before.example");
    Json reply = call({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", c.baseUrl}});
    if (c.stored) {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(accounts->state.backend, *c.stored);
      EXPECT_EQ(store.values["backend"], *c.stored);
    } else {
      EXPECT_EQ(reply["error"], "Use an HTTPS server origin without a path");
      EXPECT_EQ(accounts->state.backend, "https://before.example");
    }
  }
  // The same origin again keeps a recorded sign-in attempt; another one ends it.
  configure("https://before.example");
  store.values["auth-attempt"] = "0f8e7d6c-5b4a-4321-8fed-cba987654321";
  configure("https://before.example");
  EXPECT_TRUE(store.values.count("auth-attempt"));
  configure("https://other.example");
  EXPECT_FALSE(store.values.count("auth-attempt"));
}

TEST_F(BackendTest, StartsWithThePersistedOrigin) {
  EXPECT_EQ(accounts->state.backend, "");
  store.values["backend"] = "https://api.example";
  EXPECT_EQ(install(*controller, {client, tokens})->state.backend, "https://api.example");
  EXPECT_EQ(store.writes, 0);
}

// The connection to the backend is opened ahead of the page's first call: at start for the
// origin kept from the last run, and when the page configures another; once per origin.
TEST_F(BackendTest, TheBackendsConnectionIsOpenedAtStartAndForEachNewOrigin) {
  settle();
  EXPECT_TRUE(client->warmed.empty());  // none kept
  store.values["backend"] = "https://api.example";
  auto kept = install(*controller, {client, tokens});
  settle();
  EXPECT_EQ(client->warmed, std::vector<std::string>{"https://api.example"});
  configure("https://api.example");
  configure("https://other.example");
  configure("https://other.example");
  EXPECT_EQ(client->warmed,
            (std::vector<std::string>{"https://api.example", "https://other.example"}));
}

TEST_F(BackendTest, RequestsFollowThePathMethodBodyAndTokenRules) {
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/me"}})["error"],
            "Configure your HTTPS server first");
  configure("https://api.example");
  for (const char* path :
       {"/api", "/API/me", "/api/a/../b", "/api/a..b", "/api/a\\b", "api/me",
        // Escaped dots are dots to a server that decodes before it resolves the path.
        "/api/%2e%2e/%2e%2e/x", "/api/%2E%2E/x", "/api/.%2e/x", "/api/%2E./x", "/api/a/%2e%2E",
        "/api/a%2e%2eb", "/api/me?next=%2e%2e/admin"}) {
    EXPECT_EQ(call({{"operation", "apiRequest"}, {"id", "a"}, {"path", path}})["error"],
              "Invalid API request")
        << path;
  }
  EXPECT_EQ(call({{"operation", "apiRequest"},
                  {"id", "a"},
                  {"path", "/api/me"},
                  {"method", "get"}})["error"],
            "Invalid API request");
  EXPECT_TRUE(client->requests.empty());

  tokens->items["https://api.example"] = "tok";
  tokens->items["https://other.example"] = "other";
  struct Case {
    std::string path, method, body;
    bool authorization, sendsBody;
  };
  const Case cases[] = {
      {"/api/me", "", "{\"x\":1}", true, false},  // empty method is GET: no body
      {"/api/me", "DELETE", "{\"x\":1}", true, true},
      {"/api/items", "POST", "", true, false},
      {"/api/items/1", "PUT", "{\"x\":1}", true, true},
      {"/api/items/1", "PATCH", "{\"x\":1}", true, true},
      {"/api/config?x=1", "GET", "", false, false},
      {"/api/health", "GET", "", false, false},
      {"/api/configuration", "GET", "", true, false},
      // One dot, escaped or not, and an escape that is no dot are sent as they are.
      {"/api/files/v1.2%2E3%2f", "GET", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.method);
    Json reply = call({{"operation", "apiRequest"},
                       {"id", "a"},
                       {"path", c.path},
                       {"method", c.method},
                       {"bodyJson", c.body}});
    EXPECT_EQ(reply, (Json{{"status", 200},
                           {"data", {{"ok", true}}},
                           {"id", "a"},
                           {"operation", "apiRequest"},
                           {"ok", true}}));
    const HttpRequest& r = client->requests.back();
    EXPECT_EQ(r.url, "https://api.example" + c.path);
    EXPECT_EQ(r.method, c.method.empty() ? "GET" : c.method);
    EXPECT_EQ(header(r, "Accept"), "application/json");
    EXPECT_EQ(header(r, "Authorization"),
              c.authorization ? std::optional<std::string>("Bearer tok") : std::nullopt);
    EXPECT_EQ(r.body.has_value(), c.sendsBody);
    EXPECT_EQ(header(r, "Content-Type").has_value(), c.sendsBody);
    EXPECT_EQ(r.timeout, std::chrono::seconds(120));
  }
  // A network failure is a transport error; any status is a success reply.
  client->failure = NativeError::network("The request timed out.");
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"id", "t"}, {"path", "/api/me"}}),
            (Json{{"error", "The request timed out."},
                  {"id", "t"},
                  {"operation", "apiRequest"},
                  {"ok", false},
                  {"transportError", true}}));
  client->failure.reset();
  client->response = {404, "application/json", "{\"error\":\"missing\"}"};
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"id", "n"}, {"path", "/api/x"}})["status"], 404);
}

TEST_F(BackendTest, OnlyASuccessfulLogoutOrAccountDeletionDropsTheToken) {
  configure("https://api.example");
  struct Case {
    std::string path, method;
    long status;
    bool removed;
  };
  const Case cases[] = {{"/api/logout?all=1", "POST", 204, true},
                        {"/api/logout", "POST", 503, false},
                        {"/api/account", "DELETE", 200, true},
                        {"/api/account?x=1", "DELETE", 200, false},
                        {"/api/account", "GET", 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    tokens->items["https://api.example"] = "tok";
    client->response = {c.status, "application/json", "{}"};
    call({{"operation", "apiRequest"}, {"id", "l"}, {"path", c.path}, {"method", c.method}});
    EXPECT_EQ(tokens->items.count("https://api.example") == 0, c.removed);
  }
}

TEST(BackendDecodeTest, DecodesByMediaType) {
  struct Case {
    std::optional<std::string> mime;
    std::string body;
    Json data;
  };
  const Case cases[] = {
      {"application/json", "{\"a\":[1,2]}", {{"a", {1, 2}}}},
      {std::nullopt, "[true]", Json::array({true})},
      {"Application/JSON", "7", 7},
      {"application/problem+json", "{\"x\":1}", {{"x", 1}}},
      {"application/json", "", ""},
      {"text/plain", "123", 123},
      {"TEXT/HTML", "<p>hi</p>", "<p>hi</p>"},
      {"text/plain", "\xFF", ""},
      {"image/png", std::string("\x89PNG", 4), {{"base64", "iVBORw=="}, {"mime", "image/png"}}},
  };
  for (const auto& c : cases) {
    auto decoded = decodeBackendResponse({201, c.mime, c.body});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded.value().status, 201);
    EXPECT_EQ(decoded.value().data, c.data) << c.body;
  }
  // A body of more tiny values than a document may hold reaches the page as its text: tens of
  // bytes per value in memory would turn 100 MB into gigabytes.
  auto zeros = [](std::size_t count) {  // an array of `count` zeros: count + 1 values
    std::string text = "[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]";
  };
  std::string tooMany = zeros(json::kMaxNodes);
  EXPECT_EQ(decodeBackendResponse({200, "application/json", tooMany}).value().data, tooMany);
  EXPECT_EQ(decodeBackendResponse({200, "application/json", zeros(json::kMaxNodes - 1)})
                .value()
                .data.size(),
            json::kMaxNodes - 1);
  EXPECT_EQ(decodeBackendResponse({200, "application/json", std::string(kMaxBodyBytes + 1, ' ')})
                .error()
                .message,
            "Server file exceeds the 100 MB beta limit");
}

// libcurl against the test backend on loopback.
class CurlTest : public ::testing::Test {
 protected:
  std::string url(const std::string& path) { return backend.origin() + path; }
  HttpRequest get(const std::string& path) {
    return {url(path), "GET", {{"Accept", "application/json"}}, {}};
  }
  testing::TestBackend backend;
};

TEST_F(CurlTest, TalksHttpsWithoutCookiesOrRedirects) {
  CurlHttpClient client(backend.caFile());
  auto first = client.send({url("/api/echo"), "GET", {{"Authorization", "Bearer tok"}}, {}});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first.value().status, 200);
  EXPECT_EQ(first.value().mime, "application/json");
  Json echoed = Json::parse(first.value().body);
  EXPECT_EQ(echoed["auth"], "Bearer tok");
  // No cookie engine: the cookie the server set is never sent back.
  auto second = client.send(get("/api/echo"));
  EXPECT_EQ(Json::parse(second.value().body)["cookie"], "");
  // A redirect comes back as it is.
  auto moved = client.send(get("/api/redirect"));
  EXPECT_EQ(moved.value().status, 302);
  EXPECT_EQ(moved.value().body, "{\"moved\":true}");
  // DELETE carries its body.
  auto deleted = client.send(
      {url("/api/echo"), "DELETE", {{"Content-Type", "application/json"}}, "{\"a\":1}"});
  EXPECT_EQ(Json::parse(deleted.value().body),
            (Json{{"body", "{\"a\":1}"}, {"type", "application/json"}}));
  // A POST without a body (a logout, say) says so, with no type.
  auto posted = client.send({url("/api/echo"), "POST", {}, std::nullopt});
  ASSERT_TRUE(posted.has_value()) << posted.error().message;
  EXPECT_EQ(posted.value().status, 200);
  EXPECT_EQ(Json::parse(posted.value().body), (Json{{"body", ""}, {"length", "0"}, {"type", ""}}));
}

// Where the system has no hashed CA folder, libcurl's CA bundle is the store; the extra CA is
// trusted beside the system's either way, and nothing else is.
TEST_F(CurlTest, TrustsTheSystemStoreInEitherFormAndTheExtraCAOnlyWhenGiven) {
  struct Case {
    const char* label;
    bool extraCA;
    const char* systemCAs;
    bool trusted;
  };
  const Case cases[] = {{"hashed folder and extra CA", true, "/etc/ssl/certs", true},
                        {"bundle and extra CA", true, "/nonexistent", true},
                        {"hashed folder only", false, "/etc/ssl/certs", false},
                        {"bundle only", false, "/nonexistent", false}};
  for (const Case& c : cases) {
    CurlHttpClient client(c.extraCA ? backend.caFile() : "", c.systemCAs);
    auto answer = client.send(get("/api/echo"));
    EXPECT_EQ(answer.has_value(), c.trusted)
        << c.label << ": " << (answer ? "" : answer.error().message);
  }
}

// Quitting does not wait for the network: the request in flight ends at once (a server that
// never finishes its TLS handshake stands for a slow one), and later ones are refused.
TEST_F(CurlTest, ShutdownEndsTheRequestInFlight) {
  testing::SilentServer silent;
  const std::string& origin = silent.origin();

  CurlHttpClient client(backend.caFile());
  auto started = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.shutdown();
  });
  auto answer = client.send({origin + "/api/echo", "GET", {}, {}});
  auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "The app is quitting");
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(client.send(get("/api/echo")).error().message, "The app is quitting");
}

// The app's client is libcurl's, in the module it loads at the first request: it serves as the
// client itself (its warm-up too); a module that cannot be loaded, or a call after quitting
// began, is answered as an error.
TEST_F(CurlTest, TheAppsClientLoadsItsModuleAtTheFirstRequest) {
  ModuleHttpClient client(TREVOLIN_HTTP_MODULE, backend.caFile());
  auto answer = client.send(get("/api/echo"));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer.value().status, 200);
  client.warm(backend.origin());
  client.closeConnections();  // after the warm-up
  auto ports = backend.requestPorts();
  ASSERT_EQ(ports.size(), 2u);  // the call, then the warm-up's HEAD on its connection
  EXPECT_EQ(ports[0], ports[1]);

  ModuleHttpClient missing("/nonexistent/trevolin-http.so", "");
  EXPECT_EQ(missing.send(get("/api/echo")).error().message, "Could not start the request");
  missing.warm(backend.origin());  // nothing to warm, nothing breaks

  ModuleHttpClient quitting(TREVOLIN_HTTP_MODULE, backend.caFile());
  quitting.shutdown();
  EXPECT_EQ(quitting.send(get("/api/echo")).error().message, "The app is quitting");
}

TEST_F(CurlTest, AnswersAreDecodedByTheirMediaType) {
  struct Case {
    const char* query;
    Json data;
  };
  const Case cases[] = {
      {"type=application/json%3B%20charset%3Dutf-8&body=%7B%22a%22:1%7D", {{"a", 1}}},
      {"type=application/problem%2Bjson&body=%7B%22x%22:1%7D", {{"x", 1}}},
      {"type=text/plain&body=123", 123},
      {"type=text/html&body=%3Cp%3Ehi%3C/p%3E", "<p>hi</p>"},
      {"type=application/json&body=", ""},
      {"body=%5Btrue%5D", Json::array({true})},  // no type: read as JSON
      {"type=image/png&body=%89PNG", {{"base64", "iVBORw=="}, {"mime", "image/png"}}},
  };
  CurlHttpClient client(backend.caFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto sent = client.send(get(std::string("/api/typed?") + c.query));
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    auto decoded = decodeBackendResponse(sent.value());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded.value().data, c.data);
  }
}

TEST_F(CurlTest, RefusesWhatItMustNotTake) {
  // Without the test's CA the certificate is not trusted: nothing turns verification off.
  CurlHttpClient untrusting;
  auto refused = untrusting.send(get("/api/echo"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, NativeError::Kind::native);

  // The body limit holds at its last byte and stops the transfer at the first past it.
  CurlHttpClient client(backend.caFile());
  auto largest = client.send(get("/api/big?bytes=" + std::to_string(kMaxBodyBytes)));
  ASSERT_TRUE(largest.has_value()) << largest.error().message;
  EXPECT_EQ(largest.value().body.size(), kMaxBodyBytes);
  auto big = client.send(get("/api/big?bytes=" + std::to_string(kMaxBodyBytes + 1)));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "Server file exceeds the 100 MB beta limit");

  HttpRequest slow = get("/api/slow");
  slow.timeout = std::chrono::seconds(1);
  auto timedOut = client.send(slow);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, NativeError::Kind::network);
  EXPECT_EQ(timedOut.error().message, "The request timed out.");

  // A server that drops the connection mid-body, and one that trickles past the time limit
  // while never falling silent: both end as network failures the page may retry.
  auto reset = client.send(get("/api/reset"));
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().kind, NativeError::Kind::network);
  EXPECT_EQ(reset.error().message, "The network connection was lost.");
  HttpRequest trickle = get("/api/trickle?bytes=40");
  trickle.timeout = std::chrono::seconds(1);
  auto started = std::chrono::steady_clock::now();
  auto trickled = client.send(trickle);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_FALSE(trickled.has_value());
  EXPECT_EQ(trickled.error().message, "The request timed out.");

  auto nobody = client.send({"https://127.0.0.1:1/api/x", "GET", {}, {}});
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().kind, NativeError::Kind::network);
  std::string plain = backend.origin();
  plain.replace(0, 5, "http");
  EXPECT_FALSE(client.send({plain + "/api/echo", "GET", {}, {}}).has_value());
}

// A call whose network fails is a transport error the page may retry, through the real client
// and the machine's own resolver: a host no resolver finds, and an address nobody answers at.
// The test runs again in a network namespace of its own, whose one device is a loopback that
// is down, so whatever resolver the machine uses, nothing it asks leaves the machine.
class UnreachableBackendTest : public testing::ControllerFixture {
 protected:
  static constexpr char kInside[] = "TREVOLIN_TEST_WITHOUT_NETWORK";
  // Runs this test again inside the namespace, or skips where none can be made.
  static void runAgainWithoutNetwork() {
    auto run = [](const std::vector<std::string>& args, std::string* output) {
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      char** env = g_environ_setenv(g_get_environ(), kInside, "1", TRUE);
      for (const char* proxy :
           {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        env = g_environ_unsetenv(env, proxy);
      }
      gchar* out = nullptr;
      gint status = -1;
      gboolean spawned = g_spawn_sync(
          nullptr, argv.data(), env, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, output ? &out : nullptr, nullptr, &status, nullptr);
      g_strfreev(env);
      if (output && out) *output = out;
      g_free(out);
      return spawned && g_spawn_check_wait_status(status, nullptr);
    };
    const std::vector<std::string> unshare = {"unshare", "--user", "--map-root-user", "--net",
                                              "--"};
    std::vector<std::string> probe = unshare;
    probe.emplace_back("true");
    if (!run(probe, nullptr)) GTEST_SKIP() << "no user and network namespace can be made here";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> again = unshare;
    again.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    again.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    std::string output;
    EXPECT_TRUE(run(again, &output)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
};

TEST_F(UnreachableBackendTest, AHostNotFoundIsATransportError) {
  if (!std::getenv(kInside)) {
    runAgainWithoutNetwork();
    return;
  }
  install(*controller, {std::make_shared<CurlHttpClient>(), std::make_shared<MemoryTokens>()});
  struct Case {
    std::string origin;
    std::string error;
  };
  const Case cases[] = {
      {"https://trevolin-test.invalid", "A server with the specified hostname could not be found."},
      {"https://127.0.0.1:1", "Could not connect to the server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    ASSERT_EQ(answerTo({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", c.origin}})
                  .value("ok", false),
              true);
    EXPECT_EQ(answerTo({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/echo"}}),
              (Json{{"error", c.error},
                    {"id", "a"},
                    {"operation", "apiRequest"},
                    {"ok", false},
                    {"transportError", true}}));
  }
}

// Calls through the bridge on one kept client, against the test backend.
class KeptConnectionTest : public testing::ControllerFixture {
 public:
  explicit KeptConnectionTest(int idleSeconds = 5) : backend(idleSeconds) {
    accounts = install(*controller, {client, tokens});
  }
  // The server waits for open connections when it stops.
  ~KeptConnectionTest() override { client->closeConnections(); }
  Json call(const Json& body) { return answerTo(body); }
  // Configures `origin` and, when it is a new one, waits for the request that opens its
  // connection, so that the calls after it count only their own.
  void configure(const std::string& origin, bool opensConnection = true) {
    const std::size_t before = backend.requestPorts().size();
    ASSERT_EQ(call({{"operation", "configureBackend"}, {"id", "c"}, {"baseUrl", origin}})["ok"],
              true);
    client->awaitWarmUp();
    ASSERT_EQ(backend.requestPorts().size(), before + (opensConnection ? 1 : 0));
  }
  // The client port the backend saw for a call: calls on one connection share it.
  int portOf(const std::string& method, const std::string& path) {
    std::size_t before = backend.requestPorts().size();
    Json reply =
        call({{"operation", "apiRequest"}, {"id", "a"}, {"method", method}, {"path", path}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    auto ports = backend.requestPorts();
    EXPECT_EQ(ports.size(), before + 1);
    return ports.empty() ? -1 : ports.back();
  }

  testing::TestBackend backend;
  std::shared_ptr<CurlHttpClient> client = std::make_shared<CurlHttpClient>(backend.caFile());
  std::shared_ptr<MemoryTokens> tokens = std::make_shared<MemoryTokens>();
  std::shared_ptr<Accounts> accounts;
};

TEST_F(KeptConnectionTest, CallsShareOneConnectionAndNothingElse) {
  configure(backend.origin());
  tokens->items[backend.origin()] = backend.issueToken();
  int first = portOf("GET", "/api/echo");  // the server sets a cookie
  EXPECT_EQ(portOf("GET", "/api/account"), first);
  EXPECT_EQ(portOf("PUT", "/api/echo"), first);
  Json echoed = call({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/echo"}});
  EXPECT_EQ(echoed["data"]["cookie"], "") << "a cookie came back";
  // A redirect is still answered as it is.
  EXPECT_EQ(call({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/redirect"}})["status"],
            302);
  // A call that is not safe to repeat never rides on a connection that may have closed.
  EXPECT_NE(portOf("POST", "/api/echo"), first);
}

TEST_F(KeptConnectionTest, AnotherOriginOrSigningOutClosesTheConnections) {
  configure(backend.origin());
  int first = portOf("GET", "/api/echo");
  // The same server under another name is another origin; coming back opens anew.
  std::string other =
      "https://localhost:" + backend.origin().substr(backend.origin().rfind(':') + 1);
  configure(other);
  int second = portOf("GET", "/api/echo");
  EXPECT_NE(second, first);
  configure(backend.origin());
  int third = portOf("GET", "/api/echo");
  EXPECT_NE(third, first);
  EXPECT_EQ(portOf("GET", "/api/echo"), third);

  tokens->items[backend.origin()] = backend.issueToken();
  EXPECT_EQ(portOf("DELETE", "/api/account"), third);  // signs out
  EXPECT_FALSE(tokens->items.count(backend.origin()));
  EXPECT_NE(portOf("GET", "/api/echo"), third);
}

// Configuring the backend opens its connection (one HEAD of the root, its answer dropped): the
// page's first call rides on it instead of waiting for TCP, TLS and HTTP/2 to be set up. The
// same origin again opens nothing more.
TEST_F(KeptConnectionTest, TheConfiguredBackendIsConnectedBeforeTheFirstCall) {
  configure(backend.origin());
  const int warmed = backend.requestPorts().front();
  EXPECT_EQ(portOf("GET", "/api/echo"), warmed);
  configure(backend.origin(), false);
  EXPECT_EQ(portOf("GET", "/api/echo"), warmed);
}

class IdleClosingBackendTest : public KeptConnectionTest {
 public:
  IdleClosingBackendTest() : KeptConnectionTest(1) {}
};

TEST_F(IdleClosingBackendTest, AConnectionTheServerClosedIsReplacedUnseen) {
  configure(backend.origin());
  int first = portOf("GET", "/api/echo");
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the server closes it
  EXPECT_NE(portOf("GET", "/api/echo"), first);
  EXPECT_NE(portOf("DELETE", "/api/echo"), -1);
}

// What a call leaves behind on a kept connection stays behind: the cookie every answer of
// /api/echo sets, and the token of a session that has since gone (its keyring item removed,
// which closes nothing), never ride along with the next call on the same connection.
TEST_F(KeptConnectionTest, NoCookieOrCredentialCarriesOverOnTheKeptConnection) {
  configure(backend.origin());
  struct Step {
    const char* label;
    std::optional<std::string> token;  // the session's; none: signed out
  };
  const Step steps[] = {
      {"signed in", backend.issueToken()},
      {"signed out", std::nullopt},
      {"signed in anew", backend.issueToken()},
      {"signed out again", std::nullopt},
  };
  int port = -1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.token) {
      tokens->items[backend.origin()] = *step.token;
    } else {
      tokens->items.erase(backend.origin());
    }
    std::size_t before = backend.requestPorts().size();
    Json reply = call({{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/echo"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    auto ports = backend.requestPorts();
    ASSERT_EQ(ports.size(), before + 1);
    if (port == -1) port = ports.back();
    EXPECT_EQ(ports.back(), port) << "not on the kept connection";
    EXPECT_EQ(reply["data"]["cookie"], "") << "the cookie of an earlier answer came back";
    EXPECT_EQ(reply["data"]["auth"], step.token ? "Bearer " + *step.token : "");
  }
}

}  // namespace
}  // namespace trevolin::account
