#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/url.h"

// The web host's decisions as plain functions: which navigations the web view may perform,
// which links may leave the app, and how app://local URLs map to files.
namespace trevolin::webhost {

inline constexpr std::string_view kIndexURL = "app://local/index.html";
inline constexpr std::string_view kExternalLinkRefused =
    "Only HTTPS and Telegram links are allowed";

// A link may leave the app when it is HTTPS, or a Telegram link to resolve, login or oauth.
bool isAllowedExternalLink(std::string_view url);

// Where a navigation goes. WebKitGTK does not tell which frame a navigation targets; the web
// view reports `unknownFrame` then, and the policy takes the reading that can never let a
// sub-frame open anything by itself.
enum class NavigationTarget { newWindow, mainFrame, subFrame, unknownFrame };

struct NavigationRequest {
  std::optional<std::string> url;
  NavigationTarget target = NavigationTarget::unknownFrame;
  bool userGesture = false;
};

struct NavigationDecision {
  bool allow = false;
  // A link to hand to the system (subject to the external link rule), if any.
  std::optional<std::string> openOutside;
};

NavigationDecision decideNavigation(const NavigationRequest& request);

// Messages of a failed asset request.
inline constexpr std::string_view kAssetsUnavailable = "App assets unavailable";
inline constexpr std::string_view kAssetNotFound = "Asset not found";

struct AssetFile {
  std::string path;         // resolved, inside the web folder
  std::string contentType;  // with the charset suffix where it belongs
};

// Maps an extension to a media type when the table has none; nothing when it cannot tell.
using MediaTypeRegistry = std::function<std::optional<std::string>(std::string_view extension)>;

std::string mediaTypeFor(std::string_view extension, const MediaTypeRegistry& registry);

// Maps a request URL to a file under `webRoot`, or gives the failure message. `webRoot` is
// empty when the web folder does not exist.
std::variant<AssetFile, std::string_view> resolveAsset(std::string_view webRoot,
                                                       std::string_view requestURL,
                                                       const MediaTypeRegistry& registry);

// What an asset request's Range header asks of a file of `size` bytes.
struct ByteRangeDecision {
  enum class Kind {
    whole,          // no usable range: the whole file, 200
    part,           // bytes first..last (inclusive), 206
    unsatisfiable,  // a range that starts at or beyond the end, 416
  };
  Kind kind = Kind::whole;
  uint64_t first = 0;
  uint64_t last = 0;
};

// One range of the "bytes" unit ("first-last", "first-", "-suffix"), as HTTP reads it. Other
// units, several ranges (which would need a multipart answer) and malformed headers are
// ignored: the whole file is served, as HTTP allows.
ByteRangeDecision decideByteRange(std::optional<std::string_view> header, uint64_t size);

// The plugin id of a plugin link on `siteOrigin` or under trevolin://plugins/, or nothing.
std::optional<std::string> parsePluginLink(std::string_view url, std::string_view siteOrigin);

}  // namespace trevolin::webhost
