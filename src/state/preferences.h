#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "state/key_value_store.h"

namespace trevolin {

// Theme, language and accent chosen by the page.
struct NativePreferences {
  std::string theme = "system";
  std::string language = "ru";
  std::string accent = "blue";

  bool operator==(const NativePreferences&) const = default;
};

// What the page may choose. Every accent is accepted and drawn as blue.
inline constexpr std::string_view kThemes[] = {"system", "light", "dark", "midnight"};
inline constexpr std::string_view kLanguages[] = {"ru", "en", "uk"};
inline constexpr std::string_view kAccents[] = {"blue", "violet", "mint", "rose"};

inline constexpr std::string_view kPreferencesKey = "trevolin.interface-preferences.v1";

// How native surfaces draw under a theme: follow the system, or force light or dark.
enum class InterfaceStyle { unspecified, light, dark };
InterfaceStyle interfaceStyle(std::string_view theme);

// The accent colour as RGB, by appearance.
struct AccentColor {
  double red, green, blue;
};
AccentColor accentColor(bool darkAppearance);
std::string_view accentHex(bool darkAppearance);

// WCAG's contrast ratio of two colours (1 to 21).
double contrastRatio(AccentColor a, AccentColor b);
// `colour` mixed towards black (or white, when `lighten`) just far enough to reach `ratio`
// against `against`: the accent as readable text, or as a fill under white text.
AccentColor withContrast(AccentColor colour, AccentColor against, double ratio, bool lighten);
std::string hexOf(AccentColor colour);

std::optional<NativePreferences> decodePreferences(const std::optional<Json>& value);
NativePreferences loadPreferences(KeyValueStore& store);
bool storePreferences(KeyValueStore& store, std::string_view theme, std::string_view language);

}  // namespace trevolin
