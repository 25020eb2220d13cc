/*
 * Runs a throwaway HTTPS server on loopback for sign-in and transport tests, and a second server
 * that accepts connections but never replies. The constructor makes a private CA and a server
 * certificate, registers the routes and returns once the listening thread is running. A sign-in
 * passes through shared state: the sign-in page stores a challenge under a new code, the exchange
 * uses up that code and issues a token, and the account routes accept the token until it is
 * revoked. Handlers run on the server's threads, so they and the accessors share the recorded
 * state under one mutex.
 */
#include "account/test_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace trevolin::testing {
namespace {

using Json = nlohmann::json;

// Base64url without padding (written here, apart from the shell's own).
std::string base64url(const unsigned char* bytes, std::size_t size) {
  // The last two characters are - and _ in place of + and /, so the text can stand in a URL query
  // unescaped.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // At most 12 bits are pending here. Older bits shifted out of the top were already written, so
    // the unsigned wrap loses nothing.
    value = (value << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(value >> bits) & 63];
    }
  }
  // Left-over bits are filled with zeros on the right. For 32 bytes, 256 bits give 42 full
  // characters and 4 spare bits, which become the 43rd.
  if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 63];
  return out;
}

std::string randomToken() {
  unsigned char bytes[32];
  // RAND_bytes returns 1 on success; anything else stops the test rather than using an unfilled
  // buffer.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness");
  return base64url(bytes, sizeof bytes);  // 43 characters
}

// Hashes the verifier's characters as they stand, without decoding them first. The 32-byte digest
// encodes to 43 characters, the length the sign-in page insists on.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

// The shell's error output is discarded, so on failure the exception carries only the command
// text.
void run(const std::string& command) {
  if (std::system((command + " 2>/dev/null").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

TestBackend::TestBackend(int idleSeconds) {
  // The process id and eight random characters keep apart the directories of parallel test runs
  // and of several backends in one process.
  dir_ = std::filesystem::temp_directory_path() /
         ("trevolin-backend-" + std::to_string(getpid()) + "-" + randomToken().substr(0, 8));
  std::filesystem::create_directories(dir_);
  // Opens a single quote that each command closes after the file name: d + "ca.key'" gives one
  // quoted path.
  std::string d = "'" + dir_.string() + "/";
  std::ofstream(dir_ / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                        "basicConstraints=critical,CA:FALSE\n"
                                        "extendedKeyUsage=serverAuth\n";
  // With -nodes the keys are written unencrypted, so neither openssl nor the server needs a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509" + ec + " -days 1 -subj '/CN=Trevolin Test CA' -keyout " + d +
      "ca.key' -out " + d + "ca.pem' -addext basicConstraints=critical,CA:TRUE -addext " +
      "keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req" + ec + " -subj /CN=localhost -keyout " + d + "key.pem' -out " + d +
      "server.csr'");
  // Signs the request with the CA, taking the extensions from server.ext. A client has to trust
  // ca.pem to accept the result.
  run("openssl x509 -req -in " + d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d +
      "ca.key' -CAcreateserial -days 1 -extfile " + d + "server.ext' -out " + d + "cert.pem'");
  // The server loads both files here, so the openssl steps must come first.
  server_ =
      std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(idleSeconds);
  route();
  // The system picks a free port. Binding before the thread starts makes the port known for
  // origin_.
  int port = server_->bind_to_any_port("127.0.0.1");
  origin_ = "https://127.0.0.1:" + std::to_string(port);
  // The thread stays in this call until the destructor stops the server. The wait that follows
  // keeps the constructor from returning before the server is running.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A client can connect, but its TLS handshake gets no answer, so it waits until its own time
// limit.
SilentServer::SilentServer() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at zero, so bind picks a free one; getsockname then writes the real port into
  // address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The kernel completes the connections in the backlog; nobody ever accepts them.
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(socket_, 16) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no loopback socket for the silent server");
  }
  origin_ = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

SilentServer::~SilentServer() {
  close(socket_);
}

// Stopping makes the listening call return, which lets the join finish; the files go only after
// that.
TestBackend::~TestBackend() {
  server_->stop();
  thread_.join();
  std::filesystem::remove_all(dir_);
}

std::vector<std::optional<std::string>> TestBackend::accountAuthorizations() {
  std::lock_guard lock(mutex_);
  return accountAuthorizations_;
}

std::vector<std::string> TestBackend::tokens() {
  std::lock_guard lock(mutex_);
  return tokens_;
}

// Holds the client's port for each request in order of arrival. Requests sent over one kept-alive
// connection show the same port, which reveals reuse.
std::vector<int> TestBackend::requestPorts() {
  std::lock_guard lock(mutex_);
  return requestPorts_;
}

// Gives a test a valid token without going through the sign-in page and the exchange.
std::string TestBackend::issueToken() {
  std::lock_guard lock(mutex_);
  tokens_.push_back(randomToken());
  return tokens_.back();
}

// Counts refused exchanges too, since the handler increments before it checks anything.
int TestBackend::exchanges() {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

std::vector<TestBackend::SeenRequest> TestBackend::exchangeRequests() {
  std::lock_guard lock(mutex_);
  return exchangeRequests_;
}

// Takes no lock itself: the caller must already hold mutex_, as the account and logout handlers
// do.
bool TestBackend::signedIn(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  if (header.rfind("Bearer ", 0) != 0) return false;
  std::string token = header.substr(7);
  // Revoked tokens stay in tokens_, so a token counts only if it was issued and is not in
  // revoked_.
  return std::count(tokens_.begin(), tokens_.end(), token) &&
         !std::count(revoked_.begin(), revoked_.end(), token);
}

void TestBackend::route() {
  using httplib::Request;
  using httplib::Response;
  // Runs before routing; Unhandled passes the request on to its route. The lock ends with this
  // handler, so the route can take it again.
  server_->set_pre_routing_handler([this](const Request& req, Response&) {
    std::lock_guard lock(mutex_);
    requestPorts_.push_back(req.remote_port);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Get("/api/health",
               [](const Request&, Response& res) { answer(res, 200, {{"ok", true}}); });
  server_->Get("/api/config", [this](const Request&, Response& res) {
    answer(res, 200, {{"telegramConfigured", telegramConfigured.load()}});
  });
  // The sign-in page: in a real browser the provider's pages come first; at the end the
  // backend sends the browser to the app with a one-time code.
  server_->Get(R"(/auth/(google|apple|telegram))", [this](const Request& req, Response& res) {
    std::string challenge = req.get_param_value("challenge");
    // A missing parameter reads as an empty string, so it is refused as well.
    if (req.get_param_value("platform") != "native" || challenge.size() != 43) {
      answer(res, 400, {{"error", "bad sign-in request"}});
      return;
    }
    std::string code = randomToken();
    {
      std::lock_guard lock(mutex_);
      codes_[code] = {challenge, false};
    }
    res.status = 302;
    res.set_header("Location", "trevolin://auth?code=" + code);
    res.set_content("<p>Returning to Trevolin…</p>", "text/html");
  });
  server_->Post("/api/auth/native/exchange", [this](const Request& req, Response& res) {
    std::lock_guard lock(mutex_);
    ++exchanges_;
    exchangeRequests_.push_back({req.target, {req.headers.begin(), req.headers.end()}, req.body});
    // With exceptions off, malformed JSON yields a discarded value, which fails the is_object test
    // below and gets a 400.
    Json body = Json::parse(req.body, nullptr, false);
    // The object test must come before the field lookups, which throw on other types. A missing
    // field is looked up as null and fails is_string, so {"code":"a","x":1} is refused.
    if (req.get_header_value("Content-Type") != "application/json" || !body.is_object() ||
        body.size() != 2 || !body["code"].is_string() || !body["verifier"].is_string() ||
        req.has_header("Authorization")) {
      answer(res, 400, {{"error", "bad exchange"}});
      return;
    }
    auto code = codes_.find(body["code"].get<std::string>());
    if (code == codes_.end() || code->second.used) {
      answer(res, 400, {{"error", "invalid_grant"}});
      return;
    }
    code->second.used = true;  // one try per code, right or wrong
    // The verifier must hash to the challenge that the sign-in page stored with this code.
    if (s256(body["verifier"].get<std::string>()) != code->second.challenge) {
      answer(res, 400, {{"error", "invalid_grant"}});
      return;
    }
    tokens_.push_back(randomToken());
    answer(res, 200, {{"token", tokens_.back()}, {"user", {{"id", "u-1"}}}});
  });
  server_->Get("/api/account", [this](const Request& req, Response& res) {
    std::lock_guard lock(mutex_);
    // Recorded before the check, so refused calls appear too; nullopt means that no header was
    // sent.
    accountAuthorizations_.push_back(req.has_header("Authorization")
                                         ? std::optional(req.get_header_value("Authorization"))
                                         : std::nullopt);
    if (!signedIn(req)) return answer(res, 401, {{"error", "sign in"}});
    answer(res, 200, {{"id", "u-1"}, {"name", "Test User"}});
  });
  // Builds the handler for both logout and account deletion. Status and body are captured by value
  // because the handler outlives this call.
  auto endSession = [this](int status, const Json& body) {
    return [this, status, body](const Request& req, Response& res) {
      std::lock_guard lock(mutex_);
      if (!signedIn(req)) return answer(res, 401, {{"error", "sign in"}});
      // signedIn has already matched the "Bearer " prefix, so this is the bare token; using it
      // again gets a 401.
      revoked_.push_back(req.get_header_value("Authorization").substr(7));
      res.status = status;
      if (!body.is_null()) res.set_content(body.dump(), "application/json");
    };
  };
  server_->Post("/api/logout", endSession(204, nullptr));
  server_->Delete("/api/account", endSession(200, {{"deleted", true}}));

  // For the transport: echo, redirect, media types, sizes and slowness.
  server_->Get("/api/echo", [](const Request& req, Response& res) {
    res.set_content(Json{{"method", req.method},
                         {"auth", req.get_header_value("Authorization")},
                         {"cookie", req.get_header_value("Cookie")}}
                        .dump(),
                    "application/json; charset=utf-8");
    // A client that keeps cookies would give itself away in the "cookie" field of its next echo.
    res.set_header("Set-Cookie", "session=1");
  });
  server_->Post("/api/echo", [](const Request& req, Response& res) {
    res.set_content(Json{{"body", req.body},
                         {"length", req.get_header_value("Content-Length")},
                         {"type", req.get_header_value("Content-Type")}}
                        .dump(),
                    "application/json");
  });
  server_->Delete("/api/echo", [](const Request& req, Response& res) {
    res.set_content(Json{{"body", req.body}, {"type", req.get_header_value("Content-Type")}}.dump(),
                    "application/json");
  });
  // A client that follows the redirect ends with the echo reply; one that does not sees the 302
  // and {"moved":true}.
  server_->Get("/api/redirect", [](const Request&, Response& res) {
    res.status = 302;
    res.set_header("Location", "/api/echo");
    res.set_content("{\"moved\":true}", "application/json");
  });
  // The body and type are the request's own: /api/typed?type=text/plain&body=123
  server_->Get("/api/typed", [](const Request& req, Response& res) {
    if (req.has_param("type")) {
      res.set_content(req.get_param_value("body"), req.get_param_value("type"));
    } else {
      res.body = req.get_param_value("body");  // no Content-Type at all
    }
  });
  server_->Get("/api/big", [](const Request& req, Response& res) {
    std::size_t size = std::stoull(req.get_param_value("bytes"));
    res.set_content(std::string(size, 'x'), "application/octet-stream");
  });
  server_->Get("/api/slow", [](const Request&, Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    res.set_content("{}", "application/json");
  });
  // Promises 1000 bytes, sends 100 and drops the connection.
  server_->Get("/api/reset", [](const Request&, Response& res) {
    res.set_content_provider(1000, "application/json",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The second call comes with offset 100; returning false there
                               // aborts the reply 900 bytes short.
                               if (offset > 0) return false;  // the connection goes
                               sink.write(std::string(100, ' ').data(), 100);
                               return true;
                             });
  });
  // A JSON body of "bytes" bytes, one byte every 100 ms: never idle, never done in time.
  server_->Get("/api/trickle", [](const Request& req, Response& res) {
    std::size_t size = std::stoull(req.get_param_value("bytes"));
    res.set_content_provider(size, "application/json",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // With bytes=50 the reply takes about five seconds with gaps of
                               // about 100 ms, so a longer idle timeout does not fire but a
                               // shorter total limit does.
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               sink.write(offset == 0 ? "\"" : " ", 1);
                               return true;
                             });
  });
}

}  // namespace trevolin::testing
