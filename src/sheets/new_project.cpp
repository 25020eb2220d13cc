/*
 * Turns the new-project form's typed text into numbers and checks it. Two strict parsers accept a
 * field only if the whole text is a number; problems() uses them to flag title, width, height and
 * duration separately, while settings() stops at the first field that fails to parse and leaves
 * the rest to isValid().
 */
#include "sheets/new_project.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

#include "common/text.h"

namespace trevolin {
namespace {

using Settings = NativeNewProjectSettings;

// The C locale, whatever the process locale is.
locale_t cLocale() {
  // Created once and kept for the process; under a locale with a decimal comma, "1.5" would
  // otherwise stop parsing at the point.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<int64_t> parseStrictInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // This also rejects a second sign, so "+-5" cannot become "-5" when the plus is dropped below.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a "-" but not a "+"; it reports values beyond 64 bits.
  if (text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDuration(std::string_view text) {
  // strtod_l skips leading white space, so it has to be refused here.
  if (text.empty() || isCSpace(text.front())) return std::nullopt;
  std::string copy(text);
  for (char& c : copy) {
    if (c == ',') c = '.';
  }
  if (copy.find('\0') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, cLocale());
  // "1,5" gives 1.5, but "1,000.5" becomes "1.000.5", stops at the second point and is refused.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

NativeNewProjectInput::Problems NativeNewProjectInput::problems() const {
  auto badSide = [](std::string_view text) {
    auto side = parseStrictInteger(text);
    return !side || *side < Settings::kMinSide || *side > Settings::kMaxSide;
  };
  auto d = parseDuration(duration);
  std::string_view t = text::trimmed(title);
  // strtod_l also reads "nan", which passes both range comparisons, hence the isfinite test.
  return {t.empty() || text::utf16Length(t) > Settings::kMaxTitleUnits, badSide(width),
          badSide(height),
          !d || !std::isfinite(*d) || *d < Settings::kMinDuration || *d > Settings::kMaxDuration};
}

std::optional<NativeNewProjectSettings> NativeNewProjectInput::settings() const {
  auto w = parseStrictInteger(width);
  if (!w) return std::nullopt;
  auto h = parseStrictInteger(height);
  if (!h) return std::nullopt;
  auto d = parseDuration(duration);
  if (!d) return std::nullopt;
  NativeNewProjectSettings s{std::string(text::trimmed(title)), *w, *h, *d, fps, transparent};
  if (!s.isValid()) return std::nullopt;
  return s;
}

}  // namespace trevolin
