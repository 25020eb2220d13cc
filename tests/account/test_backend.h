#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trevolin::testing {

// The project's backend as the shell expects it, over HTTPS on loopback, with a CA and a server
// certificate made when it starts. Sign-in follows the native contract: the sign-in page answers
// with a redirect to "trevolin://auth?code=…", and the exchange checks the verifier against the
// page's S256 challenge and hands each code out once.
class TestBackend {
 public:
  // `idleSeconds`: how long an idle kept-alive connection stays open.
  explicit TestBackend(int idleSeconds = 5);
  ~TestBackend();
  TestBackend(const TestBackend&) = delete;
  TestBackend& operator=(const TestBackend&) = delete;

  // "https://127.0.0.1:<port>"
  std::string origin() const { return origin_; }
  // The CA that signed the server's certificate (trust it to talk to the server).
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  // The server's certificate and key (another server on loopback may present them).
  std::string certificateFile() const { return (dir_ / "cert.pem").string(); }
  std::string keyFile() const { return (dir_ / "key.pem").string(); }

  // What the server has seen and given out.
  std::vector<std::optional<std::string>> accountAuthorizations();  // of each GET /api/account
  std::vector<std::string> tokens();                                // every token issued, in order
  int exchanges();
  // Each exchange request as it arrived: its target, every header and the body.
  struct SeenRequest {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  std::vector<SeenRequest> exchangeRequests();
  // The client port of every request, in order: requests on one connection share a port.
  std::vector<int> requestPorts();
  // A session token as if a sign-in had issued it.
  std::string issueToken();
  std::atomic<bool> telegramConfigured{true};

 private:
  void route();
  bool signedIn(const httplib::Request& request);

  std::filesystem::path dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  std::string origin_;

  std::mutex mutex_;
  struct Code {
    std::string challenge;
    bool used = false;
  };
  std::map<std::string, Code> codes_;
  std::vector<std::string> tokens_;
  std::vector<std::string> revoked_;
  std::vector<std::optional<std::string>> accountAuthorizations_;
  int exchanges_ = 0;
  std::vector<SeenRequest> exchangeRequests_;
  std::vector<int> requestPorts_;
};

// A server on loopback that takes connections and never says a word: a TLS handshake with it
// never ends (a stalled or very slow backend).
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // "https://127.0.0.1:<port>"
  const std::string& origin() const { return origin_; }

 private:
  int socket_ = -1;
  std::string origin_;
};

}  // namespace trevolin::testing
