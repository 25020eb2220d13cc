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

// Which characters the path, query and fragment may hold.
enum class UrlGrammar {
  // RFC 3986: unreserved characters, sub-delimiters and well-formed percent escapes.
  strict,
  // What WebKit writes in an address it serialises (the WHATWG URL standard): besides the
  // strict set, "|", "[", "]", "{", "}", "^", "`", "\" and a "%" that starts no escape.
  webKit,
};

// Parses an absolute URL: a scheme first, the host always by the strict grammar.
std::optional<Url> parseUrl(std::string_view text, UrlGrammar grammar = UrlGrammar::strict);

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace trevolin
