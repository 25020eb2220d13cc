#include "account/backend.h"

#include "common/base64.h"
#include "common/text.h"
#include "common/url.h"

namespace trevolin::account {
namespace {

bool isAllowedMethod(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" ||
         method == "DELETE";
}

std::string_view head(std::string_view path) {
  return path.substr(0, path.find('?'));
}

bool isPublicPath(std::string_view path) {
  return head(path) == "/api/config" || head(path) == "/api/health";
}

const std::string& stringOrEmpty(const Json& body, const char* key) {
  static const std::string kEmpty;
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get_ref<const std::string&>() : kEmpty;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<BackendResponse> decodeBackendResponse(const HttpResponse& response) {
  if (response.body.size() > kMaxBodyBytes) return NativeError{kBodyTooLarge};
  std::string mime = lower(response.mime.value_or("application/json"));
  if (mime.find("json") != std::string::npos || mime.rfind("text/", 0) == 0) {
    if (auto parsed = json::parseUntrusted(response.body)) {
      return BackendResponse{response.status, std::move(*parsed)};
    }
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
  if (!url || url->scheme != "https" || !url->host || url->host->empty() || url->user ||
      url->password || url->query || url->fragment || !url->path.empty()) {
    return std::nullopt;
  }
  return std::string(value);
}

Result<BackendResponse> sendBackendRequest(NativeController& controller, const Services& services,
                                           const std::string& path, const std::string& method,
                                           const std::string& body, bool authenticated) {
  const std::string& origin = controller.backend;
  if (origin.empty()) return NativeError{kNotConfigured};
  if (path.rfind("/api/", 0) != 0 || path.find('\\') != std::string::npos ||
      path.find("..") != std::string::npos || !isAllowedMethod(method) ||
      !parseUrl(origin + path)) {
    return NativeError{kInvalidRequest};
  }
  HttpRequest request;
  request.url = origin + path;
  request.method = method;
  request.headers.emplace_back("Accept", "application/json");
  if (authenticated && !isPublicPath(path) && services.tokens) {
    // The token goes only to the origin it was issued for, and never into a log or the page.
    if (auto token = services.tokens->read(origin)) {
      request.headers.emplace_back("Authorization", "Bearer " + *token);
    }
  }
  if (!body.empty() && method != "GET") {
    request.body = body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  auto response = services.http->send(request);
  if (!response.ok()) return response.error();
  return decodeBackendResponse(response.value());
}

void announceAuthChange(NativeController& controller, const std::optional<std::string>& error) {
  controller.emit("kadrix-auth-changed",
                  error ? Json{{"ok", false}, {"error", *error}} : Json{{"ok", true}});
}

void install(NativeController& controller, std::shared_ptr<Services> services) {
  controller.registerOperation("configureBackend",
                               [services](NativeController& c, const Json& body,
                                          const std::string&) -> Result<std::optional<Json>> {
                                 auto origin = acceptedOrigin(stringOrEmpty(body, "baseUrl"));
                                 if (!origin) return NativeError{kInvalidOrigin};
                                 // An attempt belongs to the origin it started on.
                                 if (*origin != c.backend && services->cancelSignIn)
                                   services->cancelSignIn(c);
                                 c.backend = *origin;
                                 c.defaults().setValue("backend", *origin);
                                 return std::optional<Json>(Json::object());
                               });
  controller.registerOperation(
      "apiRequest",
      [services](NativeController& c, const Json& body,
                 const std::string&) -> Result<std::optional<Json>> {
        const std::string& path = stringOrEmpty(body, "path");
        std::string method = stringOrEmpty(body, "method");
        if (method.empty()) method = "GET";
        auto response =
            sendBackendRequest(c, *services, path, method, stringOrEmpty(body, "bodyJson"), true);
        if (!response.ok()) return response.error();
        long status = response.value().status;
        bool success = status >= 200 && status <= 299;
        bool endsSession =
            (head(path) == "/api/logout") || (path == "/api/account" && method == "DELETE");
        if (success && endsSession && services->tokens) services->tokens->remove(c.backend);
        return std::optional<Json>(
            Json{{"status", status}, {"data", std::move(response.value().data)}});
      });
}

}  // namespace trevolin::account
