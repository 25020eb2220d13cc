#include "account/backend.h"

#include <algorithm>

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

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1 to 65535 in decimal digits.
bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Four decimal numbers of 0 to 255 without leading zeros (which some readers take for octal).
bool isIPv4(std::string_view text) {
  int parts = 0;
  while (true) {
    std::string_view part = text.substr(0, text.find('.'));
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    unsigned value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255 || ++parts > 4) return false;
    if (part.size() == text.size()) break;
    text.remove_prefix(part.size() + 1);
  }
  return parts == 4;
}

// Groups of 1 to 4 hexadecimal digits between colons; `tail` lets the last one be an IPv4
// address, which counts as two.
bool countGroups(std::string_view text, bool tail, int& groups) {
  groups = 0;
  if (text.empty()) return true;
  while (true) {
    auto colon = text.find(':');
    std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && tail && group.find('.') != std::string_view::npos) {
      groups += 2;
      return isIPv4(group);
    }
    if (group.empty() || group.size() > 4) return false;
    for (char c : group) {
      if (!isHexDigit(c)) return false;
    }
    ++groups;
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

// An IPv6 address as RFC 4291 writes it (no zone: a zone names a local interface).
bool isIPv6(std::string_view text) {
  auto gap = text.find("::");
  int before = 0;
  int after = 0;
  if (gap == std::string_view::npos) return countGroups(text, true, before) && before == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  return countGroups(text.substr(0, gap), false, before) &&
         countGroups(text.substr(gap + 2), true, after) && before + after <= 7;
}

// A host as a name or an address, nothing else: DNS labels of letters, digits and inner
// hyphens; an IPv4 address (a name whose last label is a number is read as one); an IPv6
// address in brackets. No escapes, so what the check sees is what the connection uses.
bool isHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return isIPv6(host.substr(1, host.size() - 2));
  }
  if (host.empty() || host.size() > 253) return false;
  std::string_view last = host.substr(host.rfind('.') + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), isDigit)) return isIPv4(host);
  std::string_view rest = host;
  while (true) {
    std::string_view label = rest.substr(0, rest.find('.'));
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !isDigit(c) && c != '-') return false;
    }
    if (label.size() == rest.size()) return true;
    rest.remove_prefix(label.size() + 1);
  }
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

std::optional<std::string> acceptedOrigin(std::string_view baseUrl) {
  std::string_view value = text::trimmed(baseUrl);
  while (!value.empty() && value.front() == '/') value.remove_prefix(1);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::string();
  auto url = parseUrl(value);
  if (!url || url->scheme != "https" || !url->host || !isHost(*url->host) || url->user ||
      url->password || url->query || url->fragment || !url->path.empty() ||
      (url->port && !isPort(*url->port))) {
    return std::nullopt;
  }
  return std::string(value);
}

bool isAllowedApiPath(std::string_view path) {
  if (!path.starts_with("/api/") || path.find('\\') != std::string_view::npos) return false;
  // Two dots in a row, each written as itself or escaped ("%2e", "%2E"): a server that decodes
  // the escapes before it resolves the path would take either for a step up.
  bool afterDot = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::string_view escape = path[i] == '%' ? path.substr(i + 1, 2) : std::string_view();
    bool escapedDot = escape == "2e" || escape == "2E";
    bool dot = path[i] == '.' || escapedDot;
    if (dot && afterDot) return false;
    afterDot = dot;
    if (escapedDot) i += 2;
  }
  return true;
}

Result<BackendResponse> sendBackendRequest(const Accounts& accounts, const std::string& path,
                                           const std::string& method, const std::string& body,
                                           bool authenticated) {
  const std::string& origin = accounts.state.backend;
  if (origin.empty()) return NativeError{messages::kNotConfigured};
  if (!isAllowedApiPath(path) || !isAllowedMethod(method) || !parseUrl(origin + path)) {
    return NativeError{messages::kInvalidRequest};
  }
  HttpRequest request;
  request.url = origin + path;
  request.method = method;
  request.headers.emplace_back("Accept", "application/json");
  const auto& tokens = accounts.services.tokens;
  if (authenticated && !isPublicPath(path) && tokens) {
    // The token goes only to the origin it was issued for, and never into a log or the page.
    if (auto token = tokens->read(origin)) {
      request.headers.emplace_back("Authorization", "Bearer " + *token);
    }
  }
  if (!body.empty() && method != "GET") {
    request.body = body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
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
        const bool another = *origin != accounts->state.backend;
        if (another) {
          // An attempt belongs to the origin it started on; so do the open connections.
          cancelPendingSignIn(c, *accounts);
          if (accounts->services.http) accounts->services.http->closeConnections();
        }
        accounts->state.backend = *origin;
        if ((another || !accounts->state.warmed) && accounts->services.http) {
          accounts->services.http->warm(*origin);  // the page's first call will not wait for it
          accounts->state.warmed = true;
        }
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
         bool success = status >= 200 && status <= 299;
         bool endsSession =
             (head(path) == "/api/logout") || (path == "/api/account" && method == "DELETE");
         if (success && endsSession) {
           // Signed out: the token goes, and so do the connections it was sent on.
           if (const auto& tokens = accounts->services.tokens) {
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
