#include "state/preferences.h"

namespace trevolin {

InterfaceStyle interfaceStyle(std::string_view theme) {
  if (theme == "system") return InterfaceStyle::unspecified;
  if (theme == "light") return InterfaceStyle::light;
  return InterfaceStyle::dark;  // "dark" and "midnight"
}

AccentColor accentColor(bool darkAppearance) {
  return darkAppearance ? AccentColor{64 / 255.0, 156 / 255.0, 1.0}
                        : AccentColor{0.0, 139 / 255.0, 1.0};
}

std::string_view accentHex(bool darkAppearance) {
  return darkAppearance ? "#409CFF" : "#008BFF";
}

std::optional<NativePreferences> decodePreferences(const std::optional<Json>& value) {
  if (!value || !json::hasExactKeys(*value, {"theme", "language", "accent"})) return std::nullopt;
  const Json& theme = (*value)["theme"];
  const Json& language = (*value)["language"];
  const Json& accent = (*value)["accent"];
  if (!theme.is_string() || !language.is_string() || !accent.is_string()) return std::nullopt;
  const auto& a = accent.get_ref<const std::string&>();
  if (a != "blue" && a != "violet" && a != "mint" && a != "rose") return std::nullopt;
  const auto& t = theme.get_ref<const std::string&>();
  if (t != "system" && t != "light" && t != "dark" && t != "midnight") return std::nullopt;
  const auto& l = language.get_ref<const std::string&>();
  if (l != "ru" && l != "en" && l != "uk") return std::nullopt;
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
  auto accent = stored->find("accent");
  if (accent == stored->end() || *accent != "blue") {
    storePreferences(store, decoded->theme, decoded->language);
  }
  return *decoded;
}

}  // namespace trevolin
