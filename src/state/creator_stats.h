#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace trevolin {

// What a publication of the statistics may be.
inline constexpr std::string_view kPublicationKinds[] = {"work", "plugin", "addon", "kit"};

// How the creator's publications are doing, as the page sends it.
struct NativeCreatorStats {
  struct Summary {
    int64_t publications = 0;
    int64_t views = 0;
    int64_t installs = 0;
    int64_t saves = 0;
    bool operator==(const Summary&) const = default;
  };
  struct Item {
    std::string id;
    std::string title;
    std::string kind;
    int64_t views = 0;
    int64_t installs = 0;
    int64_t saves = 0;
    // "kind:id", unique within a record.
    std::string identity() const { return kind + ":" + id; }
    bool operator==(const Item&) const = default;
  };

  Summary summary;
  std::vector<Item> items;
  std::string trackingSince;

  bool isValid() const;
  bool operator==(const NativeCreatorStats&) const = default;
};

std::optional<NativeCreatorStats> decodeCreatorStats(const Json& value);

// Seconds since 1970 of an internet date-time (RFC 3339, "T" and a "Z" or "+hh:mm" zone),
// with or without fractional seconds.
std::optional<double> parseInternetDateTime(std::string_view text);

// Locale-aware texts of the statistics sheet, in the interface language ("ru", "en", "uk").
std::string formatCount(int64_t n, std::string_view language);
// Day, abbreviated month and year in the language's order, in the device's time zone.
std::optional<std::string> formatTrackingSince(std::string_view trackingSince,
                                               std::string_view language);

}  // namespace trevolin
