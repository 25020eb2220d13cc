/*
 * Prepares what the sheets' forms show: the starting and preset values of a new project, and the
 * labels and formatted counts of the creator sheets. The functions keep no state; the language
 * passed in selects the texts and is handed on to the count and date formatting.
 */
#include "sheets/sheet_forms.h"

#include "common/text.h"
#include "state/localized.h"

namespace trevolin::sheets {

// Title and transparency stay as the user set them.
void applyPreset(NativeNewProjectInput& input, const Preset& preset) {
  input.width = preset.width;
  input.height = preset.height;
  input.duration = preset.duration;
  input.fps = preset.fps;
}

NativeNewProjectInput initialInput(std::string title) {
  // All but the title comes from the struct's defaults: 512 by 512, duration 3, 60 frames a
  // second, transparent.
  NativeNewProjectInput input;
  input.title = std::move(title);
  return input;
}

std::string bioCounter(std::string_view bio) {
  // Nothing is cut off: a text over the limit shows a first number larger than the second.
  return std::to_string(text::utf16Length(bio)) + " / " + std::to_string(kBioMaxUnits);
}

namespace {

CountRow row(const Counter& counter, int64_t value, std::string_view language) {
  return {std::string(localized(counter.label, language)), std::string(counter.symbol),
          formatCount(value, language)};
}

}  // namespace

std::array<CountRow, 4> summaryRows(const NativeCreatorStats::Summary& summary,
                                    std::string_view language) {
  return {row(kPublications, summary.publications, language), row(kViews, summary.views, language),
          row(kInstalls, summary.installs, language), row(kSaves, summary.saves, language)};
}

std::array<CountRow, 3> itemCells(const NativeCreatorStats::Item& item, std::string_view language) {
  return {row(kViews, item.views, language), row(kInstalls, item.installs, language),
          row(kSaves, item.saves, language)};
}

std::string kindLabel(std::string_view kind, std::string_view language) {
  if (kind == "kit") return "UI Kits";
  // An unknown kind gets the last label rather than an empty one.
  std::string_view key = kind == "plugin"  ? N_("Плагины")
                         : kind == "addon" ? N_("Дополнения")
                                           : N_("Работы");
  return std::string(localized(key, language));
}

std::string trackingSinceLine(std::string_view trackingSince, std::string_view language) {
  auto date = formatTrackingSince(trackingSince, language);
  if (!date) return "";
  return std::string(localized("Начало сбора", language)) + ": " + *date;
}

}  // namespace trevolin::sheets
