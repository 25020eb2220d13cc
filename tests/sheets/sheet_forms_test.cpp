/*
 * Tests the form logic behind the new project, creator statistics and profile sheets without
 * building any view. The project form keeps its numbers as typed text, and settings() is the step
 * that trims, parses and checks them, so the tests compare the raw input with what settings()
 * returns. The statistics half checks the finished texts, with the language passed in on each
 * call.
 */
#include "sheets/sheet_forms.h"

#include <gtest/gtest.h>

namespace trevolin::sheets {
namespace {

TEST(SheetFormsTest, PresetsSetTheFormatAndKeepTitleAndTransparency) {
  NativeNewProjectInput input = initialInput("  Intro  ");
  auto initial = input.settings();
  ASSERT_TRUE(initial);
  // The title loses its outer spaces and the typed sizes come out as numbers.
  EXPECT_EQ(initial->toJson(), (Json{{"title", "Intro"},
                                     {"width", 512},
                                     {"height", 512},
                                     {"duration", 3.0},
                                     {"fps", 60},
                                     {"transparent", true}}));
  input.transparent = false;
  // Picked by position, so reordering kPresets breaks the values below.
  applyPreset(input, kPresets[2]);  // story
  EXPECT_EQ(input.width, "1080");
  EXPECT_EQ(input.height, "1920");
  EXPECT_EQ(input.duration, "5");
  EXPECT_EQ(input.fps, 30);
  // Trimming happens in settings() alone; the field keeps what the user typed.
  EXPECT_EQ(input.title, "  Intro  ");
  EXPECT_FALSE(input.transparent);
  EXPECT_EQ(kPresets[0].id, kInitialPreset);
  for (const auto& preset : kPresets) {
    NativeNewProjectInput each = initialInput("x");
    applyPreset(each, preset);
    EXPECT_TRUE(each.settings()) << preset.id;  // every preset is creatable as it stands
  }
}

// A leading plus, a decimal comma and an exponent parse ("1e1" is 10), while a space after or
// inside a number refuses it. Width runs to 4096 inclusive, and 15 is too small. For the duration,
// "0,5" and 60 pass, while "0,05" and "60,01" fall outside the range.
TEST(SheetFormsTest, CreateIsEnabledExactlyWhileTheSettingsParse) {
  struct Case {
    const char* width;
    const char* duration;
    const char* title;
    bool enabled;
  };
  const Case cases[] = {
      {"512", "3", "A", true},   {"+512", "3", "A", true},     {"512 ", "3", "A", false},
      {"5 12", "3", "A", false}, {"4096", "3", "A", true},     {"4097", "3", "A", false},
      {"15", "3", "A", false},   {"512", "0,5", "A", true},    {"512", "0,05", "A", false},
      {"512", "60", "A", true},  {"512", "60,01", "A", false}, {"512", "1e1", "A", true},
      {"512", "", "A", false},   {"512", "3", "   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " / " + c.duration + " / '" + c.title + "'");
    NativeNewProjectInput input = initialInput(c.title);
    input.width = c.width;
    input.duration = c.duration;
    EXPECT_EQ(input.settings().has_value(), c.enabled);
  }
}

TEST(SheetFormsTest, StatisticsTextsFollowTheLanguage) {
  NativeCreatorStats::Summary summary{12, 1234567, 3, 0};
  auto en = summaryRows(summary, "en");
  EXPECT_EQ(en[1].label, "Views");
  EXPECT_EQ(en[1].value, "1,234,567");
  EXPECT_EQ(en[1].symbol, "eye");
  EXPECT_EQ(en[1].spoken(), "Views: 1,234,567");
  auto ru = summaryRows(summary, "ru");
  EXPECT_EQ(ru[0].label, "Публикации");
  // Checks only that the grouping differs from the English one, not which separator is used.
  EXPECT_NE(ru[1].value, "1,234,567");  // grouped the Russian way
  NativeCreatorStats::Item item{"p1", "Wiggle", "plugin", 5, 6, 7};
  auto cells = itemCells(item, "en");
  EXPECT_EQ(cells[2].spoken(), "Saves: 7");
  EXPECT_EQ(kindLabel("kit", "ru"), "UI Kits");
  EXPECT_EQ(kindLabel("plugin", "en"), "Plugins");
  // A kind with no name of its own falls back to the general word.
  EXPECT_EQ(kindLabel("other", "en"), "Works");
  // rfind from position 0 is a prefix test, which leaves the wording of the date open.
  EXPECT_EQ(trackingSinceLine("2026-03-01T10:00:00Z", "en").rfind("Tracking since: ", 0), 0u);
  EXPECT_EQ(trackingSinceLine("not a date", "en"), "");
  EXPECT_EQ(bioCounter(""), "0 / 240");
  // This emoji is one code point but two UTF-16 units, and the counter counts units.
  EXPECT_EQ(bioCounter("\xF0\x9F\x98\x80"), "2 / 240");
}

}  // namespace
}  // namespace trevolin::sheets
