#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/native_controller.h"
#include "bridge/native_error.h"

// The backend origin and the API proxy: "configureBackend", "apiRequest" and the request
// routine the sign-in flows share.
namespace trevolin::account {

inline constexpr std::size_t kMaxBodyBytes = 100000000;
// The account of the pending sign-in attempt's verifier.
inline constexpr char kPendingVerifierAccount[] = "pending-verifier";

// The time limits of the account subsystem.
// A request to the backend, from connecting to the last byte.
inline constexpr std::chrono::seconds kRequestTimeout{120};
// How long a sign-in attempt may wait for its return link.
inline constexpr std::chrono::minutes kSignInAttemptLimit{10};

struct HttpRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::seconds timeout = kRequestTimeout;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::string> mime;  // the media type without parameters, if any
  std::string body;
};

// One HTTPS request: no cookies, no cache, no redirects followed, bodies over
// kMaxBodyBytes refused while receiving. Network-level failures are NativeError::network.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
  // Closes the connections kept open for later requests (another backend, or signed out).
  virtual void closeConnections() {}
  // Opens a connection to `origin` for the next request, off the calling thread (the backend
  // was configured, or the page loaded with one kept).
  virtual void warm(const std::string& origin) { (void)origin; }
  // Ends the request in flight at once and fails every later one (the app is quitting). Any
  // thread.
  virtual void shutdown() {}
};

// Sign-in secrets by account: the session token of each backend origin, and the verifier of
// the pending sign-in attempt.
class SessionTokens {
 public:
  virtual ~SessionTokens() = default;
  virtual std::optional<std::string> read(const std::string& account) = 0;
  // Replaces the item; no value only removes it. Fails with "Could not save sign-in securely".
  virtual Result<> write(const std::string& account, const std::optional<std::string>& value) = 0;
  virtual bool remove(const std::string& account) = 0;
  // Ends the call in flight and fails later ones at once: the app quits (any thread).
  virtual void shutdown() {}
  // Told, on the calling thread, when a call starts asking the user (the keyring's unlock
  // prompt, or a new keyring's password) and when that prompt has gone: the call waits for a
  // person meanwhile. Set before the first call.
  virtual void watchPrompts(std::function<void(bool asking)> watch) { (void)watch; }
};

struct BackendResponse {
  long status = 0;
  Json data;
};

// The reply data of a response: JSON (fragments too) or text for JSON and text types, else
// {"base64", "mime"}.
Result<BackendResponse> decodeBackendResponse(const HttpResponse& response);

// The origin "baseUrl" stands for: "" (unconfigured), a valid origin, or nothing when refused.
std::optional<std::string> acceptedOrigin(std::string_view baseUrl);

// Whether the page may call `path` on the backend: under "/api/", with no backslash and no two
// dots in a row, escaped or not.
bool isAllowedApiPath(std::string_view path);

struct Services {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<SessionTokens> tokens;  // none: no token is ever stored
};

class Accounts;

// One request to the configured backend (worker queue).
Result<BackendResponse> sendBackendRequest(const Accounts& accounts, const std::string& path,
                                           const std::string& method, const std::string& body,
                                           bool authenticated);

// Raises "kadrix-auth-changed": {"ok": true}, or {"ok": false, "error": error}.
void announceAuthChange(NativeController& controller, const std::optional<std::string>& error);

}  // namespace trevolin::account
