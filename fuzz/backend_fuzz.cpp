// Backend response decoding: any status, media type and body gives a reply or an error, and a
// reply is representable as the page's JSON.
#include "account/backend.h"
#include "common/json.h"
#include "fuzz.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char* const kTypes[] = {
      "application/json", "text/plain", "application/problem+json",
      "image/png",        "text/html",  "application/octet-stream"};
  account::HttpResponse response;
  response.status = 100 + data[0] * 2;
  if (data[1] % 7 < 6) response.mime = kTypes[data[1] % 7];
  response.body = std::string(asText(data + 2, size - 2));
  if (auto decoded = account::decodeBackendResponse(response)) {
    FUZZ_CHECK(json::compactSize(decoded->data, SIZE_MAX) > 0);
  }
  return 0;
}
