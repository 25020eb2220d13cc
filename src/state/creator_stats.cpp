/*
 * Decodes and validates a creator's statistics and formats their counts and start date for a
 * language. decodeCreatorStats checks keys, item count and total size before it copies anything,
 * then has isValid check the ranges, lengths and date. The same date parser serves validation and
 * formatTrackingSince, so a date accepted with the record can be read again for display. The
 * formatters use ICU and handle its errors by falling back or returning nothing.
 */
#include "state/creator_stats.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "common/text.h"

namespace trevolin {
namespace {

// Up to this value every integer is exact in a double, the number type of JavaScript.
constexpr int64_t kMaxCounter = 9007199254740991;  // 2^53 - 1
constexpr std::size_t kMaxItems = 50;
constexpr std::size_t kMaxIdUnits = 128;
constexpr std::size_t kMaxTitleUnits = 160;
constexpr std::size_t kMaxTrackingSinceUnits = 40;
constexpr std::size_t kMaxRecordBytes = 32768;

bool inRange(int64_t v) {
  return v >= 0 && v <= kMaxCounter;
}

bool isKind(std::string_view kind) {
  return std::ranges::find(kPublicationKinds, kind) != std::end(kPublicationKinds);
}

// A JSON integer that fits a signed 64-bit integer.
bool readCounter(const Json& v, int64_t& out) {
  if (!v.is_number_integer()) return false;
  // Without this test a larger unsigned value would wrap to a negative one. Negative input is read
  // as it is and refused later by inRange.
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t{INT64_MAX}) return false;
  out = v.get<int64_t>();
  return true;
}

bool readString(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Fixed-width decimal field of an ASCII date text.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
  // The bounds are checked here, so callers may pass a position beyond the end of the text.
  if (at + count > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Counts days from 1970-01-01 in the Gregorian calendar. The year is taken to start in March,
// which puts the leap day at its end.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  // January of year 0000 gives y = -1 here; subtracting 399 makes the division round down to era
  // -1 instead of 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Gives the day's index within the March-based year: 1 March is 0, 1 April is 155 / 5 = 31 and 1
  // January is 1532 / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4 and yoe 369, so doe is 134685 + 92 - 3 + 306 = 135080. Then
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month must be 1 to 12, or the index leaves the table; parseDateTime tests that first.
  return m == 2 && leap ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Returns seconds since 1970 in UTC. The fraction is either required or refused, depending on
// withFraction, and a zone is required in both cases.
std::optional<double> parseDateTime(std::string_view s, bool withFraction) {
  int year, month, day, hour, minute, second;
  // The length test has to stand before the first direct index, s[4]; digits checks its own
  // bounds.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // A leap second written as :60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::size_t i = 19;
  double fraction = 0;
  if (withFraction) {
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    std::size_t start = ++i;
    double scale = 0.1;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // For ".25" this adds 2 × 0.1 and then 5 × 0.01.
      fraction += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    // A point with no digit after it is refused.
    if (i == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted below to reach UTC: 12:00:00+02:00 gives 120 minutes and ends as
    // 10:00:00.
    offsetMinutes = (s[i] == '+' ? 1 : -1) * (oh * 60 + om);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole date invalid.
  if (i != s.size()) return std::nullopt;
  int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                    offsetMinutes * 60;
  return static_cast<double>(seconds) + fraction;
}

icu::Locale localeFor(std::string_view language) {
  // ICU needs a null-terminated string, which a string_view does not guarantee, hence the copy.
  return icu::Locale(std::string(language).c_str());
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

bool NativeCreatorStats::isValid() const {
  if (!inRange(summary.publications) || !inRange(summary.views) || !inRange(summary.installs) ||
      !inRange(summary.saves)) {
    return false;
  }
  if (items.size() > kMaxItems) return false;
  for (const NativeCreatorStats::Item& item : items) {
    if (item.id.empty() || text::utf16Length(item.id) > kMaxIdUnits || item.title.empty() ||
        text::utf16Length(item.title) > kMaxTitleUnits || !isKind(item.kind) ||
        !inRange(item.views) || !inRange(item.installs) || !inRange(item.saves)) {
      return false;
    }
  }
  std::unordered_set<std::string> identities;
  for (const NativeCreatorStats::Item& item : items) {
    if (!identities.insert(item.identity()).second) return false;
  }
  if (text::utf16Length(trackingSince) > kMaxTrackingSinceUnits) return false;
  return parseInternetDateTime(trackingSince).has_value();
}

std::optional<NativeCreatorStats> decodeCreatorStats(const Json& value) {
  if (!json::hasExactKeys(value, {"summary", "items", "trackingSince"})) return std::nullopt;
  const Json& summary = value["summary"];
  const Json& items = value["items"];
  if (!json::hasExactKeys(summary, {"publications", "views", "installs", "saves"})) {
    return std::nullopt;
  }
  if (!items.is_array() || items.size() > kMaxItems) return std::nullopt;
  for (const Json& item : items) {
    if (!json::hasExactKeys(item, {"id", "title", "kind", "views", "installs", "saves"})) {
      return std::nullopt;
    }
  }
  // Bounds the whole record, since the item count alone does not limit the length of its strings.
  if (json::compactSize(value, kMaxRecordBytes) > kMaxRecordBytes) return std::nullopt;

  NativeCreatorStats stats;
  if (!readCounter(summary["publications"], stats.summary.publications) ||
      !readCounter(summary["views"], stats.summary.views) ||
      !readCounter(summary["installs"], stats.summary.installs) ||
      !readCounter(summary["saves"], stats.summary.saves) ||
      !readString(value["trackingSince"], stats.trackingSince)) {
    return std::nullopt;
  }
  stats.items.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& in = items[i];
    NativeCreatorStats::Item& out = stats.items[i];
    if (!readString(in["id"], out.id) || !readString(in["title"], out.title) ||
        !readString(in["kind"], out.kind) || !readCounter(in["views"], out.views) ||
        !readCounter(in["installs"], out.installs) || !readCounter(in["saves"], out.saves)) {
      return std::nullopt;
    }
  }
  if (!stats.isValid()) return std::nullopt;
  return stats;
}

std::optional<double> parseInternetDateTime(std::string_view text) {
  // Each pass accepts only one form: "2024-05-01T10:00:00Z" matches the first, and
  // "2024-05-01T10:00:00.5Z" needs the second.
  if (auto t = parseDateTime(text, false)) return t;
  return parseDateTime(text, true);
}

std::string formatCount(int64_t n, std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted =
      icu::number::NumberFormatter::withLocale(localeFor(language)).formatInt(n, status);
  // If ICU fails, the count still appears, as plain digits without grouping.
  if (U_FAILURE(status)) return std::to_string(n);
  icu::UnicodeString s = formatted.toString(status);
  return U_SUCCESS(status) ? toUtf8(s) : std::to_string(n);
}

std::optional<std::string> formatTrackingSince(std::string_view trackingSince,
                                               std::string_view language) {
  auto seconds = parseInternetDateTime(trackingSince);
  if (!seconds) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = localeFor(language);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return std::nullopt;
  // The skeleton only names the fields: year, short month and day. The locale decides their order
  // and punctuation.
  icu::UnicodeString pattern = generator->getBestPattern(u"yMMMd", status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::SimpleDateFormat format(pattern, locale, status);  // device time zone by default
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  // ICU takes milliseconds, hence the factor. Since the device's zone applies, the day shown can
  // differ from the one written in the text.
  format.format(*seconds * 1000.0, out);
  return toUtf8(out);
}

}  // namespace trevolin
