/*
 * Checks the plain values behind the sheets: typed project input turned into settings, the
 * creator's profile and statistics decoded from JSON, counts and dates put into words, and the
 * table of sheet kinds. The larger tests run a table whose rows start from an accepted value and
 * change it, so a refusal points at the rule the row is about. No controller or page is built
 * here; the functions are called directly. Two tests switch process-wide settings, the C numeric
 * locale and ICU's default time zone, and put the old value back on their last line.
 */
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <clocale>
#include <functional>
#include <set>

#include "build_config.h"
#include "sheets/new_project.h"
#include "state/creator_profile.h"
#include "state/creator_stats.h"
#include "state/sheet_request.h"

namespace trevolin {
namespace {

// `change` edits an input that starts out acceptable; an empty `expected` means the edited input
// must yield no settings at all.
struct SettingsCase {
  const char* label;
  std::function<void(NativeNewProjectInput&)> change;
  std::optional<NativeNewProjectSettings> expected;
};

TEST(NewProjectSettingsTest, ParsesTheTypedValues) {
  // Wraps the settings in an optional, so that a row can hold either this or `std::nullopt`.
  auto settings = [](std::string title, int64_t w, int64_t h, double d, int64_t fps, bool t) {
    return std::optional(NativeNewProjectSettings{std::move(title), w, h, d, fps, t});
  };
  // Limits are tested from both sides where it matters: a width of 4096 passes and 4097 does not,
  // a duration of 60 passes and 60,01 does not. The duration takes a comma or a point, and also
  // exponent and hex forms: "1e1" is 10 and "0x1p3" is 1 * 2^3 = 8, both within range.
  // Whole-number fields are stricter, so "512.0" is refused although its value is whole. The
  // twenty nines exceed the largest signed 64-bit number, which has 19 digits, so they must be
  // refused rather than wrapped or clamped.
  const SettingsCase cases[] = {
      {"initial values", [](auto&) {}, settings("Моя анимация", 512, 512, 3, 60, true)},
      {"title trimmed", [](auto& i) { i.title = "  Hi  \n"; },
       settings("Hi", 512, 512, 3, 60, true)},
      {"blank title", [](auto& i) { i.title = "   "; }, std::nullopt},
      {"title of 100 units", [](auto& i) { i.title = std::string(100, 'a'); },
       settings(std::string(100, 'a'), 512, 512, 3, 60, true)},
      {"title of 101 units", [](auto& i) { i.title = std::string(101, 'a'); }, std::nullopt},
      {"duration with comma", [](auto& i) { i.duration = "0,5"; },
       settings("Моя анимация", 512, 512, 0.5, 60, true)},
      {"duration with point", [](auto& i) { i.duration = "0.5"; },
       settings("Моя анимация", 512, 512, 0.5, 60, true)},
      {"duration too short", [](auto& i) { i.duration = "0,05"; }, std::nullopt},
      {"duration at the top", [](auto& i) { i.duration = "60"; },
       settings("Моя анимация", 512, 512, 60, 60, true)},
      {"duration past the top", [](auto& i) { i.duration = "60,01"; }, std::nullopt},
      {"duration in exponent form", [](auto& i) { i.duration = "1e1"; },
       settings("Моя анимация", 512, 512, 10, 60, true)},
      {"duration in hex form", [](auto& i) { i.duration = "0x1p3"; },
       settings("Моя анимация", 512, 512, 8, 60, true)},
      {"duration with leading space", [](auto& i) { i.duration = " 3"; }, std::nullopt},
      {"duration with trailing space", [](auto& i) { i.duration = "3 "; }, std::nullopt},
      {"duration empty", [](auto& i) { i.duration = ""; }, std::nullopt},
      {"duration nan", [](auto& i) { i.duration = "nan"; }, std::nullopt},
      {"duration infinite", [](auto& i) { i.duration = "inf"; }, std::nullopt},
      {"duration with two points", [](auto& i) { i.duration = "1,2.3"; }, std::nullopt},
      {"width 4096", [](auto& i) { i.width = "4096"; },
       settings("Моя анимация", 4096, 512, 3, 60, true)},
      {"width 4097", [](auto& i) { i.width = "4097"; }, std::nullopt},
      {"width 15", [](auto& i) { i.width = "15"; }, std::nullopt},
      {"width with plus", [](auto& i) { i.width = "+512"; },
       settings("Моя анимация", 512, 512, 3, 60, true)},
      {"width with two signs", [](auto& i) { i.width = "+-512"; }, std::nullopt},
      {"width with trailing space", [](auto& i) { i.width = "512 "; }, std::nullopt},
      {"width with inner space", [](auto& i) { i.width = "5 12"; }, std::nullopt},
      {"width beyond 64 bits", [](auto& i) { i.width = "99999999999999999999"; }, std::nullopt},
      {"height with decimals", [](auto& i) { i.height = "512.0"; }, std::nullopt},
      {"height as sign only", [](auto& i) { i.height = "-"; }, std::nullopt},
      {"fps 24", [](auto& i) { i.fps = 24; }, settings("Моя анимация", 512, 512, 3, 24, true)},
      {"fps 25", [](auto& i) { i.fps = 25; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new input for each row keeps one row's edit out of the next. Apart from the title set
    // below, the values come from the type's own defaults, which the "initial values" row pins to
    // 512, 512, 3, 60 and true.
    NativeNewProjectInput input;
    input.title = "Моя анимация";
    c.change(input);
    EXPECT_EQ(input.settings(), c.expected);
    // A typed field is marked exactly when it is what makes the values unusable (the frame
    // rate is chosen from a list, never typed).
    auto problems = input.problems();
    bool marked = problems.title || problems.width || problems.height || problems.duration;
    // The label is part of the logic here: "fps 25" is the one refused row that must mark no
    // field, so renaming that row means changing this comparison too. For "width 15" there are no
    // settings and a mark is expected; for "width 4096" there are settings and no mark.
    EXPECT_EQ(marked, !c.expected && std::string_view(c.label) != "fps 25");
  }
}

TEST(NewProjectSettingsTest, DurationIgnoresTheProcessLocale) {
  // A locale with a decimal comma must not change how "0.5" reads.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the string `setlocale` returns may be overwritten by the calls that
  // follow.
  std::string saved = previous ? previous : "C";
  // A `setlocale` call that fails returns null and leaves the locale as it was, so the skip has
  // nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // A parser that followed the C locale would stop at the point here and read 0. The check is an
  // EXPECT, so a failure still reaches the line that restores the locale.
  EXPECT_EQ(parseDuration("0.5"), 0.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NewProjectSettingsTest, ResultJson) {
  NativeNewProjectSettings s{"T", 512, 512, 3, 60, true};
  EXPECT_EQ(s.toJson(), (Json{{"title", "T"},
                              {"width", 512},
                              {"height", 512},
                              {"duration", 3.0},
                              {"fps", 60},
                              {"transparent", true}}));
  // JSON numbers compare by value, so the comparison above would also accept a width of 512.0;
  // this one pins the integer type.
  EXPECT_TRUE(s.toJson()["width"].is_number_integer());
}

TEST(CreatorProfileTest, ValidityRule) {
  // Taken from the build configuration, so the link rows follow whatever host the build uses.
  const std::string host = build::kTelegramLinkHost;
  struct Case {
    std::string name, bio, channel;
    bool valid;
  };
  // A line break is fine in the bio but not in the name, where a tab and the zero-width joiner
  // (bytes E2 80 8D) are refused as well. That literal is split before "b" because b is a hex
  // digit and would otherwise be read as part of the \x8D escape. A channel name may have 32
  // characters ("a" and 31 more) but not 33, whether it stands alone or in a link.
  const Case cases[] = {
      {"", "", "", true},
      {std::string(64, 'a'), std::string(240, 'b'), "", true},
      {std::string(65, 'a'), "", "", false},
      {"", std::string(241, 'b'), "", false},
      {"", "line one\nline two", "", true},
      {"a\tb", "", "", false},
      {"a\nb", "", "", false},
      {"a\xE2\x80\x8D"
       "b",
       "", "", false},
      {"", "", "channel_1", true},
      {"", "", "@channel_1", true},
      {"", "", "CHANNEL", true},
      {"", "", "https://" + host + "/channel", true},
      {"", "", "https://" + host + "/channel/", true},
      {"", "", "HTTPS://" + host + "/Channel", true},
      {"", "", "a" + std::string(31, 'b'), true},
      {"", "", "https://" + host + "/a" + std::string(31, 'b'), true},
      {"", "", "a" + std::string(32, 'b'), false},
      {"", "", "1channel", false},
      {"", "", "_channel", false},
      {"", "", "@@channel", false},
      {"", "", "http://" + host + "/channel", false},
      {"", "", "https://other.example/channel", false},
      {"", "", "https://" + host + "/channel?x=1", false},
      {"", "", "https://" + host + "/channel/post", false},
      {"", "", "https://" + host + "//channel", false},
      {"", "", "chan nel", false},
      {"", "", "канал", false},
      {"", "", "@", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "|" + c.channel);
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ((NativeCreatorProfile{c.name, c.bio, c.channel}.isValid()), c.valid);
  }
}

// Decoding and trimming are separate steps: the decoded profile keeps its outer spaces and
// converts back to the same JSON, and only `trimmed()` drops them.
TEST(CreatorProfileTest, DecodesTheExactFormUntrimmed) {
  Json v{{"displayName", " Anna "}, {"bio", ""}, {"telegramChannel", "@anna"}};
  auto p = decodeCreatorProfile(v);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->displayName, " Anna ");
  EXPECT_EQ(p->trimmed().displayName, "Anna");
  EXPECT_EQ(p->toJson(), v);
  Json extra = v;
  extra["x"] = 1;
  Json missing = v;
  missing.erase("bio");
  Json wrongType = v;
  wrongType["bio"] = nullptr;
  // An extra key, a missing key and a null in place of a string are each enough to refuse the
  // object, as is a value that is no object.
  for (const Json& bad : {extra, missing, wrongType, Json("anna"), Json(nullptr)}) {
    EXPECT_FALSE(decodeCreatorProfile(bad)) << bad.dump();
  }
  // Fields of nothing but white space trim to empty ones, which the validity rule accepts.
  EXPECT_EQ((NativeCreatorProfile{"  ", "\n", "   "}.trimmed()),
            (NativeCreatorProfile{"", "", ""}));
}

// One item in the exact form the decoder accepts. Callers that need several must pass different
// ids, since two items with the same id and kind make the record invalid.
Json statsItem(std::string id, std::string kind = "work") {
  return {{"id", std::move(id)}, {"title", "Title"}, {"kind", std::move(kind)},
          {"views", 1},          {"installs", 2},    {"saves", 3}};
}

// The accepted record that the rows below edit. Its two items differ in both id and kind, so a row
// can make only the ids equal or both.
Json statsRecord() {
  return {{"summary", {{"publications", 2}, {"views", 1234567}, {"installs", 0}, {"saves", 5}}},
          {"items", Json::array({statsItem("p1", "plugin"), statsItem("w1")})},
          {"trackingSince", "2024-03-01T10:00:00Z"}};
}

// A single bad field, even deep in one item, refuses the whole record; no shortened or repaired
// record comes back.
TEST(CreatorStatsTest, DecodesOrRefusesWholeRecords) {
  struct Case {
    const char* label;
    std::function<void(Json&)> change;
    bool accepted;
  };
  // Counters stop at 2^53-1, the end of the range in which a double holds each integer exactly.
  // Items are told apart by kind and id together, so "p1" may appear once as a plugin and once as
  // a work. The date that is too long has 43 characters and is otherwise well formed, so its
  // length alone decides.
  const Case cases[] = {
      {"typical", [](Json&) {}, true},
      {"50 items",
       [](Json& s) {
         s["items"] = Json::array();
         // The loop index serves as the id, which keeps the items distinct and leaves their number
         // as the only thing under test.
         for (int i = 0; i < 50; ++i) s["items"].push_back(statsItem(std::to_string(i)));
       },
       true},
      {"51 items",
       [](Json& s) {
         s["items"] = Json::array();
         for (int i = 0; i < 51; ++i) s["items"].push_back(statsItem(std::to_string(i)));
       },
       false},
      {"counter at 2^53-1", [](Json& s) { s["summary"]["views"] = 9007199254740991LL; }, true},
      {"counter at 2^53", [](Json& s) { s["summary"]["views"] = 9007199254740992LL; }, false},
      {"counter beyond 64 bits", [](Json& s) { s["summary"]["views"] = 18446744073709551615ull; },
       false},
      {"negative counter", [](Json& s) { s["items"][0]["saves"] = -1; }, false},
      {"counter with fraction", [](Json& s) { s["summary"]["saves"] = 1.5; }, false},
      {"counter as string", [](Json& s) { s["summary"]["saves"] = "1"; }, false},
      {"same id, other kind", [](Json& s) { s["items"][1]["id"] = "p1"; }, true},
      {"same id and kind", [](Json& s) { s["items"][1] = statsItem("p1", "plugin"); }, false},
      {"title of 160 units", [](Json& s) { s["items"][0]["title"] = std::string(160, 't'); }, true},
      {"title of 161 units", [](Json& s) { s["items"][0]["title"] = std::string(161, 't'); },
       false},
      {"empty title", [](Json& s) { s["items"][0]["title"] = ""; }, false},
      {"empty id", [](Json& s) { s["items"][0]["id"] = ""; }, false},
      {"id of 129 units", [](Json& s) { s["items"][0]["id"] = std::string(129, 'i'); }, false},
      {"kind in upper case", [](Json& s) { s["items"][0]["kind"] = "PLUGIN"; }, false},
      {"extra key in an item", [](Json& s) { s["items"][0]["x"] = 1; }, false},
      {"extra key in the summary", [](Json& s) { s["summary"]["x"] = 1; }, false},
      {"extra top-level key", [](Json& s) { s["x"] = 1; }, false},
      {"items not objects", [](Json& s) { s["items"] = Json::array({1}); }, false},
      {"fractional seconds", [](Json& s) { s["trackingSince"] = "2024-03-01T10:00:00.123+02:00"; },
       true},
      {"negative offset", [](Json& s) { s["trackingSince"] = "2024-03-01T10:00:00-05:30"; }, true},
      {"no time zone", [](Json& s) { s["trackingSince"] = "2024-03-01T10:00:00"; }, false},
      {"date alone", [](Json& s) { s["trackingSince"] = "2024-03-01"; }, false},
      {"no seconds", [](Json& s) { s["trackingSince"] = "2024-03-01T10:00Z"; }, false},
      {"impossible day", [](Json& s) { s["trackingSince"] = "2023-02-29T10:00:00Z"; }, false},
      {"leap day", [](Json& s) { s["trackingSince"] = "2024-02-29T10:00:00Z"; }, true},
      {"longer than 40 units",
       [](Json& s) { s["trackingSince"] = "2024-03-01T10:00:00.1234567890123456789012Z"; }, false},
      {"over 32768 bytes with every field in range",
       [](Json& s) {
         // 50 items of 128-unit ids and 160-unit titles of three-byte characters.
         std::string title;
         // Each of these characters takes three bytes but counts as one unit, so the title stays
         // at the limit of 160 units while filling 480 bytes.
         for (int k = 0; k < 160; ++k) title += "\xE2\x82\xAC";
         s["items"] = Json::array();
         for (int i = 0; i < 50; ++i) {
           // The numbers 10 to 59 have two digits, so each id has 126 + 2 = 128 units and no two
           // are equal. Ids and titles come to 50 * (128 + 480) = 30400 bytes, and the keys and
           // other values of each item add 67 in compact JSON: 33750 in all, over 32768.
           Json item = statsItem(std::string(126, 'i') + std::to_string(i + 10));
           item["title"] = title;
           s["items"].push_back(item);
         }
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json record = statsRecord();
    c.change(record);
    EXPECT_EQ(decodeCreatorStats(record).has_value(), c.accepted);
  }
}

TEST(CreatorStatsTest, ReadsTheRecord) {
  auto s = decodeCreatorStats(statsRecord());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->summary.views, 1234567);
  ASSERT_EQ(s->items.size(), 2u);
  EXPECT_EQ(s->items[0].identity(), "plugin:p1");
  EXPECT_EQ(s->trackingSince, "2024-03-01T10:00:00Z");
  EXPECT_EQ(parseInternetDateTime("1970-01-01T00:00:00Z"), 0.0);
  // Three o'clock at +03:00 is midnight UTC, so the offset has to be subtracted to get this
  // number.
  EXPECT_EQ(parseInternetDateTime("2000-01-01T03:00:00+03:00"), 946684800.0);
  EXPECT_EQ(parseInternetDateTime("2000-01-01T00:00:00.5Z"), 946684800.5);
}

TEST(CreatorStatsTest, FormatsWithTheInterfaceLocale) {
  EXPECT_EQ(formatCount(1234567, "en"), "1,234,567");
  // Russian and Ukrainian group digits with a no-break space (U+00A0); an ordinary space would
  // fail the comparison.
  EXPECT_EQ(formatCount(1234567, "ru"), "1\u00A0234\u00A0567");
  EXPECT_EQ(formatCount(1234567, "uk"), "1\u00A0234\u00A0567");
  EXPECT_EQ(formatCount(0, "en"), "0");
  EXPECT_EQ(formatCount(9007199254740991, "en"), "9,007,199,254,740,991");

  // `createDefault` hands over a copy that the caller owns, hence the `unique_ptr`; `adoptDefault`
  // below takes ownership of the zone it is given.
  std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Kiev"));
  // 23:30 UTC is already the next day in Kyiv.
  EXPECT_EQ(formatTrackingSince("2024-03-01T23:30:00Z", "en"), "Mar 2, 2024");
  auto ru = formatTrackingSince("2024-03-01T23:30:00Z", "ru");
  ASSERT_TRUE(ru);
  // Only the day and the month are compared, which leaves the rest of the localized wording open.
  EXPECT_NE(ru->find("2 мар"), std::string::npos) << *ru;
  auto uk = formatTrackingSince("2024-03-01T10:00:00.25Z", "uk");
  ASSERT_TRUE(uk);
  EXPECT_NE(uk->find("1 бер"), std::string::npos) << *uk;
  EXPECT_FALSE(formatTrackingSince("yesterday", "en"));
  // `setDefault` copies the zone, so `saved` still frees its own. Without this line later tests in
  // the process would format dates in the zone set above.
  icu::TimeZone::setDefault(*saved);
}

TEST(SheetRequestTest, OperationNamesAndDefaultTitle) {
  EXPECT_EQ(operationName(NativeSheetRequest::Kind::newProject), "presentNewProject");
  EXPECT_EQ(operationName(NativeSheetRequest::Kind::mainMenu), "presentMainMenu");
  EXPECT_EQ(operationName(NativeSheetRequest::Kind::creatorProfile), "presentCreatorProfile");
  EXPECT_EQ(operationName(NativeSheetRequest::Kind::creatorStats), "presentCreatorStats");
  EXPECT_EQ(defaultProjectTitle("ru"), "Моя анимация");
  EXPECT_EQ(defaultProjectTitle("en"), "My animation");
  EXPECT_EQ(defaultProjectTitle("uk"), "Моя анімація");
  // One row per kind, each its own operation: a kind without a row would read as another.
  std::set<NativeSheetRequest::Kind> kinds;
  std::set<std::string_view> operations;
  for (const auto& row : sheetKinds()) {
    kinds.insert(row.kind);
    operations.insert(row.operation);
    // Looking a kind up must lead back to the same row. If two rows shared a kind but not an
    // operation, one of them would fail here.
    EXPECT_EQ(sheetKind(row.kind).operation, row.operation);
    EXPECT_TRUE(row.decode && !row.pages.empty() && !row.invalid.empty() &&
                !row.unavailable.empty())
        << row.operation;
  }
  // A set drops duplicates, so this counts distinct kinds; adding a kind of sheet means raising
  // the number.
  EXPECT_EQ(kinds.size(), 4u);
  // Two rows with the same operation would leave the set smaller than the table.
  EXPECT_EQ(operations.size(), sheetKinds().size());
}

}  // namespace
}  // namespace trevolin
