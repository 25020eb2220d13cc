/*
 * Turns JSON records into NativeChromeState through fromMessage, checks which are accepted, then
 * asks the resulting states what they allow. Tests start from communityState(), a full JSON record
 * that has to pass fromMessage, or from testing::homeState(), a ready state whose fields are set
 * directly. The table tests take a fresh start for each case and apply its change, so cases share
 * nothing and their order does not matter. Validity and permission are separate: the default state
 * is valid yet refuses the actions asked of it.
 */
#include "state/chrome_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "state/sheet_request.h"
#include "support.h"

namespace trevolin {
namespace {

using testing::kScope;

Json frame(double x, double y, double w, double h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Leaves out the symbol, which is optional; cases that need one add it. The 44 by 44 frame
// matters, since a button frame of width 0 is refused, unlike the community frame.
Json button(std::string id) {
  return {{"id", std::move(id)}, {"label", "Add"},     {"frame", frame(0, 0, 44, 44)},
          {"disabled", false},   {"prominent", false}, {"modal", false}};
}

// A typical record of the community page with every optional field set.
Json communityState() {
  // Other tests reach the buttons by position, "add" at index 0 and "share-1_x" at index 1, so
  // keep that order. The record must also stay acceptable as it stands, since several tests
  // dereference the result of fromMessage directly.
  return {{"version", 1},
          {"scopeID", kScope},
          {"screen", "home"},
          {"page", "community"},
          {"title", "Мой проект"},
          {"modalOpen", false},
          {"closing", false},
          {"canUndo", false},
          {"canRedo", false},
          {"playing", false},
          {"loop", true},
          {"expanded", false},
          {"playbackVisible", false},
          {"activeTool", "movement"},
          {"communityTab", "templates"},
          {"playbackFrame", frame(0, 600, 390, 80)},
          {"communityFrame", frame(0, 100, 390, 40)},
          {"accountFrame", frame(300, 40, 80, 32)},
          {"communitySection", "plugins"},
          {"communityQuery", "brush"},
          {"communitySearchFrame", frame(10, 150, 370, 36)},
          {"contentButtons", Json::array({button("add"), button("share-1_x")})}};
}

// Works on bytes, so a unit may be several bytes long: the e with a combining accent is 3 bytes,
// and 120 of them make 360 bytes but 120 graphemes.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// change edits the JSON before it is read and may replace the whole value, as the case that turns
// the record into an array does.
struct AcceptanceCase {
  const char* label;
  std::function<void(Json&)> change;
  bool accepted;
};

// Acceptance is all or nothing: a bad field refuses the record rather than being dropped or
// clamped. As every case starts from an accepted record, a refusal can only come from the case's
// own change.
TEST(ChromeStateTest, AcceptsOrRefusesWholeRecords) {
  // Several limits come in pairs, the last accepted value and the first refused one. Units matter:
  // 100 emoji are 400 bytes but 200 UTF-16 units, so the query just fits, and one more letter
  // makes 201. A title counts graphemes instead. The largest unsigned 64-bit version would turn
  // into -1 in a signed conversion, so it must be refused, not wrapped. Extra keys are refused in
  // the record, in buttons and in the account frame, while the playback frame ignores them.
  const AcceptanceCase cases[] = {
      {"typical record", [](Json&) {}, true},
      {"not an object", [](Json& s) { s = Json::array(); }, false},
      {"version 2", [](Json& s) { s["version"] = 2; }, false},
      {"version as float", [](Json& s) { s["version"] = 1.5; }, false},
      {"version beyond 64 bits", [](Json& s) { s["version"] = 18446744073709551615ull; }, false},
      {"scope of 35 characters", [](Json& s) { s["scopeID"] = std::string(kScope).substr(1); },
       false},
      {"scope of 36 characters that is no UUID",
       [](Json& s) { s["scopeID"] = std::string(36, 'a'); }, false},
      {"lower-case scope", [](Json& s) { s["scopeID"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"; },
       true},
      {"unknown screen", [](Json& s) { s["screen"] = "Home"; }, false},
      {"unknown page", [](Json& s) { s["page"] = "profile"; }, false},
      {"unknown tool", [](Json& s) { s["activeTool"] = "brush"; }, false},
      {"unknown community tab", [](Json& s) { s["communityTab"] = "all"; }, false},
      {"title missing", [](Json& s) { s.erase("title"); }, false},
      {"title not a string", [](Json& s) { s["title"] = 5; }, false},
      {"title of 120 graphemes", [](Json& s) { s["title"] = repeat("e\xCC\x81", 120); }, true},
      {"title of 121 graphemes", [](Json& s) { s["title"] = repeat("a", 121); }, false},
      {"bool sent as 1", [](Json& s) { s["loop"] = 1; }, false},
      {"required bool missing", [](Json& s) { s.erase("playing"); }, false},
      {"extra top-level key", [](Json& s) { s["theme"] = "dark"; }, false},
      {"account frame with a fifth key", [](Json& s) { s["accountFrame"]["z"] = 1; }, false},
      {"search frame missing a key", [](Json& s) { s["communitySearchFrame"].erase("y"); }, false},
      {"account frame not an object", [](Json& s) { s["accountFrame"] = "x"; }, false},
      {"playback frame with a fifth key", [](Json& s) { s["playbackFrame"]["z"] = 1; }, true},
      {"playback frame missing a value", [](Json& s) { s["playbackFrame"].erase("x"); }, false},
      {"playback frame value as string", [](Json& s) { s["playbackFrame"]["x"] = "1"; }, false},
      {"account frame null", [](Json& s) { s["accountFrame"] = nullptr; }, true},
      {"optional fields missing",
       [](Json& s) {
         // Erasing all seven together also shows that none of them depends on another being there.
         for (const char* k :
              {"playbackFrame", "communityFrame", "accountFrame", "communitySection",
               "communityQuery", "communitySearchFrame", "contentButtons"})
           s.erase(k);
       },
       true},
      {"frame x at the bound", [](Json& s) { s["communityFrame"]["x"] = -16384; }, true},
      {"frame x past the bound", [](Json& s) { s["communityFrame"]["x"] = 16384.5; }, false},
      {"frame of width 0", [](Json& s) { s["communityFrame"]["width"] = 0; }, true},
      {"frame of negative height", [](Json& s) { s["communityFrame"]["height"] = -1; }, false},
      {"frame of negative width", [](Json& s) { s["accountFrame"]["width"] = -0.5; }, false},
      {"unknown section", [](Json& s) { s["communitySection"] = "Works"; }, false},
      {"query of 200 units", [](Json& s) { s["communityQuery"] = repeat("\xF0\x9F\x98\x80", 100); },
       true},
      {"query of 201 units",
       [](Json& s) { s["communityQuery"] = repeat("\xF0\x9F\x98\x80", 100) + "a"; }, false},
      {"empty button list", [](Json& s) { s["contentButtons"] = Json::array(); }, true},
      {"32 buttons",
       [](Json& s) {
         // The two typical buttons are cleared first, so the count is exactly 32. The IDs b0 to
         // b31 all differ, which keeps the duplicate rule out of the case.
         s["contentButtons"] = Json::array();
         for (int i = 0; i < 32; ++i)
           s["contentButtons"].push_back(button("b" + std::to_string(i)));
       },
       true},
      {"33 buttons",
       [](Json& s) {
         // One past the limit: b0 to b32 are still distinct, so only the count can refuse the
         // record.
         s["contentButtons"] = Json::array();
         for (int i = 0; i < 33; ++i)
           s["contentButtons"].push_back(button("b" + std::to_string(i)));
       },
       false},
      {"buttons not an array", [](Json& s) { s["contentButtons"] = button("a"); }, false},
      {"two buttons with one id", [](Json& s) { s["contentButtons"][1]["id"] = "add"; }, false},
      {"empty button id", [](Json& s) { s["contentButtons"][0]["id"] = ""; }, false},
      {"button id with a dot", [](Json& s) { s["contentButtons"][0]["id"] = "a.b"; }, false},
      {"button id with a non-ASCII letter",
       [](Json& s) { s["contentButtons"][0]["id"] = "кнопка"; }, false},
      {"button id of 64 characters",
       [](Json& s) { s["contentButtons"][0]["id"] = std::string(64, 'a'); }, true},
      {"button id of 65 characters",
       [](Json& s) { s["contentButtons"][0]["id"] = std::string(65, 'a'); }, false},
      {"empty button label", [](Json& s) { s["contentButtons"][0]["label"] = ""; }, false},
      {"button label of 121 units",
       [](Json& s) { s["contentButtons"][0]["label"] = std::string(121, 'a'); }, false},
      {"allowed symbol", [](Json& s) { s["contentButtons"][0]["symbol"] = "chart.bar"; }, true},
      {"unknown symbol", [](Json& s) { s["contentButtons"][0]["symbol"] = "star"; }, false},
      {"null symbol", [](Json& s) { s["contentButtons"][0]["symbol"] = nullptr; }, true},
      {"button frame of width 0", [](Json& s) { s["contentButtons"][0]["frame"]["width"] = 0; },
       false},
      {"button frame with a fifth key", [](Json& s) { s["contentButtons"][0]["frame"]["z"] = 0; },
       false},
      {"button with an extra key", [](Json& s) { s["contentButtons"][0]["tint"] = "red"; }, false},
      {"button missing modal", [](Json& s) { s["contentButtons"][0].erase("modal"); }, false},
      {"button modal as string", [](Json& s) { s["contentButtons"][0]["modal"] = "no"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json state = communityState();
    c.change(state);
    auto accepted = NativeChromeState::fromMessage(state);
    EXPECT_EQ(accepted.has_value(), c.accepted);
    // fromMessage and isValid must agree: whatever the reader lets through has to pass the state's
    // own check as well. A refused record has no state to ask.
    if (accepted) {
      EXPECT_TRUE(accepted->isValid());
    }
  }
}

TEST(ChromeStateTest, ReadsEveryField) {
  auto s = NativeChromeState::fromMessage(communityState());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->page, "community");
  EXPECT_EQ(s->title, "Мой проект");
  EXPECT_EQ(s->accountFrame, (NativeChromeFrame{300, 40, 80, 32}));
  EXPECT_EQ(s->communitySection, "plugins");
  ASSERT_TRUE(s->contentButtons);
  EXPECT_EQ(s->contentButtons->at(1).id, "share-1_x");
  EXPECT_FALSE(s->contentButtons->at(1).symbol);
  // Writing the record back out gives a record equal to it.
  EXPECT_EQ(NativeChromeState::fromMessage(testing::toJson(*s)), s);
  // Shows that equality looks at the buttons. Without this, the round trip above would also
  // succeed if the comparison ignored them.
  Json withoutButtons = communityState();
  withoutButtons["contentButtons"] = Json::array();
  EXPECT_NE(NativeChromeState::fromMessage(withoutButtons), s);
}

// The limit on the whole record is 32768, measured on compact JSON. Padding goes into the playback
// frame because an extra key there causes no refusal, so size is the only thing that decides.
TEST(ChromeStateTest, CompactSizeBoundIsInclusive) {
  // Keys that a frame does not define are ignored when read, but they count for the size.
  Json s = communityState();
  // The empty pad goes in before measuring, so its key, quotes and separators are already part of
  // base.
  s["playbackFrame"]["pad"] = "";
  // The page's JSON text writes whole numbers without a fraction, as the size count does.
  auto size = [](const Json& v) { return json::compactSize(v, SIZE_MAX); };
  std::size_t base = size(s);
  // Each ASCII p adds one to the size. With a base of 1000, 31768 letters would land exactly on
  // the limit.
  s["playbackFrame"]["pad"] = std::string(32768 - base, 'p');
  ASSERT_EQ(size(s), 32768u);
  EXPECT_TRUE(NativeChromeState::fromMessage(s));
  s["playbackFrame"]["pad"] = std::string(32768 - base + 1, 'p');
  EXPECT_FALSE(NativeChromeState::fromMessage(s));
}

// The limits on single fields must not clash with the limit on the whole: a page that fills its
// button list completely still gets its record through. Raising a button limit means checking this
// sum again.
TEST(ChromeStateTest, TheLargestAcceptedRecordFitsTheByteBound) {
  Json s = communityState();
  s["contentButtons"] = Json::array();
  for (int i = 0; i < 32; ++i) {
    // i + 10 runs from 10 to 41, always two digits, so every ID has 62 + 2 = 64 characters, the
    // longest allowed, and no two are alike.
    Json b = button(std::string(62, 'a') + std::to_string(i + 10));
    // 120 is the longest label accepted. With the ID and the 21 characters of the symbol, a button
    // holds 64 + 120 + 21 = 205 characters of text, or 6560 for all 32.
    b["label"] = std::string(120, 'x');
    b["symbol"] = "square.and.arrow.down";
    s["contentButtons"].push_back(b);
  }
  ASSERT_LE(json::compactSize(s, SIZE_MAX), 32768u);
  EXPECT_TRUE(NativeChromeState::fromMessage(s));
}

// fromMessage can produce this very state, yet each action asked below is refused, even page.home,
// although the screen is home and no modal is open.
TEST(ChromeStateTest, DefaultStateIsValidAndAllowsNothing) {
  NativeChromeState d = defaultChromeState();
  EXPECT_TRUE(d.isValid());
  EXPECT_EQ(d.title, "Trevolin");
  EXPECT_TRUE(d.loop);
  // Every field, as the page would publish it: the optional ones absent, not empty.
  EXPECT_EQ(NativeChromeState::fromMessage({{"version", 1},
                                            {"scopeID", "00000000-0000-0000-0000-000000000000"},
                                            {"screen", "home"},
                                            {"page", "home"},
                                            {"title", "Trevolin"},
                                            {"modalOpen", false},
                                            {"closing", false},
                                            {"canUndo", false},
                                            {"canRedo", false},
                                            {"playing", false},
                                            {"loop", true},
                                            {"expanded", false},
                                            {"playbackVisible", false},
                                            {"activeTool", "movement"},
                                            {"communityTab", "templates"}}),
            d);
  for (const char* action :
       {"page.home", "home.create", "home.menu", "account.connect", "editor.undo", "tool.pen"}) {
    EXPECT_FALSE(d.allows(action)) << action;
  }
  EXPECT_FALSE(d.allowsCommunitySearch());
  EXPECT_FALSE(d.allowsContentButton("add"));
  // Asking with the ID that means no scope must not open a sheet either: having no scope cannot
  // count as a match.
  EXPECT_FALSE(d.allowsCreatorSheet(std::string(kNoScopeID)));
}

struct AllowsCase {
  const char* label;
  std::function<void(NativeChromeState&)> change;
  const char* action;
  bool allowed;
};

// An action must fit the screen, then the flags that enable it; modalOpen or closing refuses even
// the tabs. An action name that is not known gives false, not an error.
TEST(ChromeStateTest, AllowsFollowsScreenAndState) {
  auto editor = [](NativeChromeState& s) { s.screen = "editor"; };
  // The account needs a frame with an area: 0 by 10 is refused and 10 by 10 accepted. Undo needs
  // both the editor and canUndo, so the flag alone changes nothing on home.
  const AllowsCase cases[] = {
      {"home page creates", [](NativeChromeState&) {}, "home.create", true},
      {"menu on home", [](NativeChromeState&) {}, "home.menu", true},
      {"import on design page", [](NativeChromeState& s) { s.page = "design"; }, "home.import",
       false},
      {"tabs always", [](NativeChromeState& s) { s.page = "feed"; }, "page.settings", true},
      {"unknown action", [](NativeChromeState&) {}, "page.profile", false},
      {"modal blocks all", [](NativeChromeState& s) { s.modalOpen = true; }, "page.home", false},
      {"closing blocks all", [](NativeChromeState& s) { s.closing = true; }, "page.home", false},
      {"undo on home never", [](NativeChromeState& s) { s.canUndo = true; }, "editor.undo", false},
      {"account without frame", [](NativeChromeState&) {}, "account.connect", false},
      {"account with empty frame",
       [](NativeChromeState& s) { s.accountFrame = NativeChromeFrame{0, 0, 0, 10}; },
       "account.connect", false},
      {"account with usable frame",
       [](NativeChromeState& s) { s.accountFrame = NativeChromeFrame{0, 0, 10, 10}; },
       "account.connect", true},
      {"section without section", [](NativeChromeState& s) { s.page = "community"; },
       "community.section.kits", false},
      {"section on community",
       [](NativeChromeState& s) {
         // Both are needed, as the case before shows with the page alone. The current section is
         // kits while the action asks for works, so the section only has to be present, not to
         // match.
         s.page = "community";
         s.communitySection = "kits";
       },
       "community.section.works", true},
      {"community tab elsewhere", [](NativeChromeState&) {}, "community.saved", false},
      {"community tab on community", [](NativeChromeState& s) { s.page = "community"; },
       "community.saved", true},
      {"editor undo",
       [&](NativeChromeState& s) {
         editor(s);
         s.canUndo = true;
       },
       "editor.undo", true},
      {"editor undo disabled", editor, "editor.undo", false},
      {"editor redo",
       [&](NativeChromeState& s) {
         editor(s);
         s.canRedo = true;
       },
       "editor.redo", true},
      {"editor tool", editor, "tool.effects", true},
      {"editor workspace", editor, "editor.workspace-settings", true},
      {"editor tab action", editor, "page.home", false},
      {"playback hidden", editor, "playback.toggle", false},
      {"playback shown",
       [&](NativeChromeState& s) {
         editor(s);
         s.playbackVisible = true;
       },
       "playback.loop", true},
      {"previous needs undo",
       [&](NativeChromeState& s) {
         // Visible controls are enough for loop but not for stepping: previous also follows
         // canUndo, and next follows canRedo. The next case adds only canUndo, which turns the
         // answer to true.
         editor(s);
         s.playbackVisible = true;
       },
       "playback.previous", false},
      {"previous",
       [&](NativeChromeState& s) {
         editor(s);
         s.playbackVisible = true;
         s.canUndo = true;
       },
       "playback.previous", true},
      {"next",
       [&](NativeChromeState& s) {
         editor(s);
         s.playbackVisible = true;
         s.canRedo = true;
       },
       "playback.next", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NativeChromeState s = testing::homeState();
    c.change(s);
    EXPECT_EQ(s.allows(c.action), c.allowed);
  }
}

// A content button acts only when its modal flag equals modalOpen. Of the four pairings, a modal
// button with the modal open and an ordinary one with it closed are allowed; the two mixed ones
// are refused.
TEST(ChromeStateTest, SearchContentButtonsAndCreatorSheets) {
  NativeChromeState s = *NativeChromeState::fromMessage(communityState());
  EXPECT_TRUE(s.allowsCommunitySearch());
  s.communitySearchFrame->height = 0;
  EXPECT_FALSE(s.allowsCommunitySearch());

  s = *NativeChromeState::fromMessage(communityState());
  s.contentButtons->at(1).modal = true;
  EXPECT_TRUE(s.allowsContentButton("add"));
  EXPECT_FALSE(s.allowsContentButton("share-1_x"));
  EXPECT_FALSE(s.allowsContentButton("missing"));
  s.modalOpen = true;  // a modal button acts while the page's modal is open, though allows() is off
  EXPECT_TRUE(s.allowsContentButton("share-1_x"));
  EXPECT_FALSE(s.allowsContentButton("add"));
  EXPECT_FALSE(s.allows("page.home"));
  s.contentButtons->at(1).disabled = true;
  EXPECT_FALSE(s.allowsContentButton("share-1_x"));
  s.screen = "editor";  // content buttons ignore the screen
  // Closed again so that the ordinary button matches; otherwise its refusal would say nothing
  // about the screen.
  s.modalOpen = false;
  EXPECT_TRUE(s.allowsContentButton("add"));

  s = *NativeChromeState::fromMessage(communityState());
  EXPECT_TRUE(s.allowsCreatorSheet(kScope));
  EXPECT_FALSE(s.allowsCreatorSheet("3F2504E0-4F89-11D3-9A0C-0305E82C3302"));
  EXPECT_FALSE(s.allowsCreatorSheet("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));  // exact compare
  // Creator sheets are allowed on the community and settings pages, while home refuses them even
  // with the right scope.
  s.page = "settings";
  EXPECT_TRUE(s.allowsCreatorSheet(kScope));
  s.page = "home";
  EXPECT_FALSE(s.allowsCreatorSheet(kScope));
}

// Each condition of the community search and of a content button on its own, from a record
// where both hold (the button "add" is an ordinary one).
TEST(ChromeStateTest, SearchAndContentButtonsNeedEachOfTheirConditions) {
  struct Case {
    const char* label;
    std::function<void(NativeChromeState&)> change;
    bool search;
    bool button;
  };
  // Screen, page, section and search frame affect only the search; modalOpen, closing and the
  // scope affect both. An invalid button can exist here because its label is emptied after
  // reading, so allowsContentButton has to check validity itself.
  const Case cases[] = {
      {"as published", [](NativeChromeState&) {}, true, true},
      {"no scope open", [](NativeChromeState& s) { s.scopeID = std::string(kNoScopeID); }, false,
       false},
      {"editor screen", [](NativeChromeState& s) { s.screen = "editor"; }, false, true},
      {"another page", [](NativeChromeState& s) { s.page = "settings"; }, false, true},
      {"page modal", [](NativeChromeState& s) { s.modalOpen = true; }, false, false},
      {"closing", [](NativeChromeState& s) { s.closing = true; }, false, false},
      {"no section", [](NativeChromeState& s) { s.communitySection.reset(); }, false, true},
      {"no search frame", [](NativeChromeState& s) { s.communitySearchFrame.reset(); }, false,
       true},
      {"search frame of width 0", [](NativeChromeState& s) { s.communitySearchFrame->width = 0; },
       false, true},
      {"button disabled", [](NativeChromeState& s) { s.contentButtons->at(0).disabled = true; },
       true, false},
      {"button invalid", [](NativeChromeState& s) { s.contentButtons->at(0).label = ""; }, true,
       false},
      {"no buttons", [](NativeChromeState& s) { s.contentButtons.reset(); }, true, false},
      {"a later disabled button of the same id",
       [](NativeChromeState& s) {
         // The first button with the ID decides, so the disabled copy at the end has no effect.
         // Such a list could not arrive through fromMessage, which refuses duplicate IDs.
         NativeContentButton again = s.contentButtons->at(0);
         again.disabled = true;
         s.contentButtons->push_back(again);
       },
       true, true},
      {"modal button, closing",
       [](NativeChromeState& s) {
         // modal and modalOpen are set together so that they match and the button would act;
         // closing is then the only reason left to refuse. The next case does the same for the
         // scope.
         s.contentButtons->at(0).modal = true;
         s.modalOpen = true;
         s.closing = true;
       },
       false, false},
      {"modal button, no scope open",
       [](NativeChromeState& s) {
         s.contentButtons->at(0).modal = true;
         s.modalOpen = true;
         s.scopeID = std::string(kNoScopeID);
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NativeChromeState s = *NativeChromeState::fromMessage(communityState());
    c.change(s);
    EXPECT_EQ(s.allowsCommunitySearch(), c.search);
    EXPECT_EQ(s.allowsContentButton("add"), c.button);
  }
}

// Whether an open sheet may stay depends on its kind, the page, the screen and the scope. A
// creator profile stays on settings and community; a main menu stays on home and not on settings.
TEST(ChromeStateTest, KeepsSheetsThatStillBelong) {
  NativeSheetRequest profile{"p", kScope, NativeSheetRequest::Kind::creatorProfile, "", {}, {}};
  NativeSheetRequest menu{"m", kScope, NativeSheetRequest::Kind::mainMenu, "", {}, {}};
  NativeChromeState s = testing::homeState("settings");
  EXPECT_TRUE(s.keepsSheet(profile));
  EXPECT_FALSE(s.keepsSheet(menu));
  s.page = "community";
  EXPECT_TRUE(s.keepsSheet(profile));
  s.modalOpen = true;  // a page modal does not end a sheet
  EXPECT_TRUE(s.keepsSheet(profile));
  s.closing = true;
  EXPECT_FALSE(s.keepsSheet(profile));
  // A new state also clears modalOpen and closing, which would otherwise carry over into the next
  // answers.
  s = testing::homeState("home");
  EXPECT_TRUE(s.keepsSheet(menu));
  s.screen = "editor";
  EXPECT_FALSE(s.keepsSheet(menu));
  s = testing::homeState("home");
  // Everything else still fits the menu; only the last digit of the scope differs, so a sheet does
  // not outlive its scope.
  s.scopeID = "3F2504E0-4F89-11D3-9A0C-0305E82C3302";
  EXPECT_FALSE(s.keepsSheet(menu));
}

}  // namespace
}  // namespace trevolin
