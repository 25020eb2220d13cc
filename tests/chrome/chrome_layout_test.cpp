/*
 * Checks the pure layout rules of the chrome, with no window: each test builds a page state,
 * changes a few fields and compares the model computed from it. The models cover routes and tabs,
 * the overlays placed on the page's frames, the picker, the filter, the editor toolbar and
 * playback. The search field is the exception, as it keeps its own text and focus between calls,
 * so the steps of its test depend on their order. The last two tests walk the shared tables, so
 * that a new action, text or symbol is checked without a new case.
 */
#include "chrome/chrome_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "state/localized.h"
#include "support.h"
#include "ui/symbols.h"

namespace trevolin::chrome {
namespace {

using testing::homeState;

NativeChromeState editorState() {
  NativeChromeState s = homeState();
  s.screen = "editor";
  s.title = "Intro";
  return s;
}

// The frame is a valid one, so whether the button is drawn or enabled depends on the fields a test
// changes.
NativeContentButton button(std::string id, bool modal = false) {
  NativeContentButton b;
  b.id = std::move(id);
  b.label = "Go";
  b.frame = {10, 20, 120, 44};
  b.modal = modal;
  return b;
}

TEST(ChromeLayoutTest, RouteTabsAndTitlesFollowScreenAndPage) {
  struct Case {
    const char* screen;
    const char* page;
    const char* route;
    bool active;
    std::optional<std::size_t> tab;
    const char* titleEn;
  };
  const Case cases[] = {
      {"home", "home", "home:home", true, 0, "Trevolin"},
      {"home", "design", "home:design", true, 1, "Design"},
      {"home", "community", "home:community", true, 2, "Community"},
      {"home", "settings", "home:settings", true, 3, "Settings"},
      // "feed" has no tab: the page stays, nothing is selected, the placed controls stay away.
      {"home", "feed", "home:feed", false, std::nullopt, "Trevolin"},
      {"editor", "community", "editor", true, std::nullopt, "Intro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + "/" + c.page);
    // Starting from the editor state gives every row the title "Intro". The home rows expect other
    // titles, which shows that the project's title is used in the editor only.
    NativeChromeState s = editorState();
    s.screen = c.screen;
    s.page = c.page;
    EXPECT_EQ(routeKey(s), c.route);
    EXPECT_EQ(layerActive(s), c.active);
    EXPECT_EQ(selectedTab(s), c.tab);
    EXPECT_EQ(headerTitle(s, "en"), c.titleEn);
  }
  // The language is an argument, so the same page gives its Russian title here and "Community" in
  // the table above.
  EXPECT_EQ(headerTitle(homeState("community"), "ru"), "Комьюнити");
}

TEST(ChromeLayoutTest, TappingATabSendsOnlyForAnotherPage) {
  NativeChromeState s = homeState("design");
  EXPECT_EQ(tabTap(s, *chromeAction("page.design")), std::nullopt);
  EXPECT_EQ(tabTap(s, *chromeAction("page.community")), "page.community");
  // With no tab selected there is no current page to tap again, so even the home tab sends its
  // action.
  s.page = "feed";
  EXPECT_EQ(tabTap(s, *chromeAction("page.home")), "page.home");
}

TEST(ChromeLayoutTest, SizeClassIsRegularAboveSixHundred) {
  EXPECT_EQ(sizeClassFor(360), SizeClass::compact);
  // The limit itself still counts as compact; regular starts one above it.
  EXPECT_EQ(sizeClassFor(600), SizeClass::compact);
  EXPECT_EQ(sizeClassFor(601), SizeClass::regular);
}

TEST(ChromeLayoutTest, SlotIsBlockedWithoutScopeOrDuringModalOrClose) {
  NativeChromeState s = homeState();
  // The unchanged state has to be open, or the loop below would prove nothing about the blockers.
  EXPECT_FALSE(slotBlocked(s));
  const std::function<void(NativeChromeState&)> blockers[] = {
      [](auto& st) { st.scopeID = std::string(kNoScopeID); },
      [](auto& st) { st.modalOpen = true; },
      [](auto& st) { st.closing = true; },
  };
  for (const auto& block : blockers) {
    // Each blocker works on a fresh copy, so each is shown to be enough alone.
    NativeChromeState b = s;
    block(b);
    EXPECT_TRUE(slotBlocked(b));
  }
}

TEST(ChromeLayoutTest, OverlaysFollowTheirFramesAndTheModalRule) {
  const NativeChromeFrame frame{16, 100, 300, 36};
  struct Case {
    const char* label;
    std::function<void(NativeChromeState&)> change;
    bool picker, search, account, playback;
    // Defaults to false, so only the modal and closing rows at the end name it.
    bool modalHidden = false;
  };
  auto community = [&](NativeChromeState& s) {
    s.page = "community";
    s.communityFrame = frame;
    s.communitySection = "works";
    s.communitySearchFrame = frame;
    s.accountFrame = frame;
  };
  // The account and picker frames are set on purpose: the editor rows expect neither overlay, so a
  // frame alone is not enough to plan one.
  auto editor = [&](NativeChromeState& s) {
    s.screen = "editor";
    s.playbackVisible = true;
    s.playbackFrame = frame;
    s.accountFrame = frame;
    s.communityFrame = frame;
  };
  const Case cases[] = {
      {"community page with every frame", community, true, true, true, false},
      {"picker frame of width 0",
       [&](auto& s) {
         community(s);
         // A bad frame removes its own overlay only; the search and account button stay planned in
         // this row.
         s.communityFrame->width = 0;
       },
       false, true, true, false},
      {"account frame of negative height",
       [&](auto& s) {
         community(s);
         s.accountFrame->height = -1;
       },
       true, true, false, false},
      {"account frame beyond 16384",
       [&](auto& s) {
         community(s);
         // A coordinate out of range drops the overlay just as a bad size does, though the width
         // and height are still fine.
         s.accountFrame->x = 20000;
       },
       true, true, false, false},
      {"picker frame not finite",
       [&](auto& s) {
         community(s);
         // NaN compares false with every number, so a plain range test written as "too small or
         // too large" would let it through.
         s.communityFrame->y = std::numeric_limits<double>::quiet_NaN();
       },
       false, true, true, false},
      {"no section: no search",
       [&](auto& s) {
         community(s);
         // The search needs a section as well as a frame, while the picker does without one.
         s.communitySection.reset();
       },
       true, false, true, false},
      {"search frame of height 0",
       [&](auto& s) {
         community(s);
         s.communitySearchFrame->height = 0;
       },
       true, false, true, false},
      {"another tab keeps only the account button",
       [&](auto& s) {
         community(s);
         // Has to follow community(s), which sets the page itself.
         s.page = "settings";
       },
       false, false, true, false},
      {"feed draws none of them",
       [&](auto& s) {
         community(s);
         s.page = "feed";
       },
       false, false, false, false},
      {"editor with playback", editor, false, false, false, true},
      {"editor, playback not visible",
       [&](auto& s) {
         editor(s);
         s.playbackVisible = false;
       },
       false, false, false, false},
      {"editor, playback frame of width 0",
       [&](auto& s) {
         editor(s);
         s.playbackFrame->width = 0;
       },
       false, false, false, false},
      {"modal keeps them planned but hidden",
       [&](auto& s) {
         community(s);
         // Planned and visible are separate: a modal hides the overlays without dropping them from
         // the plan, so their frames are still checked below.
         s.modalOpen = true;
       },
       true, true, true, false, true},
      {"closing does the same",
       [&](auto& s) {
         editor(s);
         s.closing = true;
       },
       false, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NativeChromeState s = homeState();
    c.change(s);
    OverlayPlan plan = planOverlays(s);
    EXPECT_EQ(plan.picker.planned, c.picker);
    EXPECT_EQ(plan.search.planned, c.search);
    EXPECT_EQ(plan.account.planned, c.account);
    EXPECT_EQ(plan.playback.planned, c.playback);
    for (const PlacedOverlay* o : {&plan.picker, &plan.search, &plan.account, &plan.playback}) {
      // The frame of an unplanned overlay may be absent in the state, and reading it below would
      // be undefined.
      if (!o->planned) continue;
      EXPECT_EQ(o->modalHidden, c.modalHidden);
      EXPECT_EQ(o->visible(), !c.modalHidden);
      // The overlay's address tells which frame of the state it must carry; only the chosen
      // optional is read.
      EXPECT_EQ(o->frame, o == &plan.picker    ? *s.communityFrame
                          : o == &plan.search  ? *s.communitySearchFrame
                          : o == &plan.account ? *s.accountFrame
                                               : *s.playbackFrame);
    }
    if (plan.picker.planned || plan.account.planned || plan.playback.planned) {
      // Takes the first planned of the three: the picker where there is one, the account button on
      // the settings tab, playback in the editor.
      const PlacedOverlay& o = plan.picker.planned    ? plan.picker
                               : plan.account.planned ? plan.account
                                                      : plan.playback;
      EXPECT_EQ(o.takesInput, !c.modalHidden);
    }
    if (plan.search.planned) {
      // The search has a rule of its own for input, so it is compared with the state's answer and
      // not with the modal flag.
      EXPECT_EQ(plan.search.takesInput, s.allowsCommunitySearch());
    }
  }
}

TEST(ChromeLayoutTest, ContentButtonsFollowScopeCloseAndModal) {
  NativeChromeState s = homeState();
  EXPECT_TRUE(planOverlays(s).contentButtons.empty());  // absent list
  NativeContentButton invalid = button("bad");
  // A symbol outside the allowed set does not remove the button: it is drawn, but disabled.
  invalid.symbol = "not.a.symbol";
  NativeContentButton disabled = button("off");
  disabled.disabled = true;
  s.contentButtons = {button("a"), button("m", true), disabled, invalid, button("b")};
  auto drawn = [](const NativeChromeState& st) {
    std::vector<std::pair<std::string, bool>> out;
    // The loop reads a member of the returned plan, which keeps the whole plan alive until the
    // loop ends.
    for (const auto& b : planOverlays(st).contentButtons) out.emplace_back(b.item->id, b.enabled);
    return out;
  };
  using Drawn = std::vector<std::pair<std::string, bool>>;
  // Of the five buttons only "m" is missing, as it belongs to a modal and none is open. The others
  // keep the order of the list.
  EXPECT_EQ(drawn(s), (Drawn{{"a", true}, {"off", false}, {"bad", false}, {"b", true}}));
  s.modalOpen = true;
  // An open modal turns the choice round: only buttons marked modal are drawn.
  EXPECT_EQ(drawn(s), (Drawn{{"m", true}}));
  s.closing = true;
  // Closing wins over the modal, so even "m" goes.
  EXPECT_EQ(drawn(s), Drawn{});
  s.closing = false;
  s.scopeID = std::string(kNoScopeID);
  // The modal is still open here, so a missing scope also wins over it.
  EXPECT_EQ(drawn(s), Drawn{});
  // Drawn on any route, also where no layer is active.
  s = homeState("feed");
  s.contentButtons = {button("a")};
  EXPECT_EQ(drawn(s), (Drawn{{"a", true}}));
}

TEST(ChromeLayoutTest, PickerShowsTheModeAndSendsOnlyChanges) {
  NativeChromeState s = homeState("community");
  PickerModel tabs = pickerModel(s);
  // Without a section the picker offers the three community tabs; once a section is set it offers
  // the four sections instead.
  EXPECT_FALSE(tabs.sectionMode);
  ASSERT_EQ(tabs.segments.size(), 3u);
  EXPECT_EQ(tabs.selected, 0u);
  EXPECT_TRUE(tabs.enabled);
  // Tapping the selected segment sends nothing, as with the main tabs.
  EXPECT_EQ(pickerTap(s, "templates"), std::nullopt);
  EXPECT_EQ(pickerTap(s, "saved"), "community.saved");

  s.communitySection = "plugins";
  PickerModel sections = pickerModel(s);
  EXPECT_TRUE(sections.sectionMode);
  ASSERT_EQ(sections.segments.size(), 4u);
  EXPECT_EQ(sections.selected, 1u);
  EXPECT_EQ(pickerTap(s, "plugins"), std::nullopt);
  EXPECT_EQ(pickerTap(s, "kits"), "community.section.kits");
  EXPECT_EQ(sections.segments[3].label, "UI Kits");
  // This label is shown as it stands in every language, so the localization test below leaves it
  // out.
  EXPECT_FALSE(sections.segments[3].localize);

  // An unknown section keeps the picker in section mode with nothing selected, so a tap on "works"
  // counts as a change.
  s.communitySection = "unknown";
  EXPECT_EQ(pickerModel(s).selected, std::nullopt);
  EXPECT_EQ(pickerTap(s, "works"), "community.section.works");

  s.modalOpen = true;
  EXPECT_FALSE(pickerModel(s).enabled);
}

TEST(ChromeLayoutTest, FilterMarksTheCurrentTab) {
  struct Case {
    const char* tab;
    std::optional<std::size_t> checked;
    const char* value;
  };
  const Case cases[] = {{"templates", 0, "Все публикации"},
                        {"saved", 1, "Сохранённое"},
                        {"yours", 2, "Мои публикации"},
                        {"other", std::nullopt, "Все публикации"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    NativeChromeState s = homeState("community");
    s.communityTab = c.tab;
    FilterModel f = filterModel(s);
    EXPECT_EQ(f.checked, c.checked);
    EXPECT_EQ(f.valueTitle, c.value);
    EXPECT_TRUE(f.enabled);
  }
  // The filter is enabled on the community page and off on the home page.
  EXPECT_FALSE(filterModel(homeState("home")).enabled);
}

TEST(ChromeLayoutTest, EditorToolbarPerSizeClass) {
  NativeChromeState s = editorState();
  s.activeTool = "movement";
  EditorToolbarModel wide = editorToolbarModel(s, SizeClass::regular);
  EXPECT_TRUE(wide.inlineActions);
  EXPECT_TRUE(wide.menuEnabled);
  // The active tool is an index into kTools, so the next line pins which tool stands at 1.
  EXPECT_EQ(wide.activeTool, 1u);
  EXPECT_EQ(kTools[1].label, "Анимация");
  EXPECT_FALSE(editorToolbarModel(s, SizeClass::compact).inlineActions);

  // The menu ignores `allows`: undo may be off while the menu is on.
  s.canUndo = false;
  EXPECT_TRUE(editorToolbarModel(s, SizeClass::compact).menuEnabled);
  EXPECT_FALSE(s.allows("editor.undo"));
  const std::function<void(NativeChromeState&)> off[] = {
      [](auto& st) { st.scopeID = std::string(kNoScopeID); },
      [](auto& st) { st.modalOpen = true; },
      [](auto& st) { st.closing = true; },
  };
  for (const auto& change : off) {
    // The copies still have undo off, so what turns the menu off is the change alone.
    NativeChromeState t = s;
    change(t);
    EXPECT_FALSE(editorToolbarModel(t, SizeClass::compact).menuEnabled);
  }
  s.activeTool = "lasso";
  // An unknown tool marks none, rather than falling back to the first.
  EXPECT_EQ(editorToolbarModel(s, SizeClass::compact).activeTool, std::nullopt);
  EXPECT_EQ(kTools[2].id, "tool.install");
}

TEST(ChromeLayoutTest, PlaybackFollowsItsFlags) {
  NativeChromeState s = editorState();
  s.playbackVisible = true;
  s.canUndo = false;
  s.canRedo = true;
  s.loop = false;
  PlaybackModel m = playbackModel(s);
  EXPECT_EQ(m.toggle.control.symbol, "play.fill");
  EXPECT_EQ(m.toggle.control.label, "Воспроизвести");
  EXPECT_EQ(m.expand.control.symbol, "arrow.up.left.and.arrow.down.right");
  EXPECT_FALSE(m.expand.accent);
  EXPECT_EQ(m.loop.value, "");
  EXPECT_EQ(m.loop.control.symbol, "repeat.off");
  // Previous and next stand for undo and redo here: canUndo is false and canRedo true, so only
  // next is enabled.
  EXPECT_FALSE(m.previous.enabled);
  EXPECT_TRUE(m.next.enabled);

  s.playing = true;
  s.loop = true;
  s.expanded = true;
  m = playbackModel(s);
  EXPECT_EQ(m.toggle.control.symbol, "pause.fill");
  EXPECT_EQ(m.toggle.control.label, "Пауза");
  EXPECT_EQ(m.toggle.control.action, "playback.toggle");
  EXPECT_TRUE(m.loop.accent);
  // An active loop is told three ways: by the accent, by a value for assistive technology and by
  // its symbol. When off, the value is empty.
  EXPECT_EQ(m.loop.value, kEnabledValue);
  EXPECT_EQ(m.loop.control.symbol, "repeat");
  EXPECT_EQ(m.expand.control.symbol, "arrow.down.right.and.arrow.up.left");
  EXPECT_EQ(m.expand.control.label, "Обычный размер холста");
  EXPECT_TRUE(m.expand.accent);
  EXPECT_EQ(m.expand.value, kEnabledValue);
  // Playing changes the toggle's symbol and label but gives it no accent, unlike loop and expand.
  EXPECT_FALSE(m.toggle.accent);

  s.playbackVisible = false;
  m = playbackModel(s);
  // Hiding playback disables all five buttons, next included, although canRedo is still true.
  for (const auto* b : {&m.expand, &m.toggle, &m.loop, &m.previous, &m.next}) {
    EXPECT_FALSE(b->enabled);
  }
}

TEST(ChromeLayoutTest, SearchFieldKeepsInStepWithThePage) {
  NativeChromeState s = homeState("community");
  s.communitySection = "works";
  s.communityQuery = "cats";
  SearchFieldState field;
  field.appear(s);
  EXPECT_EQ(field.query(), "cats");

  // Plays the page's part: changes a copy, lets the field follow it, and then makes it the current
  // state. The field is given only the new state, so it has to remember the section it last saw.
  auto publish = [&](auto change) {
    NativeChromeState next = s;
    change(next);
    field.follow(next);
    s = next;
  };
  // Unfocused: the page's query is taken.
  publish([](auto& n) { n.communityQuery = "dogs"; });
  EXPECT_EQ(field.query(), "dogs");
  // Focused: edits stay, the page's query is ignored...
  field.setFocused(true, s);
  EXPECT_EQ(field.edit("do"), "do");
  publish([](auto& n) { n.communityQuery = "birds"; });
  EXPECT_EQ(field.query(), "do");
  // ...until the section changes.
  publish([](auto& n) { n.communitySection = "plugins"; });
  // The query taken is "birds", published earlier and ignored while the field had the focus; the
  // section change brings it in without ending the focus.
  EXPECT_EQ(field.query(), "birds");
  EXPECT_TRUE(field.focused());
  // Losing the focus drops what the page did not adopt.
  field.edit("fish");
  field.setFocused(false, s);
  // "fish" was never published back by the page, so its query "birds" returns.
  EXPECT_EQ(field.query(), "birds");
  // A modal takes the focus, and the text goes back to the page's.
  field.setFocused(true, s);
  field.edit("x");
  // The modal and the cleared query arrive in one state, so the field must lose its focus and end
  // up with the new, empty query instead of "x" or "birds".
  publish([](auto& n) {
    n.modalOpen = true;
    n.communityQuery.reset();
  });
  EXPECT_FALSE(field.focused());
  EXPECT_EQ(field.query(), "");
  EXPECT_FALSE(field.showsClear());
  // Clearing empties it without touching the focus.
  field.setFocused(true, s);
  field.edit("abc");
  EXPECT_TRUE(field.showsClear());
  EXPECT_EQ(field.clear(), "");
  EXPECT_TRUE(field.focused());
  // The edit is capped at 200 UTF-16 units.
  EXPECT_EQ(field.edit(std::string(250, 'a')).size(), 200u);
}

// Every action a control, a tab, the picker or the filter sends has its row in the one table,
// and only a control's own action is activated as a row (the chrome's action group is made from
// them); a row with keys is listed in a group of the shortcuts window.
TEST(ChromeLayoutTest, EveryActionTheChromeSendsHasItsRow) {
  std::vector<std::pair<std::string, bool>> sent;  // identifier, sent as a control's own
  for (const auto& row : kChromeActions) {
    if (row.shownIn != Placement::none) sent.emplace_back(row.id, true);
    // Keys and a key group come together: a row has both or neither.
    EXPECT_EQ(row.keys.empty(), row.keyGroup == KeyGroup::none) << row.id;
  }
  PlaybackModel m = playbackModel(editorState());
  for (const auto* b : {&m.expand, &m.toggle, &m.loop, &m.previous, &m.next}) {
    sent.emplace_back(b->control.action, true);
  }
  for (const auto& tab : kTabs) sent.emplace_back("page." + std::string(tabPage(tab)), true);
  for (const auto& segment : kSectionSegments) {
    // The picker's and the filter's identifiers are put together from a prefix and a tag, so a tag
    // with no matching row would otherwise go unnoticed.
    sent.emplace_back("community.section." + std::string(segment.tag), false);
  }
  for (const auto& item : kFilterItems)
    sent.emplace_back("community." + std::string(item.tag), false);
  std::set<std::string_view> ids;
  // insert() reports false for an identifier already seen, which makes a duplicate row fail by
  // name.
  for (const auto& row : kChromeActions) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
  for (const auto& action : sent) {
    const std::string& id = action.first;
    auto row = std::find_if(std::begin(kChromeActions), std::end(kChromeActions),
                            [&id](const ChromeAction& a) { return a.id == id; });
    // Stops the test here, since the next line reads the row and the end of the table cannot be
    // read.
    ASSERT_NE(row, std::end(kChromeActions)) << id;
    // Checks both directions: a control's own action must not be marked computed, and a picker or
    // filter action must be.
    EXPECT_EQ(row->activation != Activation::computed, action.second) << id;
  }
}

TEST(ChromeLayoutTest, EveryChromeTextIsLocalizedAndEverySymbolHasAnIcon) {
  std::vector<Control> controls = {kFilterMenu, kProjectMenu};
  for (const auto& row : kChromeActions) {
    if (row.shownIn != Placement::none) controls.push_back({row.id, row.label, row.symbol});
  }
  NativeChromeState s = editorState();
  // Both values are needed to collect the two faces of the toggle and expand buttons, such as
  // "play.fill" and "pause.fill".
  for (bool flag : {false, true}) {
    s.playing = s.expanded = flag;
    PlaybackModel m = playbackModel(s);
    for (const auto* b : {&m.expand, &m.toggle, &m.loop, &m.previous, &m.next}) {
      controls.push_back(b->control);
    }
  }
  for (const auto& c : controls) {
    SCOPED_TRACE(std::string(c.label));
    // The labels are written in Russian, so getting the same text back for English means that no
    // translation was found.
    EXPECT_NE(localized(c.label, "en"), c.label);
    EXPECT_TRUE(ui::symbolicIconFor(c.symbol).has_value());
  }
  std::vector<std::string_view> texts = {kPickerTitle, kSelectedValue, kEnabledValue,
                                         kSearchPlaceholder, kClearSearch};
  for (const auto& s2 : kSectionSegments) {
    // A label not meant for translation would come back unchanged and fail the check below.
    if (s2.localize) texts.push_back(s2.label);
  }
  for (const auto& s2 : kTabSegments) texts.push_back(s2.label);
  for (const auto& s2 : kFilterItems) texts.push_back(s2.label);
  for (auto t : texts) EXPECT_NE(localized(t, "en"), t) << t;
  // These symbols are listed by hand because the controls collected above do not supply them.
  for (auto symbol : {"magnifyingglass", "xmark.circle.fill", "checkmark"}) {
    EXPECT_TRUE(ui::symbolicIconFor(symbol).has_value()) << symbol;
  }
  for (const auto& entry : ui::symbolIcons()) {
    // GTK recolours icons with this suffix to match the text colour, which keeps them readable in
    // light and dark.
    EXPECT_TRUE(entry.icon.ends_with("-symbolic")) << entry.symbol;
  }
  // The 19 symbols a content button may carry are all in the table.
  EXPECT_EQ(std::count_if(ui::symbolIcons().begin(), ui::symbolIcons().end(),
                          [](const ui::SymbolIcon& e) { return isAllowedSymbol(e.symbol); }),
            19);
}

}  // namespace
}  // namespace trevolin::chrome
