#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/sign_in_start.h"
#include "support.h"

namespace trevolin::account::fakes {

// Sign-in secrets in memory; writes can be made to fail as a locked keychain would.
class MemorySecrets final : public SessionTokens {
 public:
  std::optional<std::string> read(const std::string& account) override {
    auto it = items.find(account);
    return it == items.end() ? std::nullopt : std::optional(it->second);
  }
  Result<> write(const std::string& account, const std::optional<std::string>& value) override {
    items.erase(account);
    if (failWrites) return NativeError{"Could not save sign-in securely"};
    if (value) items[account] = *value;
    return {};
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
  void warm(const std::string& origin) override { warmed.push_back(origin); }

  std::vector<HttpRequest> requests;
  std::vector<std::string> warmed;  // the origins whose connection was opened ahead
  HttpResponse response{200, "application/json", "{\"ok\":true}"};
  std::optional<NativeError> failure;
};

// A sign-in window the test ends in place of the user.
class ScriptedSignInWindow final : public SignInSession {
 public:
  ScriptedSignInWindow(std::string address, bool willStart)
      : url(std::move(address)), starts(willStart) {}
  bool start() override {
    shown = starts;
    return starts;
  }
  void showKeyringPrompt(bool asking) override { keyringNote = asking; }
  // The user closes the window, or it fails.
  void end(WindowEnd how) {
    close();
    complete(how, std::nullopt);
  }

  std::string url;
  bool starts = true;
  bool shown = false;
  bool cancelled = false;    // taken off screen because its attempt ended
  bool keyringNote = false;  // says that the keyring asks for its password

 protected:
  void close() override {
    if (shown && !waiting()) cancelled = true;
    shown = false;
  }
};

// Makes scripted windows and keeps them for the test.
struct SignInWindows {
  SignInWindowFactory factory() {
    return [this](const std::string& url) {
      made.push_back(std::make_shared<ScriptedSignInWindow>(url, starts));
      return made.back();
    };
  }
  std::size_t cancelled() const {
    std::size_t n = 0;
    for (const auto& w : made) n += w->cancelled;
    return n;
  }

  std::vector<std::shared_ptr<ScriptedSignInWindow>> made;
  bool starts = true;
};

// The value of a request's header, if it has one.
inline std::optional<std::string> header(const HttpRequest& request, const std::string& name) {
  for (const auto& [n, v] : request.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// The keys of a sign-in attempt's record that the user defaults hold.
inline std::vector<std::string> recordKeys(const testing::MemoryStore& defaults) {
  std::vector<std::string> keys;
  for (const char* key : {"auth-attempt", "auth-backend", "auth-started"}) {
    if (defaults.value(key)) keys.emplace_back(key);
  }
  return keys;
}

}  // namespace trevolin::account::fakes
