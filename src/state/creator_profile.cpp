/*
 * Validates a creator's profile and converts it to and from JSON. decodeCreatorProfile checks the
 * keys and types before building the record, and isValid then applies the length, character and
 * channel rules.
 */
#include "state/creator_profile.h"

#include "build_config.h"
#include "common/text.h"

namespace trevolin {
namespace {

constexpr std::size_t kMaxDisplayNameUnits = 64;
constexpr std::size_t kMaxBioUnits = 240;
constexpr std::size_t kMaxChannelUnits = 64;
// With the leading letter, a name has at most 32 characters.
constexpr std::size_t kMaxUsernameTail = 31;

// Handles ASCII only and ignores the locale; other bytes, such as those of UTF-8 sequences, come
// back unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isLatinLetter(char c) {
  return lower(c) >= 'a' && lower(c) <= 'z';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// [a-z][a-z0-9_]{0,31}, case-insensitive, the whole text.
bool isUsername(std::string_view s) {
  if (s.empty() || s.size() > 1 + kMaxUsernameTail || !isLatinLetter(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!isLatinLetter(c) && !isDigit(c) && c != '_') return false;
  }
  return true;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool isTelegramChannelReference(std::string_view text) {
  std::string prefix = std::string("https://") + build::kTelegramLinkHost + "/";
  if (startsWithIgnoringCase(text, prefix)) {
    std::string_view name = text.substr(prefix.size());
    // Only one slash is removed. In "name//" the second stays and isUsername refuses it.
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    return isUsername(name);
  }
  // A lone "@" leaves an empty name, which isUsername refuses.
  if (!text.empty() && text.front() == '@') text.remove_prefix(1);
  return isUsername(text);
}

bool NativeCreatorProfile::isValid() const {
  if (text::utf16Length(displayName) > kMaxDisplayNameUnits) return false;
  if (text::utf16Length(bio) > kMaxBioUnits) return false;
  // The bio is not tested this way, so it may hold line breaks.
  if (text::containsControlOrFormat(displayName)) return false;
  if (text::utf16Length(telegramChannel) > kMaxChannelUnits) return false;
  // An empty channel is valid and means that none is given.
  return telegramChannel.empty() || isTelegramChannelReference(telegramChannel);
}

// isValid does not trim: " @name" fails it, but passes once trimmed.
NativeCreatorProfile NativeCreatorProfile::trimmed() const {
  return {std::string(text::trimmed(displayName)), std::string(text::trimmed(bio)),
          std::string(text::trimmed(telegramChannel))};
}

Json NativeCreatorProfile::toJson() const {
  return {{"displayName", displayName}, {"bio", bio}, {"telegramChannel", telegramChannel}};
}

std::optional<NativeCreatorProfile> decodeCreatorProfile(const Json& value) {
  // This must come first: the lookups below need all three keys to exist.
  if (!json::hasExactKeys(value, {"displayName", "bio", "telegramChannel"})) return std::nullopt;
  const Json& name = value["displayName"];
  const Json& bio = value["bio"];
  const Json& channel = value["telegramChannel"];
  if (!name.is_string() || !bio.is_string() || !channel.is_string()) return std::nullopt;
  NativeCreatorProfile profile{name.get<std::string>(), bio.get<std::string>(),
                               channel.get<std::string>()};
  if (!profile.isValid()) return std::nullopt;
  return profile;
}

}  // namespace trevolin
