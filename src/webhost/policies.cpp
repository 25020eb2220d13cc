/*
 * Decides what the web view may load, which links leave the app, which file and byte range answer
 * an app request, and which plugin a link names. A navigation refused inside may come back with a
 * link for outside; the controller passes that link through the external link check before it
 * opens anything. For an asset request the host first resolves the URL to a file, then sizes the
 * opened file and has the Range header judged against that size. The functions keep no state
 * between calls, so they depend on no call order of their own.
 */
#include "webhost/policies.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"

namespace trevolin::webhost {

bool isAllowedExternalLink(std::string_view text) {
  // Links come from WebKit's navigations too, written in its grammar.
  auto url = parseUrl(text, UrlGrammar::webKit);
  if (!url) return false;
  if (url->scheme == "https") return true;
  // Any https host passes, but a tg link needs one of three hosts; one without a host is refused.
  return url->scheme == "tg" && url->host &&
         (*url->host == "resolve" || *url->host == "login" || *url->host == "oauth");
}

NavigationDecision decideNavigation(const NavigationRequest& request) {
  if (!request.url) return {};
  auto url = parseUrl(*request.url, UrlGrammar::webKit);
  if (url && url->scheme == "app" && url->host == "local") return {true, std::nullopt};
  if (*request.url == "about:srcdoc") {
    // Inline frames built from markup. A top-level document can never be about:srcdoc, so a
    // frame we cannot place is a sub-frame here.
    bool subFrame = request.target == NavigationTarget::subFrame ||
                    request.target == NavigationTarget::unknownFrame;
    if (subFrame) return {true, std::nullopt};
  }
  switch (request.target) {
    case NavigationTarget::newWindow:
    case NavigationTarget::mainFrame:
      return {false, *request.url};
    // A known sub-frame gets neither the navigation nor an outside link, even with a user gesture.
    case NavigationTarget::subFrame:
      return {};
    case NavigationTarget::unknownFrame:
      // Only the user (a click, a tap) may send a link outside; a script in some frame may not.
      return request.userGesture ? NavigationDecision{false, *request.url} : NavigationDecision{};
  }
  return {};
}

// The table goes first, so the registry cannot change the types listed there. The match is
// case-sensitive: "JS" misses the table and falls to the registry.
std::string mediaTypeFor(std::string_view extension, const MediaTypeRegistry& registry) {
  struct Entry {
    std::string_view extension, type;
    bool charset;
  };
  static constexpr std::array<Entry, 9> kTable = {{
      {"js", "application/javascript", true},
      {"css", "text/css", true},
      {"html", "text/html", true},
      {"json", "application/json", true},
      {"svg", "image/svg+xml", true},
      {"md", "text/markdown", true},
      {"ttf", "font/ttf", false},
      {"woff2", "font/woff2", false},
      {"wasm", "application/wasm", false},
  }};
  for (const auto& entry : kTable) {
    if (entry.extension == extension) {
      return std::string(entry.type) + (entry.charset ? "; charset=utf-8" : "");
    }
  }
  if (registry) {
    if (auto type = registry(extension)) return *type;
  }
  return "application/octet-stream";
}

namespace {

// Removes "." and ".." segments and empty segments of an absolute path.
std::string standardised(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    std::string_view segment = path.substr(i, next - i);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    i = next + 1;
  }
  std::string out;
  for (auto segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

// realpath follows symbolic links and fails when the path does not exist, so a missing file gives
// nothing. The buffer must hold PATH_MAX bytes, as realpath is not told its size.
std::optional<std::string> resolvedPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

std::variant<AssetFile, std::string_view> resolveAsset(std::string_view webRoot,
                                                       std::string_view requestURL,
                                                       const MediaTypeRegistry& registry) {
  auto url = parseUrl(requestURL, UrlGrammar::webKit);
  if (!url || url->host != "local") return kAssetsUnavailable;
  if (webRoot.empty()) return kAssetsUnavailable;
  // The root is resolved as well, because the prefix test below compares it with a resolved
  // candidate; a web folder reached through a symbolic link would otherwise match nothing.
  auto root = resolvedPath(standardised(webRoot));
  if (!root) return kAssetsUnavailable;
  auto decoded = percentDecode(url->path);
  if (!decoded) return kAssetNotFound;
  // Drops the leading slash; only the bare "/" stands for index.html.
  std::string relative = *decoded == "/" ? "index.html" : decoded->substr(decoded->empty() ? 0 : 1);
  auto candidate = resolvedPath(standardised(std::string(webRoot) + "/" + relative));
  // Inside the folder means below it: ".." escapes, absolute detours, links that lead out
  // and the folder itself all fail here.
  if (!candidate || candidate->rfind(*root + "/", 0) != 0) return kAssetNotFound;
  auto slash = candidate->rfind('/');
  auto dot = candidate->rfind('.');
  std::string_view extension;
  // A dot before the last slash belongs to a folder: "/web/v1.2/readme" has no extension.
  if (dot != std::string::npos && dot > slash) {
    extension = std::string_view(*candidate).substr(dot + 1);
  }
  return AssetFile{*candidate, mediaTypeFor(extension, registry)};
}

namespace {

// Decimal digits as a number, saturating at UINT64_MAX; nothing when empty or not digits.
std::optional<uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // The test comes before the multiplication, so nothing wraps round. Once at UINT64_MAX the
    // value stays there, whatever digits follow.
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

std::string_view withoutSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// An empty result means the whole file. A part always has first <= last < size, which the caller
// relies on when it computes last - first + 1.
ByteRangeDecision decideByteRange(std::optional<std::string_view> header, uint64_t size) {
  using Kind = ByteRangeDecision::Kind;
  if (!header) return {};
  std::string_view value = withoutSpace(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (value.size() < kUnit.size()) return {};
  // Compares "bytes" without regard to case; the "=" is checked separately below.
  for (std::size_t i = 0; i + 1 < kUnit.size(); ++i) {
    char c = value[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kUnit[i]) return {};
  }
  if (value[kUnit.size() - 1] != '=') return {};
  std::string_view spec = withoutSpace(value.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view from = spec.substr(0, dash);
  std::string_view to = spec.substr(dash + 1);
  if (from.empty()) {  // the last N bytes
    auto suffix = decimal(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {Kind::unsatisfiable};
    // With "bytes=-500", a file of 2000 bytes gives 1500..1999. One of 200 bytes gives 0..199,
    // since the suffix is cut to the size before the subtraction, which would otherwise wrap.
    return {Kind::part, size - std::min(*suffix, size), size - 1};
  }
  auto first = decimal(from);
  if (!first) return {};
  // Stands for an open end: "bytes=100-" on 1000 bytes becomes 100..999 through the min below.
  uint64_t last = UINT64_MAX;
  if (!to.empty()) {
    auto end = decimal(to);
    // A backwards range such as "5-2" counts as malformed and gives the whole file, not a 416.
    if (!end || *end < *first) return {};
    last = *end;
  }
  // Also catches an empty file, so size - 1 below cannot wrap.
  if (*first >= size) return {Kind::unsatisfiable};
  return {Kind::part, *first, std::min(last, size - 1)};
}

std::optional<std::string> parsePluginLink(std::string_view text, std::string_view siteOrigin) {
  constexpr std::size_t kMaxLinkCharacters = 300;
  // Measured in UTF-16 units, not bytes, and before any parsing, so an overlong link costs no more
  // work.
  if (text::utf16Length(text) > kMaxLinkCharacters) return std::nullopt;
  auto url = parseUrl(text);
  if (!url || url->user || url->password || url->port || url->query || url->fragment) {
    return std::nullopt;
  }
  auto site = parseUrl(siteOrigin);
  std::string prefix;
  if (url->scheme == "https" && site && url->host && site->host == url->host) {
    prefix = std::string(siteOrigin) + "/plugins/";
  } else if (url->scheme == "trevolin" && url->host == "plugins") {
    prefix = "trevolin://plugins/";
  } else {
    return std::nullopt;
  }
  // Compares the raw text, not the parsed parts, so the link must spell the prefix exactly. The id
  // is then cut from the same text without percent-decoding. siteOrigin must not end in a slash,
  // or the prefix would hold two.
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view id = text.substr(prefix.size());

  auto isLowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto isUuid = [&] {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
      // The dashes of the 8-4-4-4-12 form; upper-case hex digits are refused.
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? id[i] != '-' : !isLowerHex(id[i])) return false;
    }
    return true;
  };
  auto isAlnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  auto isBuiltin = [&] {
    constexpr std::string_view kBuiltin = "builtin-";
    if (id.substr(0, kBuiltin.size()) != kBuiltin) return false;
    std::string_view name = id.substr(kBuiltin.size());
    // The first character must be a letter or digit, so "builtin-..", for one, is refused. The
    // limit of 80 leaves out the "builtin-" part.
    if (name.empty() || name.size() > 80 || !isAlnum(name[0])) return false;
    for (char c : name.substr(1)) {
      if (!isAlnum(c) && c != '_' && c != '.' && c != '-') return false;
    }
    return true;
  };
  if (!isUuid() && !isBuiltin()) return std::nullopt;
  return std::string(id);
}

}  // namespace trevolin::webhost
