// URL parsing: the components of a parsed URL put back together are the text itself, and no
// escape decodes to a NUL byte.
#include "common/url.h"
#include "fuzz.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  if (auto url = parseUrl(text)) {
    FUZZ_CHECK(!url->scheme.empty());
    std::string joined = url->scheme + ":";
    if (url->host) {
      joined += "//";
      if (url->user) {
        joined += *url->user;
        if (url->password) joined += ":" + *url->password;
        joined += "@";
      }
      joined += *url->host;
      if (url->port) joined += ":" + *url->port;
    } else {
      FUZZ_CHECK(!url->user && !url->password && !url->port);
    }
    joined += url->path;
    if (url->query) joined += "?" + *url->query;
    if (url->fragment) joined += "#" + *url->fragment;
    FUZZ_CHECK(joined == text);
  }
  // A NUL only ever comes in as one; no escape makes one.
  if (auto decoded = percentDecode(text); decoded && text.find('\0') == std::string_view::npos) {
    FUZZ_CHECK(decoded->find('\0') == std::string::npos);
  }
  return 0;
}
