#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trevolin {

// The components of an absolute URL (RFC 3986), as written: nothing is decoded or normalised.
struct Url {
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;  // present when the URL has an authority ("//")
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses an absolute URL strictly: only the characters RFC 3986 allows, a scheme first.
std::optional<Url> parseUrl(std::string_view text);

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace trevolin
