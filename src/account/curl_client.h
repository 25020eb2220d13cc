#pragma once

#include <string>

#include "account/backend.h"

namespace trevolin::account {

// HttpClient on libcurl: a fresh easy handle per request, no cookie engine, redirects not
// followed, certificates always verified against the system store, plus `extraCA` (a PEM file
// for a local backend or tests) when given. Nothing turns verification off.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::string extraCA = {});
  Result<HttpResponse> send(const HttpRequest& request) override;

 private:
  std::string extraCA_;  // a PEM file trusted besides the system's CAs, if any
};

}  // namespace trevolin::account
