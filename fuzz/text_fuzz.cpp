// The text helpers on any UTF-8 text, and the shared file name: prefixes are whole
// user-perceived characters, trimming takes a slice, and a shared name is a single, valid,
// non-empty component of at most 255 bytes.
#include "common/text.h"
#include "fuzz.h"
#include "media/files.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string utf8 = text::toValidUtf8(asText(data + 1, size - 1));
  FUZZ_CHECK(text::isValidUtf8(utf8));
  std::size_t count = text::graphemeCount(utf8);
  std::size_t limit = data[0];

  auto prefix = text::graphemePrefix(utf8, limit);
  FUZZ_CHECK(utf8.compare(0, prefix.size(), prefix) == 0);
  FUZZ_CHECK(text::graphemeCount(prefix) == std::min(count, limit));
  FUZZ_CHECK(text::graphemesAtMost(utf8, limit) == (count <= limit));

  auto within = text::graphemePrefixWithinBytes(utf8, limit);
  FUZZ_CHECK(within.size() <= limit);
  FUZZ_CHECK(text::graphemeCount(within) + text::graphemeCount(utf8.substr(within.size())) ==
             count);

  auto trimmed = text::trimmed(utf8);
  FUZZ_CHECK(trimmed.empty() || utf8.find(trimmed) != std::string::npos);
  FUZZ_CHECK(text::utf16Length(utf8) >= count);

  std::string name = media::sharedName(utf8);
  FUZZ_CHECK(!name.empty() && name.size() <= 255 && name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(text::isValidUtf8(name));
  return 0;
}
