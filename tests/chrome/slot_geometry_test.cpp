/*
 * Checks how bars lying over a slot become top and bottom insets, how those are written as text
 * for the page, and when they are sent. The first two parts are plain functions of their
 * arguments, tested by value. GeometryPublication keeps state between calls: publish() says
 * whether to send, and a failed answer or invalidate() makes it say yes again.
 */
#include "chrome/slot_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevolin::chrome {
namespace {

using Kind = Bar::Kind;

TEST(SlotGeometryTest, InsetsCountTheBarsOverTheSlot) {
  const Rect slot{0, 0, 390, 844};
  struct Case {
    const char* label;
    std::vector<Bar> bars;
    Insets safeArea;
    Insets expected;
  };
  // Insets are {top, bottom}. A bottom bar counts from its upper edge to the slot's end: 844 - 760
  // = 84. A tab bar counts at the end where it lies, so y 0 gives top 50 and y 780 gives bottom
  // 64. The safe area is a minimum: 59 wins over a 20 px bar.
  const Case cases[] = {
      {"no bars", {}, {}, {0, 0}},
      {"header and bottom tab bar",
       {{Kind::top, {0, 0, 390, 47}}, {Kind::tabs, {0, 780, 390, 64}}},
       {},
       {47, 64}},
      {"hidden or transparent bar does not count",
       {{Kind::top, {0, 0, 390, 47}, false}, {Kind::bottom, {0, 800, 390, 44}, false}},
       {},
       {0, 0}},
      {"bar outside the slot does not count", {{Kind::top, {0, -60, 390, 50}}}, {}, {0, 0}},
      {"empty bar does not count", {{Kind::bottom, {0, 800, 0, 44}}}, {}, {0, 0}},
      {"a bar below a larger safe area does not lower it",
       {{Kind::top, {0, 0, 390, 20}}},
       {59, 34},
       {59, 34}},
      {"tab bar at the top raises the top", {{Kind::tabs, {0, 0, 390, 50}}}, {}, {50, 0}},
      {"toolbar raises the bottom", {{Kind::bottom, {0, 760, 390, 84}}}, {}, {0, 84}},
      {"larger than the slot is clamped", {{Kind::top, {0, 0, 390, 2000}}}, {}, {844, 0}},
      {"negative safe area becomes 0", {}, {-5, -1}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(insetsFor(slot, c.bars, c.safeArea), c.expected);
  }
}

// Compared as exact text: whole numbers keep their ".0", and 0.1 is not written out to its full
// binary value.
TEST(SlotGeometryTest, KeyAndScriptUseTheShortestRoundTripNumbers) {
  EXPECT_EQ(geometryKey(390, 844, {103, 83}), "390.0:844.0:103.0:83.0");
  EXPECT_EQ(geometryKey(390.5, 0.1, {1.0 / 3, 0}), "390.5:0.1:0.3333333333333333:0.0");
  // The properties are set before the resize event, so listeners read the new values. The script
  // ends in true only after both.
  EXPECT_EQ(insetScript({47, 0.5}),
            "(() => { const root = document.documentElement; if (!root) return false;\n"
            "root.style.setProperty('--native-top-inset', '47.0px');\n"
            "root.style.setProperty('--native-bottom-inset', '0.5px');\n"
            "window.dispatchEvent(new Event('resize')); return true; })();");
}

TEST(SlotGeometryTest, EachGeometryIsToldOnceUnlessThePageDidNotConfirm) {
  GeometryPublication publication;
  EXPECT_TRUE(publication.publish(390, 844, {47, 64}));
  EXPECT_FALSE(publication.publish(390, 844, {47, 64}));  // the same insets twice: one script
  // Copied, so it still names the 844 px geometry after a later publish().
  std::string key = publication.lastKey();
  publication.answered(key, true);
  EXPECT_FALSE(publication.publish(390, 844, {47, 64}));
  // Not loaded yet (the result was not true): the next trigger tells again.
  publication.answered(key, false);
  EXPECT_TRUE(publication.publish(390, 844, {47, 64}));
  // A late failure for an older key does not forget the newer one.
  EXPECT_TRUE(publication.publish(390, 700, {47, 64}));
  // The last geometry is now the 700 px one, so this key no longer matches.
  publication.answered(key, false);
  EXPECT_FALSE(publication.publish(390, 700, {47, 64}));
  publication.invalidate();
  EXPECT_TRUE(publication.publish(390, 700, {47, 64}));
}

}  // namespace
}  // namespace trevolin::chrome
