// The API proxy's checks of what the page sends: an accepted origin is HTTPS on a plain host
// (a name or an address, no escapes) and a port a connection can use, and an accepted path
// stays under /api/ however a server decodes its escapes.
#include <algorithm>

#include "account/backend.h"
#include "common/url.h"
#include "fuzz.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  if (auto origin = account::acceptedOrigin(text); origin && !origin->empty()) {
    auto url = parseUrl(*origin);
    FUZZ_CHECK(url && url->scheme == "https" && url->host && !url->host->empty());
    FUZZ_CHECK(url->host->find('%') == std::string::npos);
    FUZZ_CHECK(!url->user && !url->password && !url->query && !url->fragment);
    FUZZ_CHECK(url->path.empty());
    if (url->port) {
      const std::string& port = *url->port;
      FUZZ_CHECK(!port.empty() && port.size() <= 5);
      FUZZ_CHECK(
          std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }));
      FUZZ_CHECK(std::stoi(port) >= 1 && std::stoi(port) <= 65535);
    }
    FUZZ_CHECK(parseUrl(*origin + "/api/x"));
  }
  if (account::isAllowedApiPath(text)) {
    FUZZ_CHECK(text.starts_with("/api/") && text.find('\\') == std::string_view::npos);
    if (auto decoded = percentDecode(text)) FUZZ_CHECK(decoded->find("..") == std::string::npos);
  }
  return 0;
}
