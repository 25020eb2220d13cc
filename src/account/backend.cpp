/*
 * Carries the page's API calls to the one configured backend and lets the page change which
 * backend that is. A call is checked, joined to the origin, given the stored session token where
 * one applies, sent, and its answer turned into JSON for the reply. The origin in the account
 * state links these steps: it starts each URL and is also the key the token is stored under. The
 * code exchange of a sign-in sends through the same routine, but without a token.
 */
#include "account/backend.h"

#include "account/accounts.h"
#include "account/messages.h"
#include "account/sign_in_start.h"
#include "common/base64.h"
#include "common/text.h"
#include "common/url.h"

namespace trevolin::account {
namespace {

bool isAllowedMethod(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE";
}

// With no '?' in the path, find gives npos and substr returns the whole path.
std::string_view head(std::string_view path) {
  return path.substr(0, path.find('?'));
}

// Requests that go out without the token. The match is exact once the query is cut:
// "/api/config?v=1" is public, "/api/config/v" is not.
bool isPublicPath(std::string_view path) {
  return head(path) == "/api/config" || head(path) == "/api/health";
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<BackendResponse> decodeBackendResponse(const HttpResponse& response) {
  // The limit holds here whatever client delivered the body; exactly 100000000 bytes still pass.
  if (response.body.size() > kMaxBodyBytes) return NativeError{messages::kBodyTooLarge};
  // A response without a media type is read as JSON. Searching for "json" anywhere also takes in
  // types such as "application/problem+json".
  std::string mime = lower(response.mime.value_or("application/json"));
  if (mime.find("json") != std::string::npos || mime.rfind("text/", 0) == 0) {
    if (auto parsed = json::parseUntrusted(response.body)) {
      return BackendResponse{response.status, std::move(*parsed)};
    }
    // Text that does not parse becomes a JSON string. Bytes that are not UTF-8 cannot be one, so
    // they give "" while the status is kept.
    return BackendResponse{response.status,
                           text::isValidUtf8(response.body) ? Json(response.body) : Json("")};
  }
  return BackendResponse{response.status,
                         Json{{"base64", base64::encode(response.body)}, {"mime", mime}}};
}

// An empty result and no result differ: "" or "/" is accepted and means no backend, while a
// refused value gives nullopt.
std::optional<std::string> acceptedOrigin(std::string_view baseUrl) {
  std::string_view value = text::trimmed(baseUrl);
  while (!value.empty() && value.front() == '/') value.remove_prefix(1);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::string();
  auto url = parseUrl(value);
  // A port may stay, but a path or query may not, because request paths are appended directly to
  // this text.
  if (!url || url->scheme != "https" || !url->host || url->host->empty() || url->user ||
      url->password || url->query || url->fragment || !url->path.empty()) {
    return std::nullopt;
  }
  return std::string(value);
}

Result<BackendResponse> sendBackendRequest(const Accounts& accounts, const std::string& path,
                                           const std::string& method, const std::string& body,
                                           bool authenticated) {
  const std::string& origin = accounts.state.backend;
  if (origin.empty()) return NativeError{messages::kNotConfigured};
  // Both checks cover the query too, so "/api/list?range=1..5" is refused. The last test parses
  // the joined URL, not the path alone.
  if (path.rfind("/api/", 0) != 0 || path.find('\\') != std::string::npos ||
      path.find("..") != std::string::npos || !isAllowedMethod(method) ||
      !parseUrl(origin + path)) {
    return NativeError{messages::kInvalidRequest};
  }
  HttpRequest request;
  request.url = origin + path;
  request.method = method;
  request.headers.emplace_back("Accept", "application/json");
  // A missing token is no error: the request then goes out without the header and the backend
  // decides.
  const auto& tokens = accounts.services.tokens;
  if (authenticated && !isPublicPath(path) && tokens) {
    // The token goes only to the origin it was issued for, and never into a log or the page.
    if (auto token = tokens->read(origin)) {
      request.headers.emplace_back("Authorization", "Bearer " + *token);
    }
  }
  // A body given with GET is dropped, not refused.
  if (!body.empty() && method != "GET") {
    request.body = body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  // Only a failed transfer is an error here. A 404 or 500 is decoded like any other answer, and
  // callers must look at the status.
  auto response = accounts.services.http->send(request);
  if (!response) return response.error();
  return decodeBackendResponse(*response);
}

void announceAuthChange(NativeController& controller, const std::optional<std::string>& error) {
  controller.emit(events::kAuthChanged,
                  error ? Json{{"ok", false}, {"error", *error}} : Json{{"ok", true}});
}

void registerBackendOperations(NativeController& controller,
                               const std::shared_ptr<Accounts>& accounts) {
  controller.registerOperation(
      "configureBackend",
      {[accounts](NativeController& c, const Json& body, const std::string&) -> Result<Reply> {
        auto origin = acceptedOrigin(json::stringOrEmpty(body, "baseUrl"));
        if (!origin) return NativeError{messages::kInvalidOrigin};
        // Setting the same origin again leaves a pending sign-in and the open connections alone.
        if (*origin != accounts->state.backend) {
          // An attempt belongs to the origin it started on; so do the open connections.
          cancelPendingSignIn(c, *accounts);
          if (accounts->services.http) accounts->services.http->closeConnections();
        }
        accounts->state.backend = *origin;
        // install reads this value back at the next start; "" is stored too, so a cleared backend
        // stays cleared.
        c.defaults().setValue(kBackendKey, *origin);
        return Reply();
      }});
  controller.registerOperation(
      "apiRequest",
      {[accounts](NativeController&, const Json& body, const std::string&) -> Result<Reply> {
         const std::string& path = json::stringOrEmpty(body, "path");
         std::string method = json::stringOrEmpty(body, "method");
         if (method.empty()) method = "GET";
         auto response = sendBackendRequest(*accounts, path, method,
                                            json::stringOrEmpty(body, "bodyJson"), true);
         if (!response) return response.error();
         long status = response->status;
         // A status outside 200 to 299 still reaches the page as a successful reply holding that
         // status, but it never ends the session.
         bool success = status >= 200 && status <= 299;
         bool endsSession =
             (head(path) == "/api/logout") || (path == "/api/account" && method == "DELETE");
         if (success && endsSession) {
           // Signed out: the token goes, and so do the connections it was sent on.
           if (const auto& tokens = accounts->services.tokens) {
             // The key must be the origin sendBackendRequest read the token by, or the old token
             // would stay in use.
             tokens->remove(accounts->state.backend);
           }
           accounts->services.http->closeConnections();
         }
         return Reply(Json{{"status", status}, {"data", std::move(response->data)}});
       },
       {},
       true});
}

}  // namespace trevolin::account
