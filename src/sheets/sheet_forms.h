#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sheets/new_project.h"
#include "state/creator_stats.h"
#include "state/localized.h"

// What the three sheets show, as plain data: the views feed these to their widgets.
namespace trevolin::sheets {

// Text limits while typing, in UTF-16 code units.
inline constexpr std::size_t kTitleMaxUnits = 100;
inline constexpr std::size_t kNameMaxUnits = 64;
inline constexpr std::size_t kBioMaxUnits = 240;
inline constexpr std::size_t kChannelMaxUnits = 64;

// A format of the new-project sheet. Its label is localized; the subtitle reads the same in
// every language.
struct Preset {
  std::string_view id;
  std::string_view label;
  std::string_view symbol;
  std::string_view subtitle;
  std::string_view width;
  std::string_view height;
  std::string_view duration;
  int64_t fps;
};
inline constexpr std::array<Preset, 3> kPresets = {{
    {"sticker", N_("Стикер Telegram"), "paperplane", "512 × 512 · 60 FPS", "512", "512", "3", 60},
    {"square", N_("Публикация"), "square", "1080 × 1080 · 30 FPS", "1080", "1080", "5", 30},
    {"story", N_("История"), "rectangle.portrait", "1080 × 1920 · 30 FPS", "1080", "1920", "5", 30},
}};
inline constexpr std::string_view kInitialPreset = "sticker";
inline constexpr std::array<int64_t, 3> kFrameRates = {24, 30, 60};

// Sets the size, duration and frame rate of `preset`; title and transparency stay.
void applyPreset(NativeNewProjectInput& input, const Preset& preset);
// The initial values of the sheet for a request's title.
NativeNewProjectInput initialInput(std::string title);

// "N / 240": the bio's length in UTF-16 units, plain digits.
std::string bioCounter(std::string_view bio);

// A counter of the statistics sheet: its label (localized) and its symbol.
struct Counter {
  std::string_view label;
  std::string_view symbol;
};
inline constexpr Counter kPublications = {N_("Публикации"), "square.stack"};
inline constexpr Counter kViews = {N_("Просмотры"), "eye"};
inline constexpr Counter kInstalls = {N_("Установки и копии"), "arrow.down.circle"};
inline constexpr Counter kSaves = {N_("Сохранения"), "bookmark"};

// A row of the statistics sheet with its texts in the interface language.
struct CountRow {
  std::string label;
  std::string symbol;
  std::string value;  // formatCount of the counter
  // What a screen reader reads for the cell: "label: value".
  std::string spoken() const { return label + ": " + value; }
};
std::array<CountRow, 4> summaryRows(const NativeCreatorStats::Summary& summary,
                                    std::string_view language);
std::array<CountRow, 3> itemCells(const NativeCreatorStats::Item& item, std::string_view language);
// The kind's label: "UI Kits" in every language, any unknown kind read as a work.
std::string kindLabel(std::string_view kind, std::string_view language);
// "Tracking since: <date>", or "" when the date cannot be read.
std::string trackingSinceLine(std::string_view trackingSince, std::string_view language);

}  // namespace trevolin::sheets
