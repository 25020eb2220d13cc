/*
 * Splits a URL into components by narrowing one text view, and separately undoes percent escapes.
 * parseUrl takes the scheme from the front, cuts the fragment and then the query off the end,
 * reads the authority if there is one, and keeps what remains as the path. The first check that
 * fails discards the whole result. It does not call percentDecode, so the components still hold
 * their escapes.
 */
#include "common/url.h"

#include <cstring>

namespace trevolin {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that isHex accepts; callers check that first.
int hexValue(char c) {
  return isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Characters allowed in a component besides percent escapes (unreserved and sub-delims), plus
// `extra`, plus what WebKit leaves unescaped under its grammar.
bool allowed(std::string_view s, const char* extra, UrlGrammar grammar = UrlGrammar::strict) {
  bool webKit = grammar == UrlGrammar::webKit;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // strchr also matches the NUL that ends its list, so a NUL byte would pass the tests below if
    // it were not refused here.
    if (c == '\0') return false;
    if (c == '%') {
      if (i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
        i += 2;
        continue;
      }
      // Only the "%" itself is passed over; the characters after it are still checked one by one.
      if (webKit) continue;
      return false;
    }
    if (isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=", c) || std::strchr(extra, c)) {
      continue;
    }
    if (webKit && std::strchr("|[]{}^`\\", c)) continue;
    return false;
  }
  return true;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text, UrlGrammar grammar) {
  Url url;
  auto colon = text.find(':');
  // Text without a colon stops at the first test, so text[0] is read only when there is a
  // character.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because it may hold "?": in "a:b#c?d" the fragment is "c?d" and there
  // is no query. Cutting both before the authority also keeps a "/" in "//h?x=/y" from ending the
  // host.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!allowed(fragment, ":@/?", grammar)) return std::nullopt;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!allowed(query, ":@/?", grammar)) return std::nullopt;
    url.query = std::string(query);
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Splitting at the last "@" leaves an earlier one in the user info, where the check refuses
    // it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!allowed(userinfo, ":")) return std::nullopt;
      auto split = userinfo.find(':');
      url.user = std::string(userinfo.substr(0, split));
      if (split != std::string_view::npos) url.password = std::string(userinfo.substr(split + 1));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    bool literal = !host.empty() && host.front() == '[';
    if (literal) {
      auto close = host.find(']');
      if (close == std::string_view::npos || !allowed(host.substr(1, close - 1), ":")) {
        return std::nullopt;
      }
      std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        url.port = std::string(after.substr(1));
      }
      // The brackets stay in the host: "[::1]:80" gives host "[::1]" and port "80".
      host = host.substr(0, close + 1);
    } else if (auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
      // "a:b:80" splits into "a:b" and "80", and the host check below then refuses the colon. "h:"
      // gives a port that is present but empty.
      url.port = std::string(host.substr(portColon + 1));
      host = host.substr(0, portColon);
    }
    if (url.port) {
      for (char c : *url.port) {
        if (!isDigit(c)) return std::nullopt;
      }
    }
    if (!literal && !allowed(host, "")) return std::nullopt;
    url.host = std::string(host);
  }
  if (!allowed(rest, ":@/", grammar)) return std::nullopt;
  url.path = std::string(rest);
  return url;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    // For "%4A" this is 4 * 16 + 10 = 74, the letter "J".
    char c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace trevolin
