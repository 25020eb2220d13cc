#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trevolin {

// The text to show for a native text written in its Russian wording, in the interface
// language ("ru", "en" or "uk"). Texts outside the table come back unchanged.
std::string_view localized(std::string_view russian, std::string_view language);

// How many entries the table holds (for checks of the table itself).
std::size_t localizedTableSize();

// The Russian key of the channel hint of the creator profile sheet, which names Telegram's
// public link host.
std::string channelHintKey();

}  // namespace trevolin
