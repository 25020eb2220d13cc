#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace trevolin {

// A creator's public profile as the page sends it and the profile sheet returns it.
struct NativeCreatorProfile {
  std::string displayName;
  std::string bio;
  std::string telegramChannel;

  bool isValid() const;
  // The profile with white space and line breaks removed at both ends of each field.
  NativeCreatorProfile trimmed() const;
  Json toJson() const;
  bool operator==(const NativeCreatorProfile&) const = default;
};

std::optional<NativeCreatorProfile> decodeCreatorProfile(const Json& value);

// "@name", "name" or "https://<telegram link host>/name[/]", letters compared without case.
bool isTelegramChannelReference(std::string_view text);

}  // namespace trevolin
