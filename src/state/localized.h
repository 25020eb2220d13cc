#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trevolin {

// Marks a native text written in its Russian wording for the catalogues (po/), where a table
// keeps it until it is shown through `localized`.
constexpr const char* N_(const char* russian) {
  return russian;
}

// The text to show for a native text written in its Russian wording, in the interface
// language ("ru", "en" or "uk"; any other reads English). The translations come from the
// catalogues po/en.po and po/uk.po, built into the program. A text without an entry comes back
// unchanged, and is remembered for `takeUntranslated`.
std::string_view localized(std::string_view russian, std::string_view language);

// How many entries the catalogue of `language` holds.
std::size_t localizedTableSize(std::string_view language);

// The texts asked for in English or Ukrainian that had no entry since the last call (at most
// a few dozen are kept): what the view tests check after drawing.
std::vector<std::string> takeUntranslated();

// The channel hint of the creator profile sheet, with Telegram's public link host in it.
std::string channelHint(std::string_view language);

}  // namespace trevolin
