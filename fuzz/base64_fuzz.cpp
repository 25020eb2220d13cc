// Base64: any bytes encode and decode back; decoding arbitrary text either fails or gives bytes
// whose encoding decodes to the same bytes.
#include "common/base64.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = asText(data, size);
  auto decoded = trevolin::base64::decode(trevolin::base64::encode(bytes));
  FUZZ_CHECK(decoded && std::string_view(reinterpret_cast<const char*>(decoded->data()),
                                         decoded->size()) == bytes);
  if (auto any = trevolin::base64::decode(bytes)) {
    std::string_view view(reinterpret_cast<const char*>(any->data()), any->size());
    auto again = trevolin::base64::decode(trevolin::base64::encode(view));
    FUZZ_CHECK(again && *again == *any);
  }
  std::string url = trevolin::base64::encodeUrl(bytes);
  FUZZ_CHECK(url.find_first_of("+/=") == std::string::npos);
  return 0;
}
