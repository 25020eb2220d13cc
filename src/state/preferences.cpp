/*
 * JSON preferences are checked field by field and come out with the accent fixed to blue; loading
 * also writes back a record that still names another accent. The colour functions start from that
 * blue for the current appearance: withContrast moves it towards black or white, measuring each
 * step with contrastRatio, and hexOf turns the result into text.
 */
#include "state/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trevolin {

// A name outside the known themes also draws dark.
InterfaceStyle interfaceStyle(std::string_view theme) {
  if (theme == "system") return InterfaceStyle::unspecified;
  if (theme == "light") return InterfaceStyle::light;
  return InterfaceStyle::dark;  // "dark" and "midnight"
}

AccentColor accentColor(bool darkAppearance) {
  return darkAppearance ? AccentColor{64 / 255.0, 156 / 255.0, 1.0}
                        : AccentColor{0.0, 139 / 255.0, 1.0};
}

// Must stay equal to accentColor: 64, 156, 255 is 40, 9C, FF.
std::string_view accentHex(bool darkAppearance) {
  return darkAppearance ? "#409CFF" : "#008BFF";
}

namespace {

double luminance(AccentColor c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

}  // namespace

// Sorting makes the argument order irrelevant, and 0.05 keeps the divisor above zero: white on
// black gives 1.05 / 0.05 = 21.
double contrastRatio(AccentColor a, AccentColor b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

AccentColor withContrast(AccentColor colour, AccentColor against, double ratio, bool lighten) {
  double target = lighten ? 1.0 : 0.0;
  AccentColor mixed = colour;
  for (int step = 1; step <= 100 && contrastRatio(mixed, against) < ratio; ++step) {
    double t = step / 100.0;
    // Mixed from the original colour, so steps do not compound. Step 100 is plain black or white
    // and ends the search even if the ratio is still unmet.
    mixed = {colour.red + (target - colour.red) * t, colour.green + (target - colour.green) * t,
             colour.blue + (target - colour.blue) * t};
  }
  return mixed;
}

std::string hexOf(AccentColor colour) {
  auto channel = [](double v) {
    // Rounding keeps a product just under 139 from becoming 138; clamping keeps two digits per
    // channel, which the 8-byte buffer relies on.
    return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(colour.red), channel(colour.green),
                channel(colour.blue));
  return text;
}

std::optional<NativePreferences> decodePreferences(const std::optional<Json>& value) {
  if (!value || !json::hasExactKeys(*value, {"theme", "language", "accent"})) return std::nullopt;
  const Json& theme = (*value)["theme"];
  const Json& language = (*value)["language"];
  const Json& accent = (*value)["accent"];
  // Types are checked first because get_ref throws on a mismatch.
  if (!theme.is_string() || !language.is_string() || !accent.is_string()) return std::nullopt;
  const auto& t = theme.get_ref<const std::string&>();
  const auto& l = language.get_ref<const std::string&>();
  auto known = [](const std::string& text, const auto& allowed) {
    return std::ranges::find(allowed, text) != std::end(allowed);
  };
  if (!known(accent.get_ref<const std::string&>(), kAccents) || !known(t, kThemes) ||
      !known(l, kLanguages)) {
    return std::nullopt;
  }
  return NativePreferences{t, l, "blue"};
}

bool storePreferences(KeyValueStore& store, std::string_view theme, std::string_view language) {
  return store.setValue(kPreferencesKey,
                        Json{{"theme", theme}, {"language", language}, {"accent", "blue"}});
}

NativePreferences loadPreferences(KeyValueStore& store) {
  std::optional<Json> stored = store.value(kPreferencesKey);
  if (!stored || !stored->is_object()) return {};
  auto decoded = decodePreferences(stored);
  if (!decoded) return {};  // the bad record stays until the page sets new preferences
  // The decoded accent is already blue, so the stored one is compared: "mint" is rewritten as
  // "blue". A failed write is ignored and the next load tries again.
  auto accent = stored->find("accent");
  if (accent == stored->end() || *accent != "blue") {
    storePreferences(store, decoded->theme, decoded->language);
  }
  return *decoded;
}

}  // namespace trevolin
