// The bridge's JSON reader against nlohmann's: where both read a document they agree, the
// reader never accepts what nlohmann refuses (but for lone surrogate escapes, which it turns
// into U+FFFD), and what it reads writes back as compact text that reads back the same. The
// glance at an object's members finds, in every object the reader reads, each member with the
// value the reader gave it.
#include "common/json.h"
#include "fuzz.h"

using trevolin::Json;

namespace {
// "\uD800" to "\uDFFF": the page's strings may hold lone surrogates, which the reader turns
// into U+FFFD where nlohmann refuses the text.
bool hasSurrogateEscape(std::string_view text) {
  for (auto at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::size_t depth(const Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  auto ours = trevolin::json::parseUntrusted(text);
  Json theirs = Json::parse(text, nullptr, false);
  // nlohmann also reads up to a NUL byte and stops; the reader refuses the text.
  bool surrogateEscape = hasSurrogateEscape(text) || text.find('\0') != std::string_view::npos;
  if (ours) {
    FUZZ_CHECK(depth(*ours) <= trevolin::json::kMaxDepth + 1);
    if (!surrogateEscape) {
      FUZZ_CHECK(!theirs.is_discarded());
      FUZZ_CHECK(*ours == theirs);
    }
    auto written = trevolin::json::toCompact(*ours);
    FUZZ_CHECK(written.has_value());
    auto again = trevolin::json::parseUntrusted(*written);
    FUZZ_CHECK(again && *again == *ours);
    FUZZ_CHECK(trevolin::json::compactSize(*ours, SIZE_MAX) == written->size());
    if (ours->is_object()) {
      Json members = Json::object();
      bool escapedKey = false;
      FUZZ_CHECK(trevolin::json::forEachTopLevelMember(
          text, [&](std::string_view key, std::string_view value) {
            escapedKey = escapedKey || key.find('\\') != std::string_view::npos;
            auto read = trevolin::json::parseUntrusted(value);
            FUZZ_CHECK(read.has_value());
            members[std::string(key)] = *read;  // a repeated key: the last one counts
          }));
      if (!escapedKey) FUZZ_CHECK(members == *ours);
    }
  } else if (!theirs.is_discarded() && !surrogateEscape) {
    // nlohmann read it: only nesting beyond the limit is a reason to refuse.
    FUZZ_CHECK(depth(theirs) > trevolin::json::kMaxDepth);
  }
  return 0;
}
