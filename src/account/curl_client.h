#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "account/backend.h"
#include "common/c_handle.h"

namespace trevolin::account {

// HttpClient on libcurl: no cookie engine, no cache, no stored credentials, redirects not
// followed, certificates always verified against the system store, plus `extraCA` (a PEM file
// for a local backend or tests) when given. Nothing turns verification off. The system store is
// the hashed folder `systemCAs` where it exists, libcurl's CA bundle otherwise.
//
// One easy handle serves every request, reset before each, so that its open connections and
// TLS sessions (HTTP/2 where the server speaks it) carry over and nothing else does. A POST or
// PATCH always takes a fresh connection: libcurl retries a request whose reused connection
// turns out closed, which is safe only for idempotent methods.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::string extraCA = {},
                          const std::string& systemCAs = "/etc/ssl/certs");
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;
  Result<HttpResponse> send(const HttpRequest& request) override;
  void closeConnections() override;
  // A HEAD request for the origin's root on a thread of its own, whose answer is dropped: the
  // connection (TCP, TLS, HTTP/2) is then open for the first call, which the page would
  // otherwise wait three round trips for. A call made meanwhile goes on a connection of its
  // own, as it would have with no warm-up.
  void warm(const std::string& origin) override;
  // Waits for the warm-up on its way, if any (the worker, or a test).
  void awaitWarmUp();
  void shutdown() override;

 private:
  std::string extraCA_;    // a PEM file trusted besides the system's CAs, if any
  std::string systemCAs_;  // the system's hashed CA folder; "" when there is none
  std::mutex mutex_;       // the worker sends; tests may too
  CHandle<CURL, curl_easy_cleanup> handle_;
  // The easy handle whose connections carry over, reset (under `mutex_`).
  CURL* keptHandle();
  Result<HttpResponse> perform(const HttpRequest& request, CURL* curl);

  std::atomic<bool> shutDown_{false};
  std::thread warming_;                  // started and joined by the worker (and the destructor)
  std::atomic<bool> warmingNow_{false};  // a warm-up is on its way
};

}  // namespace trevolin::account
