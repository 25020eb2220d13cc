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
  std::string caBundle_;  // the system store and the extra CA, when there is one
};

}  // namespace trevolin::account
