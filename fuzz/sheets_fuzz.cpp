// The sheet records and the date reader: whatever the page sends, decoding ends with a record
// or nothing; an accepted statistics record's tracking date always formats.
#include "common/json.h"
#include "fuzz.h"
#include "sheets/new_project.h"
#include "state/creator_profile.h"
#include "state/creator_stats.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  if (auto date = parseInternetDateTime(text)) FUZZ_CHECK(*date == *date);  // not NaN
  parseStrictInteger(text);
  parseDuration(text);  // strtod's grammar: "nan" and "inf" read; the settings refuse them

  auto value = json::parseUntrusted(text);
  if (!value) return 0;
  decodeCreatorProfile(*value);
  if (auto stats = decodeCreatorStats(*value)) {
    for (const char* language : {"ru", "en", "uk"}) {
      FUZZ_CHECK(formatTrackingSince(stats->trackingSince, language).has_value());
    }
  }
  return 0;
}
