#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/sign_in_start.h"

namespace trevolin::account::fakes {

// Sign-in secrets in memory; writes can be made to fail as a locked keychain would.
class MemorySecrets final : public SessionTokens {
 public:
  std::optional<std::string> read(const std::string& account) override {
    auto it = items.find(account);
    return it == items.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<NativeError> write(const std::string& account,
                                   const std::optional<std::string>& value) override {
    items.erase(account);
    if (failWrites) return NativeError{"Could not save sign-in securely"};
    if (value) items[account] = *value;
    return std::nullopt;
  }
  bool remove(const std::string& account) override { return items.erase(account) > 0; }

  std::map<std::string, std::string> items;
  bool failWrites = false;
};

// Records every request and answers with `response`, or fails with `failure`.
class RecordingHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> send(const HttpRequest& request) override {
    requests.push_back(request);
    if (failure) return *failure;
    return response;
  }

  std::vector<HttpRequest> requests;
  HttpResponse response{200, "application/json", "{\"ok\":true}"};
  std::optional<NativeError> failure;
};

// Records the windows opened and closed.
class RecordingSignInWindow final : public SignInWindow {
 public:
  void open(const std::string& url, const BrowserLoginAttempt& attempt) override {
    opened.emplace_back(url, attempt.id);
  }
  void close(const std::string& id) override { closed.push_back(id); }

  std::vector<std::pair<std::string, std::string>> opened;  // (url, attempt id)
  std::vector<std::string> closed;
};

// The value of a request's header, if it has one.
inline std::optional<std::string> header(const HttpRequest& request, const std::string& name) {
  for (const auto& [n, v] : request.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

}  // namespace trevolin::account::fakes
