#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "account/backend.h"

namespace trevolin::account {

// The HTTP client the app is given: libcurl's client (account/curl_client.h) in a module of its
// own, loaded at the first request or warm-up. libcurl brings OpenSSL, GnuTLS, LDAP, SSH and
// more with it, which the start of the page does not need. A module that cannot be loaded
// fails each request with "Could not start the request".
class ModuleHttpClient final : public HttpClient {
 public:
  // `module`: the path of trevolin-http.so; `extraCA` as CurlHttpClient's.
  ModuleHttpClient(std::string module, std::string extraCA);
  Result<HttpResponse> send(const HttpRequest& request) override;
  void closeConnections() override;
  void warm(const std::string& origin) override;
  void shutdown() override;

 private:
  // The module's client, loaded on the first call; null when it cannot be.
  HttpClient* client();

  std::string module_;
  std::string extraCA_;
  std::once_flag loading_;
  std::unique_ptr<HttpClient> client_;  // set once, inside loading_
  std::atomic<bool> loaded_{false};
  std::atomic<bool> shutDown_{false};
};

}  // namespace trevolin::account

// The module's one entry: a new CurlHttpClient trusting `extraCA` ("" for none) besides the
// system's CAs. The caller owns it.
extern "C" trevolin::account::HttpClient* trevolin_http_client_new(const char* extraCA);
inline constexpr char kHttpClientEntry[] = "trevolin_http_client_new";
