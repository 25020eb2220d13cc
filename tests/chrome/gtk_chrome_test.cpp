// The chrome's widgets under a real GTK, over a stand-in web view: what shows for each state,
// what a tap sends, what a screen reader reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "bridge/events.h"
#include "chrome/chrome_constants.h"
#include "chrome/chrome_harness.h"
#include "chrome/shortcuts.h"
#include "common/gobject_ptr.h"
#include "input/real_input.h"
#include "main_loop.h"
#include "state/localized.h"
#include "state/preferences.h"
#include "ui/symbols.h"

namespace trevolin::chrome {
namespace {

using testing::ChromeHarness;
using testing::communityState;
using testing::editorState;
using testing::homeState;
using testing::inside;

// The tests drive the chrome as a page and a user would: show(width, height) sizes the window,
// show(state) or post() delivers what the page says, and a named widget or action is then
// triggered. They check both directions: what the widgets draw and expose, and which events go
// back. chromeActions() and takeEvents() empty the record they return, so a bare call before a
// step discards earlier events and the next call covers that step alone. Visible state belongs to
// the page, so a click is expected to produce an event, and a change of selection waits for the
// next show(state). pump() runs the main loop where a result arrives later.
class ChromeViewTest : public ChromeHarness {};

TEST_F(ChromeViewTest, ScreenAndPageChooseTheBarsAndTheSelectedTab) {
  show(360, 740);
  struct Case {
    const char* screen;
    const char* page;
    const char* selectedTab;  // "" for none
    const char* title;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  const Case cases[] = {
      {"home",
       "home",
       "tab-home",
       "Trevolin",
       {"home-menu", "home-import", "home-create", "tab-bar"},
       {"community-filter", "editor-back", "editor-tools"}},
      {"home",
       "community",
       "tab-community",
       "Комьюнити",
       {"community-filter", "tab-bar"},
       {"home-menu", "home-create", "editor-export"}},
      {"home", "design", "tab-design", "Дизайн", {"tab-bar"}, {"home-menu", "community-filter"}},
      {"home", "settings", "tab-settings", "Настройки", {"tab-bar"}, {"home-create"}},
      {"home", "feed", "", "Trevolin", {"tab-bar"}, {"home-menu", "community-filter"}},
      {"editor",
       "community",
       "",
       "Intro",
       {"editor-back", "editor-project-menu", "editor-export", "editor-composition",
        "editor-workspace-settings", "editor-tools"},
       {"tab-bar", "home-menu", "community-filter", "editor-undo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + "/" + c.page);
    NativeChromeState s = homeState(c.page);
    s.screen = c.screen;
    s.title = "Intro";
    show(s);
    for (const char* name : c.shown) EXPECT_TRUE(onScreen(find(name))) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(onScreen(find(name))) << name;
    for (const auto& tab : kTabs) {
      std::string name = "tab-" + std::string(chrome::tabPage(tab));
      GtkWidget* button = find(name);
      if (!button) continue;  // the editor has no tabs
      EXPECT_EQ(static_cast<bool>(gtk_widget_has_css_class(button, "selected")),
                name == c.selectedTab)
          << name;
    }
    EXPECT_STREQ(gtk_window_get_title(window), c.title);
  }
}

// The page's title shows on every tab page: in the header's middle on a phone, at its start
// beside the tabs on a wide window.
TEST_F(ChromeViewTest, TabPagesShowTheirTitleInBothSizeClasses) {
  for (int width : {360, 1280}) {
    show(width, 800);
    for (const char* tab : {"home", "design", "community", "settings"}) {
      SCOPED_TRACE(std::to_string(width) + " " + tab);
      show(homeState(tab));
      // The expected text comes from the chrome's own headerTitle(), so this test settles where
      // the title is drawn; the wording is pinned by the table of the test before.
      std::string expected = headerTitle(homeState(tab), "ru");
      GtkWidget* title = width > 600 ? find("side-title") : nullptr;
      if (title) {
        EXPECT_TRUE(gtk_widget_get_mapped(title));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(title)), expected);
      } else {
        // On the narrow window the side title still exists but must be unmapped, otherwise the
        // same title would be drawn twice.
        EXPECT_FALSE(gtk_widget_get_mapped(find("side-title")));
        GtkWidget* middle = adw_header_bar_get_title_widget(ADW_HEADER_BAR(find("top-bar")));
        ASSERT_TRUE(GTK_IS_LABEL(middle));
        EXPECT_TRUE(gtk_widget_get_mapped(middle));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(middle)), expected);
      }
    }
  }
}

// On a phone the editor's header leaves the project's title little room beside its six
// buttons: a title that does not fit on one line takes two, rather than being cut.
TEST_F(ChromeViewTest, TheEditorTitleReadsWholeOnAPhone) {
  show(360, 740);
  const struct {
    const char* language;
    const char* title;
  } cases[] = {{"ru", "Моя анимация"}, {"en", "My animation"}, {"uk", "Моя анімація"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    inside(*controller).preferences.set({"light", c.language, "blue"});
    NativeChromeState s = editorState();
    s.title = c.title;
    show(s);
    GtkWidget* middle = adw_header_bar_get_title_widget(ADW_HEADER_BAR(find("top-bar")));
    GtkWidget* label = nullptr;
    // The editor's title widget may hold more than one label, so the tree is searched for the one
    // with the project's title. The lambda calls itself, which is why it is a std::function and
    // not auto.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_LABEL(w) && gtk_label_get_text(GTK_LABEL(w)) == std::string_view(c.title)) {
        label = w;
      }
      for (GtkWidget* k = gtk_widget_get_first_child(w); k; k = gtk_widget_get_next_sibling(k)) {
        walk(k);
      }
    };
    walk(middle);
    ASSERT_NE(label, nullptr);
    // Pango reports an ellipsized layout when some line was shortened. A title wrapped onto a
    // second line therefore passes, and one ending in dots fails.
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))));
  }
}

// The page owns the selection. A tap on another tab becomes a request, and the highlight moves
// when the page answers with a new state, so the bar cannot show a page that was not opened.
TEST_F(ChromeViewTest, TabsAskThePageAndNeverSelectThemselves) {
  show(360, 740);
  show(homeState("design"));
  chromeActions();
  activate("chrome.page.design");
  EXPECT_TRUE(chromeActions().empty());  // the current tab sends nothing
  g_signal_emit_by_name(find("tab-community"), "clicked");
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"page.community"});
  // Lets queued work run before the classes are read, so a selection that changed a little later
  // would be caught too.
  pump();
  EXPECT_TRUE(gtk_widget_has_css_class(find("tab-design"), "selected"));
  EXPECT_FALSE(gtk_widget_has_css_class(find("tab-community"), "selected"));
}

// Three separate conditions block the bar: no scope, an open modal, and closing. In each the bar
// must stay visible while pointer, keyboard and screen reader are all shut out.
TEST_F(ChromeViewTest, ABlockedTabBarStaysDrawnButTakesNoInput) {
  show(360, 740);
  const std::function<void(NativeChromeState&)> blockers[] = {
      [](auto& s) { s.scopeID = std::string(kNoScopeID); },
      [](auto& s) { s.modalOpen = true; },
      [](auto& s) { s.closing = true; },
  };
  GtkWidget* tabs = find("tab-bar");
  for (const auto& block : blockers) {
    // A fresh state per round makes each blocker act alone, and showing it unblocked first proves
    // that the bar recovers from the round before.
    NativeChromeState s = homeState();
    show(s);
    // The focus is put inside the bar first, so that blocking has to push it out; a bar that
    // merely refuses new focus would fail below.
    gtk_widget_grab_focus(find("tab-design"));
    EXPECT_TRUE(gtk_widget_get_can_target(tabs));
    block(s);
    show(s);
    EXPECT_TRUE(onScreen(tabs));
    EXPECT_FALSE(gtk_widget_get_can_target(tabs));
    EXPECT_FALSE(gtk_widget_get_can_focus(tabs));
    EXPECT_FALSE(gtk_widget_is_focus(find("tab-design")));
    // GTK's check returns null when the state matches and a description of the mismatch otherwise,
    // so null here means the bar is hidden from screen readers.
    EXPECT_TRUE(gtk_test_accessible_check_state(GTK_ACCESSIBLE(tabs), GTK_ACCESSIBLE_STATE_HIDDEN,
                                                TRUE) == nullptr);
  }
}

// Clicks the home buttons while they are allowed, then opens a modal and expects all three to be
// insensitive and the create action to send nothing.
TEST_F(ChromeViewTest, ToolbarButtonsFollowAllowsAndSendTheirActions) {
  show(360, 740);
  show(homeState("home"));
  chromeActions();
  for (const char* name : {"home-menu", "home-create"}) {
    EXPECT_TRUE(gtk_widget_is_sensitive(find(name))) << name;
    g_signal_emit_by_name(find(name), "clicked");
  }
  EXPECT_EQ(chromeActions(), (std::vector<std::string>{"home.menu", "home.create"}));
  // Import opens the picker, and tells the page nothing.
  g_signal_emit_by_name(find("home-import"), "clicked");
  // The harness's picker keeps one entry for each time it is opened, so the size counts the
  // openings.
  EXPECT_EQ(picker->opened.size(), 1u);
  EXPECT_TRUE(chromeActions().empty());

  NativeChromeState modal = homeState("home");
  modal.modalOpen = true;
  show(modal);
  for (const char* name : {"home-menu", "home-import", "home-create"}) {
    EXPECT_FALSE(gtk_widget_is_sensitive(find(name))) << name;
  }
  // Fails when the activation is reported as run and an action was also sent. A refused activation
  // passes, and so does one that runs without sending anything.
  EXPECT_FALSE(activate("chrome.home.create") && !chromeActions().empty());
}

// The button's accessible label stays fixed while its description names the current choice, and
// the action's state carries the same choice for the menu's mark.
TEST_F(ChromeViewTest, TheFilterMenuMarksTheTabAndAlwaysSends) {
  show(360, 740);
  NativeChromeState s = communityState();
  s.communityTab = "saved";
  show(s);
  GtkWidget* filter = find("community-filter");
  EXPECT_TRUE(hasLabel(filter, "Фильтр публикаций"));
  EXPECT_TRUE(hasDescription(filter, "Сохранённое"));
  // The call hands over a reference to the variant, so it is released once the string has been
  // compared.
  GVariant* state = g_action_group_get_action_state(view->actions().group(), "community-filter");
  EXPECT_STREQ(g_variant_get_string(state, nullptr), "saved");
  g_variant_unref(state);
  chromeActions();
  // "saved" is already the current value and is sent all the same. This differs from the tab bar,
  // where choosing the current page sends nothing.
  activate("chrome.community-filter", g_variant_new_string("saved"));
  activate("chrome.community-filter", g_variant_new_string("yours"));
  EXPECT_EQ(chromeActions(), (std::vector<std::string>{"community.saved", "community.yours"}));
  s.communityTab = "templates";
  show(s);
  // The "templates" tab is described as all publications.
  EXPECT_TRUE(hasDescription(filter, "Все публикации"));
}

// Takes the frames from the state and compares them with the bounds of the drawn widgets, then
// tries a frame that is too small, a modal, and a frame without width.
TEST_F(ChromeViewTest, PlacedControlsSitAtTheirFramesAndFollowTheModalRule) {
  show(360, 740);
  NativeChromeState s = communityState();
  show(s);
  struct Placed {
    const char* name;
    NativeChromeFrame frame;
  };
  // The frames are copied out here, so the later changes to s leave the expected values alone. The
  // names are used again for the modal check.
  const Placed placed[] = {{"section-picker", *s.communityFrame},
                           {"community-search", *s.communitySearchFrame},
                           {"account-button", *s.accountFrame}};
  for (const auto& p : placed) {
    SCOPED_TRACE(p.name);
    GtkWidget* widget = find(p.name);
    ASSERT_TRUE(onScreen(widget));
    graphene_rect_t r = bounds(widget);
    EXPECT_NEAR(r.origin.x, p.frame.x, 0.01);
    EXPECT_NEAR(r.origin.y, p.frame.y, 0.01);
    EXPECT_NEAR(r.size.width, p.frame.width, 0.01);
    EXPECT_NEAR(r.size.height, p.frame.height, 0.01);
  }
  // A frame below what the control can be drawn in: it keeps its minimum, centred on it.
  s.accountFrame = NativeChromeFrame{100, 300, 20, 4};
  show(s);
  graphene_rect_t r = bounds(find("account-button"));
  EXPECT_GE(r.size.width, 20);
  EXPECT_GE(r.size.height, 4);
  // The centre of the frame is 100 + 20 / 2 = 110 across and 300 + 4 / 2 = 302 down. One pixel of
  // tolerance leaves room for rounding when the control's minimum is centred on it.
  EXPECT_NEAR(r.origin.x + r.size.width / 2, 110, 1);
  EXPECT_NEAR(r.origin.y + r.size.height / 2, 302, 1);

  // A modal: still planned, but neither drawn, touched nor read; the search gives up the keys.
  s = communityState();
  // Shown without the modal first, because the search text has to be on screen before it can hold
  // the focus that the modal is meant to take away.
  show(s);
  gtk_widget_grab_focus(find("community-search-text"));
  s.modalOpen = true;
  show(s);
  for (const auto& p : placed) EXPECT_FALSE(onScreen(find(p.name))) << p.name;
  EXPECT_FALSE(gtk_widget_is_focus(find("community-search-text")));
  // The editor's playback bar follows its frame the same way.
  show(editorState());
  EXPECT_TRUE(onScreen(find("playback-controls")));
  graphene_rect_t p = bounds(find("playback-controls"));
  // The bar is centred in the 360 px window: 60 + 240 leaves another 60 on the right.
  EXPECT_EQ(p.origin.x, 60);
  EXPECT_EQ(p.size.width, 240);
  NativeChromeState hidden = editorState();
  // A frame with no width hides the control. That is a different rule from the small 20 by 4 frame
  // above, which is still drawn at the control's minimum size.
  hidden.playbackFrame->width = 0;
  show(hidden);
  EXPECT_FALSE(onScreen(find("playback-controls")));
}

// Frames may reach 16384 px; a control drawn that large takes gigabytes (or crashes the GL
// renderer). What can be seen is the slot and a margin: a control never goes beyond it.
TEST_F(ChromeViewTest, FramesBeyondTheSlotAreCutToIt) {
  show(360, 740);
  struct Case {
    const char* label;
    NativeChromeFrame frame;
  };
  // The sums keep one edge inside the slot: -16384 + (16384 + 200) ends at x = 200, and the third
  // frame ends at 10, 10. Cutting must therefore work from the left and top as well as from the
  // right and bottom.
  const Case cases[] = {
      {"the largest frame", {0, 0, 16384, 16384}},
      {"from far left into the slot", {-16384, 100, 16384 + 200, 44}},
      {"from far above and left", {-16384, -16384, 16384 + 10, 16384 + 10}},
      {"wholly beyond the slot", {16000, 16000, 384, 384}},
  };
  const int margin = chrome::kPlacementMargin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NativeChromeState s = communityState();
    s.accountFrame = c.frame;
    s.communitySearchFrame = c.frame;
    NativeContentButton button;
    button.id = "huge";
    button.label = "Huge";
    button.frame = c.frame;
    s.contentButtons = {button};
    show(s);
    for (const char* name : {"account-button", "community-search", "content-button:huge"}) {
      SCOPED_TRACE(name);
      GtkWidget* widget = find(name);
      ASSERT_TRUE(widget);
      // The widest a control may get is the slot plus the margin on both sides, 360 + 2 * margin;
      // the height follows the same rule with 740.
      EXPECT_LE(gtk_widget_get_width(widget), 360 + 2 * margin);
      EXPECT_LE(gtk_widget_get_height(widget), 740 + 2 * margin);
      graphene_rect_t r = bounds(widget);
      // Inside means all four edges lie within the slot widened by the margin. The size check
      // alone would miss a small control that sticks out on one side.
      bool inside = r.origin.x >= -margin && r.origin.y >= -margin &&
                    r.origin.x + r.size.width <= 360 + margin &&
                    r.origin.y + r.size.height <= 740 + margin;
      // A frame wholly beyond the slot keeps its place there, as small as it can be drawn.
      bool away = r.origin.x >= 360 + margin || r.origin.y >= 740 + margin;
      EXPECT_TRUE(inside || away) << r.origin.x << "," << r.origin.y << " " << r.size.width << "x"
                                  << r.size.height;
    }
    // Drawn with the renderer of the run (GL unless GSK_RENDERER says otherwise).
    EXPECT_TRUE(screenshot("chrome-frames-beyond-the-slot"));
  }
  // Where a frame lies within the slot, the control is exactly there.
  GdkRectangle kept = chrome::FrameLayer::position({-20, 700, 100, 60}, 10, 10, 360, 740);
  EXPECT_EQ(kept.x, -20);
  EXPECT_EQ(kept.y, 700);
  EXPECT_EQ(kept.width, 100);
  EXPECT_EQ(kept.height, 60);
}

// The picker has two modes, chosen by whether the state carries a community section: with one it
// lists sections, without one it lists the three tabs. In both, the active segment comes from the
// state.
TEST_F(ChromeViewTest, ThePickerRestoresItsSegmentAndSendsOnlyChanges) {
  show(360, 740);
  NativeChromeState s = communityState();
  show(s);
  EXPECT_TRUE(hasLabel(find("section-picker"), "Раздел комьюнити"));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(find("section-kits"))), "UI Kits");
  chromeActions();
  // A click flips a GTK toggle button by itself, so the picker has to put the old selection back
  // after sending the action; the two checks below look for that.
  g_signal_emit_by_name(find("section-plugins"), "clicked");
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"community.section.plugins"});
  // Until the page answers, the selection stays where the state has it.
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find("section-works"))));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find("section-plugins"))));
  // Clicking the active segment would switch it off by default. It must stay on, and since nothing
  // changed, nothing is sent.
  g_signal_emit_by_name(find("section-works"), "clicked");
  EXPECT_TRUE(chromeActions().empty());
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find("section-works"))));
  // Without a section: the three tabs.
  s.communitySection.reset();
  s.communityTab = "saved";
  show(s);
  // The segments of the other mode are removed from the tree, not just hidden, so looking one up
  // gives null.
  EXPECT_EQ(find("section-works"), nullptr);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(find("section-saved"))));
  g_signal_emit_by_name(find("section-yours"), "clicked");
  // In this mode a segment sends the same action name as the filter menu does for that tab.
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"community.yours"});
}

// Every segment of the picker can be read in a phone's 328 px frame, in every language and
// in both modes (sections, and the three tabs).
TEST_F(ChromeViewTest, ThePickerIsLegibleOnAPhone) {
  show(360, 740);
  for (const char* language : {"ru", "en", "uk"}) {
    for (bool sections : {true, false}) {
      SCOPED_TRACE(std::string(language) + (sections ? " sections" : " tabs"));
      inside(*controller).preferences.set({"light", language, "blue"});
      NativeChromeState s = communityState();
      if (!sections) {
        s.communitySection.reset();
        s.communityTab = "saved";
      }
      show(s);
      GtkWidget* segmented = find("section-picker");
      ASSERT_NE(segmented, nullptr);
      int segments = 0;
      // The labels cut short, once the rebuilt segments have their size.
      auto cut = [&] {
        std::vector<std::string> labels;
        // The lambda runs many times while the wait below polls it, so the count starts again on
        // each run; otherwise it would add up over the polls.
        segments = 0;
        for (GtkWidget* b = gtk_widget_get_first_child(segmented); b;
             b = gtk_widget_get_next_sibling(b)) {
          GtkLabel* label = GTK_LABEL(gtk_button_get_child(GTK_BUTTON(b)));
          if (pango_layout_is_ellipsized(gtk_label_get_layout(label))) {
            labels.emplace_back(gtk_label_get_text(label));
          }
          ++segments;
        }
        return labels;
      };
      // Polls for up to two seconds because new segments get their size in a later layout pass.
      // The outcome is not checked here: the comparison that follows then lists the labels that
      // are still cut.
      testing::runMainLoopUntil([&] { return cut().empty(); }, std::chrono::seconds(2));
      EXPECT_EQ(cut(), std::vector<std::string>{});
      EXPECT_LE(gtk_widget_get_width(segmented), 328);
      // Four sections or three tabs. The count also guards the check above, since a picker with no
      // segments would have no cut labels and pass.
      EXPECT_EQ(segments, sections ? 4 : 3);
    }
  }
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// The bottom tabs of a phone read whole in every language ("Налаштування" is the longest).
TEST_F(ChromeViewTest, TheTabCaptionsAreWholeOnAPhone) {
  show(360, 740);
  for (const char* language : {"ru", "en", "uk"}) {
    SCOPED_TRACE(language);
    inside(*controller).preferences.set({"light", language, "blue"});
    show(homeState("settings"));
    auto cut = [&] {
      std::vector<std::string> labels;
      for (const auto& tab : chrome::kTabs) {
        GtkWidget* button = find("tab-" + std::string(chrome::tabPage(tab)));
        GtkLabel* caption =
            GTK_LABEL(gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(button))));
        if (pango_layout_is_ellipsized(gtk_label_get_layout(caption))) {
          labels.emplace_back(gtk_label_get_text(caption));
        }
      }
      return labels;
    };
    testing::runMainLoopUntil([&] { return cut().empty(); }, std::chrono::seconds(2));
    EXPECT_EQ(cut(), std::vector<std::string>{});
    graphene_rect_t bar = bounds(find("tab-bar"));
    EXPECT_LE(bar.origin.x + bar.size.width, 360.5);
  }
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// What the window shows, as its own renderer draws it (premultiplied BGRA; the window is
// opaque, so the channels read as they are).
struct Pixels {
  int width = 0;
  std::vector<guint32> data;

  AccentColor at(int x, int y) const {
    guint32 p = data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    return {((p >> 16) & 0xff) / 255.0, ((p >> 8) & 0xff) / 255.0, (p & 0xff) / 255.0};
  }
};

Pixels render(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  auto paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  graphene_rect_t all;
  graphene_rect_init(&all, 0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture = GObjectPtr<GdkTexture>::adopt(
      gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &all));
  gsk_render_node_unref(node);
  Pixels pixels{width, std::vector<guint32>(static_cast<std::size_t>(width) *
                                            static_cast<std::size_t>(height))};
  gdk_texture_download(texture.get(), reinterpret_cast<guchar*>(pixels.data.data()),
                       static_cast<gsize>(width) * 4);
  return pixels;
}

// A label's text and what it is drawn on: the colour most of its box shows (the glyphs are
// few pixels of it), and its style's colour laid over that as GTK lays it.
struct Reading {
  AccentColor text, background;
  bool drawn = false;  // some glyph stands out of the background inside the box
  double contrast() const { return contrastRatio(text, background); }
};

Reading read(const Pixels& pixels, GtkWidget* window, GtkWidget* label) {
  graphene_rect_t box;
  EXPECT_TRUE(gtk_widget_compute_bounds(label, window, &box));
  std::map<std::array<int, 3>, int> counts;
  AccentColor background{};
  int most = 0;
  for (int y = static_cast<int>(box.origin.y); y < static_cast<int>(box.origin.y + box.size.height);
       ++y) {
    for (int x = static_cast<int>(box.origin.x);
         x < static_cast<int>(box.origin.x + box.size.width); ++x) {
      AccentColor c = pixels.at(x, y);
      int& n = counts[{static_cast<int>(std::lround(c.red * 255)),
                       static_cast<int>(std::lround(c.green * 255)),
                       static_cast<int>(std::lround(c.blue * 255))}];
      if (++n > most) {
        most = n;
        background = c;
      }
    }
  }
  GdkRGBA colour;
#if GTK_CHECK_VERSION(4, 10, 0)
  gtk_widget_get_color(label, &colour);
#else
  gtk_style_context_get_color(gtk_widget_get_style_context(label), &colour);
#endif
  auto over = [&](double text, double under) {
    return text * colour.alpha + under * (1 - colour.alpha);
  };
  bool drawn = false;
  for (const auto& [rgb, n] : counts) {
    AccentColor c{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
    drawn = drawn || contrastRatio(c, background) >= 2;
  }
  return {{over(colour.red, background.red), over(colour.green, background.green),
           over(colour.blue, background.blue)},
          background,
          drawn};
}

void paintFlat(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
  double v = *static_cast<const double*>(data);
  cairo_set_source_rgb(cr, v, v, v);
  cairo_paint(cr);
}

// A phone's tabs and picker segments are touch targets, and every tab's caption reads at
// 4.5:1 on what it is drawn on (the selected one in the accent), in both themes, with every
// accent, over a black or a white page (the bar lets a little of it through).
TEST_F(ChromeViewTest, PhoneTabsAreTouchTargetsAndTheirCaptionsRead) {
  show(360, 740);
  show(communityState());
  std::vector<GtkWidget*> targets;
  for (const auto& tab : chrome::kTabs)
    targets.push_back(find("tab-" + std::string(chrome::tabPage(tab))));
  for (GtkWidget* b = gtk_widget_get_first_child(find("section-picker")); b;
       b = gtk_widget_get_next_sibling(b)) {
    targets.push_back(b);
  }
  EXPECT_EQ(targets.size(), chrome::kTabs.size() + 4);
  for (GtkWidget* target : targets) {
    SCOPED_TRACE(gtk_widget_get_name(target));
    EXPECT_GE(gtk_widget_get_height(target), 44);
  }

  double pageShade = 0;
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(web), paintFlat, &pageShade, nullptr);
  for (const char* theme : {"light", "dark"}) {
    for (std::string_view accent : kAccents) {
      inside(*controller).preferences.set({theme, "en", std::string(accent)});
      for (double under : {0.0, 1.0}) {
        pageShade = under;
        for (const auto& selected : chrome::kTabs) {
          show(homeState(std::string(chrome::tabPage(selected))));
          gtk_widget_queue_draw(web);
          pump();
          Pixels pixels = render(window);
          for (const auto& tab : chrome::kTabs) {
            GtkWidget* button = find("tab-" + std::string(chrome::tabPage(tab)));
            GtkWidget* caption =
                gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(button)));
            Reading r = read(pixels, GTK_WIDGET(window), caption);
            SCOPED_TRACE(std::string(theme) + " " + std::string(accent) + ", page " +
                         (under > 0 ? "white" : "black") + ", " +
                         std::string(chrome::tabPage(tab)) +
                         (&tab == &selected ? " selected" : "") + ": " + hexOf(r.text) + " on " +
                         hexOf(r.background));
            EXPECT_GE(r.contrast(), 4.5);
            EXPECT_TRUE(r.drawn);
          }
        }
      }
    }
  }
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// Follows one field through typing, a long paste, a query from the page, the clear button and
// Escape. The rule behind it: the user's text wins while the field has the focus, the page's query
// wins once it has not.
TEST_F(ChromeViewTest, TheSearchFieldCapsSendsAndFollowsThePage) {
  show(360, 740);
  NativeChromeState s = communityState();
  s.communityQuery = "cats";
  show(s);
  GtkWidget* text = find("community-search-text");
  GtkWidget* clear = find("community-search-clear");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(text)), "cats");
  EXPECT_TRUE(onScreen(clear));
  EXPECT_TRUE(hasLabel(clear, "Очистить поиск"));
  takeEvents();
  // Keeps the search events and drops the rest. The call empties the whole record, so each use
  // reports what happened since the one before.
  auto searches = [&] {
    std::vector<std::string> values;
    for (const auto& e : takeEvents()) {
      if (e.name == events::kCommunitySearch) values.push_back(e.detail.value("value", ""));
    }
    return values;
  };
  gtk_widget_grab_focus(text);
  // An end of -1 means up to the last character, so this empties the field. The empty query must
  // be sent, or the page would go on filtering by "cats".
  gtk_editable_delete_text(GTK_EDITABLE(text), 0, -1);
  EXPECT_EQ(searches(), std::vector<std::string>{""});
  // A paste of 250 characters: the field keeps 200 and sends them once.
  int position = 0;
  // The length -1 tells GTK that the text ends at its null byte, and position is moved on by the
  // call. Cutting 250 characters to 200 changes the text again, which must not lead to a second
  // event.
  gtk_editable_insert_text(GTK_EDITABLE(text), std::string(250, 'a').c_str(), -1, &position);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(text))).size(), 200u);
  EXPECT_EQ(searches(), std::vector<std::string>{std::string(200, 'a')});
  // While typing the page's query does not replace the text...
  s.communityQuery = "dogs";
  show(s);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(text))).size(), 200u);
  // ...and when the focus goes, the page's query comes back.
  gtk_window_set_focus(window, nullptr);
  pump();
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(text)), "dogs");
  g_signal_emit_by_name(clear, "clicked");
  EXPECT_EQ(searches(), std::vector<std::string>{""});
  // The clear button goes away with the text, since an empty field has nothing to clear.
  EXPECT_FALSE(onScreen(clear));

  // Escape empties the field, a second one leaves it.
  GtkEventController* escapeKey = controllerNamed(text, "community-search-escape");
  ASSERT_NE(escapeKey, nullptr);
  // Runs the action of the first shortcut directly instead of pressing a key. The list hands out
  // its own reference to the item, which is released after use.
  auto escape = [&] {
    auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(escapeKey), 0));
    gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                 text, nullptr);
    g_object_unref(shortcut);
    pump();
  };
  gtk_widget_grab_focus(text);
  position = 0;
  gtk_editable_insert_text(GTK_EDITABLE(text), "cats", -1, &position);
  // Discards the event caused by typing "cats", so that the next check sees what Escape alone
  // sent.
  searches();
  escape();
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(text)), "");
  EXPECT_EQ(searches(), std::vector<std::string>{""});
  // The first Escape must keep the focus in the field, or there would be nothing for the second
  // one to leave. The second finds the field empty and so sends no search.
  EXPECT_TRUE(gtk_widget_has_focus(text));
  escape();
  EXPECT_FALSE(gtk_widget_has_focus(text));
  EXPECT_TRUE(searches().empty());
}

// Updates the list of page-defined buttons several times and checks that a widget lives as long as
// its id stays in the list, whatever happens to its order, label or disabled flag.
TEST_F(ChromeViewTest, ContentButtonsAreReconciledByIdAndSendTheirScope) {
  show(360, 740);
  auto item = [](std::string id, std::string label, double y) {
    NativeContentButton b;
    b.id = std::move(id);
    b.label = std::move(label);
    b.frame = {20, y, 200, 44};
    return b;
  };
  NativeChromeState s = homeState("design");
  // The label contains what GTK could read as markup, an entity and a mnemonic underscore. If any
  // of them were interpreted, the text read out would differ from the page's.
  s.contentButtons = {item("save", "<b>Save</b> & _go", 300), item("share", "Share", 360)};
  (*s.contentButtons)[1].symbol = "square.and.arrow.up";
  (*s.contentButtons)[1].prominent = true;
  show(s);
  GtkWidget* save = find("content-button:save");
  ASSERT_TRUE(onScreen(save));
  // The page's words, verbatim.
  EXPECT_TRUE(hasLabel(save, "<b>Save</b> & _go"));
  EXPECT_TRUE(gtk_widget_has_css_class(find("content-button:share"), "suggested-action"));
  graphene_rect_t r = bounds(save);
  EXPECT_EQ(r.origin.y, 300);
  EXPECT_EQ(r.size.width, 200);
  takeEvents();
  g_signal_emit_by_name(save, "clicked");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, events::kContentAction);
  EXPECT_EQ(events[0].detail.value("id", ""), "save");
  // The event carries the scope as well as the button's id, so a tap can be matched to the
  // document that the button belonged to.
  EXPECT_EQ(events[0].detail.value("scopeID", ""), testing::kScope);

  // Reordered, the keyboard on one: the survivor is the same widget, now drawn disabled, and
  // the keyboard stays where it was through the stacking again.
  // The window's focus widget, whether or not the window is active: another test's window,
  // running at the same time, may take the activation between two checks.
  GtkWidget* share = find("content-button:share");
  auto keyboardOn = [](GtkWidget* widget) {
    return gtk_root_get_focus(gtk_widget_get_root(widget)) == widget;
  };
  gtk_widget_grab_focus(share);
  ASSERT_TRUE(keyboardOn(share));
  // The order is swapped while both frames stay put, so this update tests the stacking and not the
  // placement.
  s.contentButtons = {item("share", "Share", 360), item("save", "Save", 300)};
  (*s.contentButtons)[1].disabled = true;
  show(s);
  // The pointer is compared, not the name: a new widget under the same id would look alike but
  // lose the focus and other state held by the old one.
  EXPECT_EQ(find("content-button:save"), save);
  EXPECT_TRUE(keyboardOn(share));
  EXPECT_FALSE(gtk_widget_is_sensitive(save));
  // Later above: the last one is the overlay's last child.
  EXPECT_EQ(gtk_widget_get_last_child(gtk_widget_get_parent(save)), save);
  s.contentButtons = {item("share", "Share", 360)};
  show(s);
  EXPECT_EQ(find("content-button:save"), nullptr);
  // Closing removes the content buttons even though the list still holds "share". The tab bar
  // behaves differently and stays drawn while closing.
  s.closing = true;
  show(s);
  EXPECT_EQ(find("content-button:share"), nullptr);
}

// Shows one editor state at both widths: undo and redo have buttons of their own on the wide
// window, while the narrow one offers the project menu instead.
TEST_F(ChromeViewTest, TheEditorToolbarFollowsTheSizeClass) {
  show(360, 740);
  NativeChromeState s = editorState();
  s.activeTool = "movement";
  show(s);
  EXPECT_EQ(view->sizeClass(), SizeClass::compact);
  EXPECT_TRUE(onScreen(find("editor-project-menu")));
  EXPECT_FALSE(onScreen(find("editor-undo")));
  EXPECT_TRUE(gtk_widget_is_sensitive(find("editor-project-menu")));
  // The undo button is not drawn at this width, yet its action stays enabled, so it can still be
  // run by other means such as a key.
  EXPECT_TRUE(view->actions().enabled("editor.undo"));
  EXPECT_FALSE(view->actions().enabled("editor.redo"));
  GtkWidget* movement = find("tool-movement");
  EXPECT_TRUE(gtk_widget_has_css_class(movement, "accent"));
  // The chosen tool is marked twice, by a style class for the eye and by a description for screen
  // readers; a tool that is not chosen has no description at all.
  EXPECT_TRUE(hasDescription(movement, "Выбрано"));
  EXPECT_TRUE(hasNoDescription(find("tool-shapes")));
  chromeActions();
  g_signal_emit_by_name(find("tool-install"), "clicked");
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"tool.install"});

  // The state is not sent again after the resize, so the toolbar must rearrange itself from the
  // state it already has.
  show(1280, 800);
  EXPECT_EQ(view->sizeClass(), SizeClass::regular);
  for (const char* name : {"editor-undo", "editor-redo", "editor-layers", "editor-plugins"}) {
    EXPECT_TRUE(onScreen(find(name))) << name;
  }
  EXPECT_FALSE(onScreen(find("editor-project-menu")));
  EXPECT_FALSE(gtk_widget_is_sensitive(find("editor-redo")));

  // Without a scope the editor's menu has no document to act on. The state arrives on the wide
  // window and the check is made on the narrow one, so the block has to survive the change of
  // size.
  s.scopeID = std::string(kNoScopeID);
  show(s);
  show(360, 740);
  EXPECT_FALSE(gtk_widget_is_sensitive(find("editor-project-menu")));
}

// Turns all three flags on and then off on the same widgets, checking icon, label and description,
// since a description left over from "on" would mislead a screen reader.
TEST_F(ChromeViewTest, PlaybackButtonsShowTheFlags) {
  show(360, 740);
  NativeChromeState s = editorState();
  s.playing = true;
  s.loop = true;
  s.expanded = true;
  show(s);
  GtkWidget* toggle = find("playback-toggle");
  EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(toggle)), "media-playback-pause-symbolic");
  EXPECT_TRUE(hasLabel(toggle, "Пауза"));
  EXPECT_TRUE(hasDescription(find("playback-loop"), "Включено"));
  EXPECT_TRUE(gtk_widget_has_css_class(find("playback-loop"), "accent"));
  // Loop on and off differ by their icon too, not by colour alone.
  EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(find("playback-loop"))),
               "media-playlist-repeat-symbolic");
  EXPECT_TRUE(hasLabel(find("playback-expand"), "Обычный размер холста"));
  // The step buttons follow the undo history: next needs something to redo, previous something to
  // undo.
  EXPECT_FALSE(gtk_widget_is_sensitive(find("playback-next")));  // canRedo false
  EXPECT_TRUE(gtk_widget_is_sensitive(find("playback-previous")));
  chromeActions();
  g_signal_emit_by_name(toggle, "clicked");
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"playback.toggle"});
  // The same toggle pointer is read again after this update, so the button has to be changed in
  // place and not rebuilt.
  s.playing = s.loop = s.expanded = false;
  show(s);
  EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(toggle)), "media-playback-start-symbolic");
  EXPECT_TRUE(hasNoDescription(find("playback-loop")));
  EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(find("playback-loop"))),
               "media-playlist-consecutive-symbolic");
}

// Changes the preferences without sending a new state: the widgets must react to the preference
// itself.
TEST_F(ChromeViewTest, ThemeAndLanguageChangeTheNativeWidgetsAtOnce) {
  show(360, 740);
  show(communityState());
  struct Case {
    const char* theme;
    const char* language;
    bool dark;
    const char* signIn;
  };
  // "midnight" counts as dark, and so does an empty theme.
  const Case cases[] = {{"light", "en", false, "Sign in"},
                        {"dark", "uk", true, "Увійти в обліковий запис"},
                        {"midnight", "ru", true, "Войти в аккаунт"},
                        {"", "en", true, "Sign in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + "/" + c.language);
    inside(*controller).preferences.set({c.theme, c.language, "blue"});
    pump();
    EXPECT_EQ(adw_style_manager_get_dark(adw_style_manager_get_default()), c.dark);
    EXPECT_TRUE(hasLabel(find("account-button"), c.signIn));
    // The translations are looked up by the Russian text. The create button is not drawn on the
    // community page, so this also shows that hidden widgets are relabelled.
    EXPECT_TRUE(
        hasLabel(find("home-create"), std::string(localized("Создать проект", c.language))));
  }
  // The style manager belongs to the whole process, so the light theme is put back for whatever
  // runs after this test.
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// The page tells its preferences at every start and whenever it saves its settings: the same
// ones again reach neither libadwaita (a new scheme reloads its style sheets, and the accent and
// the dark rules follow the dark flag) nor a text; what changed is drawn at once, and only that.
TEST_F(ChromeViewTest, OnlyWhatThePreferencesChangeIsAppliedAgain) {
  show(360, 740);
  show(communityState());
  struct Counts {
    int schemes = 0, darks = 0, labels = 0;
  } counts;
  auto count = [](GObject*, GParamSpec*, int* n) { ++*n; };
  AdwStyleManager* style = adw_style_manager_get_default();
  std::vector<SignalConnection> watched;
  watched.push_back(connect(G_OBJECT(style), "notify::color-scheme", count, &counts.schemes));
  watched.push_back(connect(G_OBJECT(style), "notify::dark", count, &counts.darks));
  std::function<void(GtkWidget*)> watchLabels = [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) {
      watched.push_back(connect(G_OBJECT(widget), "notify::label", count, &counts.labels));
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
      watchLabels(c);
  };
  auto setPreferences = [&](const char* theme, const char* language, const char* accent) {
    Json reply =
        answerTo({{"operation", "setPreferences"},
                  {"id", "p"},
                  {"preferences", {{"theme", theme}, {"language", language}, {"accent", accent}}}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    pump();
  };
  setPreferences("light", "en", "blue");
  watchLabels(GTK_WIDGET(window));
  struct Case {
    const char *theme, *language, *accent;
    int schemes, darks;
    bool dark, relabelled;
  };
  // Every accent is drawn blue; "midnight" is drawn dark.
  const Case cases[] = {{"light", "en", "blue", 0, 0, false, false},
                        {"light", "en", "blue", 0, 0, false, false},
                        {"light", "en", "violet", 0, 0, false, false},
                        {"dark", "en", "violet", 1, 1, true, false},
                        {"midnight", "en", "violet", 0, 0, true, false},
                        {"midnight", "uk", "violet", 0, 0, true, true},
                        {"midnight", "uk", "violet", 0, 0, true, false},
                        {"light", "ru", "blue", 1, 1, false, true},
                        {"light", "ru", "blue", 0, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + "/" + c.language + "/" + c.accent);
    counts = {};
    setPreferences(c.theme, c.language, c.accent);
    EXPECT_EQ(counts.schemes, c.schemes);
    EXPECT_EQ(counts.darks, c.darks);
    EXPECT_EQ(counts.labels > 0, c.relabelled) << counts.labels << " labels set";
    EXPECT_EQ(adw_style_manager_get_dark(style), c.dark);
    EXPECT_TRUE(
        hasLabel(find("home-create"), std::string(localized("Создать проект", c.language))));
  }
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// What a reader meets: every button named, no icon read as an unnamed image, the tab list
// named, the main menu's responses named; and an open main menu follows the language.
TEST_F(ChromeViewTest, ReadersMeetNamedControlsAndNoBareIcons) {
  // Problems under `root`, described; GTK's own window buttons are GTK's business.
  auto problems = [](GtkWidget* root) {
    std::vector<std::string> found;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
      if (!gtk_widget_get_visible(widget) || GTK_IS_WINDOW_CONTROLS(widget)) return;
      std::string name =
          G_OBJECT_TYPE_NAME(widget) + std::string(" ") + gtk_widget_get_name(widget);
      // Readers skip an icon by its role: GTK sets the hidden state itself as a widget is shown
      // or hidden (mapped or unmapped on GTK 4.18), so that state says nothing here.
      if (GTK_IS_IMAGE(widget) && gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) !=
                                      GTK_ACCESSIBLE_ROLE_PRESENTATION) {
        found.push_back("image read: " + name);
      }
      bool innerToggle = GTK_IS_MENU_BUTTON(gtk_widget_get_parent(widget));
      if (GTK_IS_BUTTON(widget) && !innerToggle &&
          !gtk_test_accessible_has_property(GTK_ACCESSIBLE(widget),
                                            GTK_ACCESSIBLE_PROPERTY_LABEL)) {
        found.push_back("unnamed button: " + name);
      }
      for (GtkWidget* c = gtk_widget_get_first_child(widget); c;
           c = gtk_widget_get_next_sibling(c)) {
        walk(c);
      }
    };
    walk(root);
    return found;
  };
  struct Case {
    int width, height;
    NativeChromeState state;
  } cases[] = {{360, 740, homeState("home")},
               {1280, 800, communityState()},
               {360, 740, communityState()},
               {1280, 800, editorState()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    show(c.width, c.height);
    show(c.state);
    EXPECT_EQ(problems(GTK_WIDGET(window)), std::vector<std::string>{});
  }
  show(360, 740);
  show(homeState("home"));
  EXPECT_TRUE(hasLabel(find("tab-bar"), "Разделы"));
  post({{"operation", "presentMainMenu"}, {"id", "menu"}});
  pump();
  ui::Alert* menu = view->sheets().alert();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(problems(GTK_WIDGET(menu)), std::vector<std::string>{});
  EXPECT_EQ(ui::alertResponseLabel(menu, "create"), "Новый проект");
  inside(*controller).preferences.set({"light", "en", "blue"});
  pump();
  EXPECT_TRUE(hasLabel(find("tab-bar"), "Sections"));
  ASSERT_EQ(view->sheets().alert(), menu);  // the same menu, relabelled
  EXPECT_EQ(ui::alertHeading(menu), "Menu");
  EXPECT_EQ(ui::alertResponseLabel(menu, "create"), "New project");
  EXPECT_EQ(ui::alertResponseLabel(menu, "cancel"), "Cancel");
  EXPECT_EQ(problems(GTK_WIDGET(menu)), std::vector<std::string>{});
  bool named = false;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (GTK_IS_BUTTON(w) && !gtk_test_accessible_check_property(
                                GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "New project")) {
      named = true;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
      walk(c);
  };
  walk(GTK_WIDGET(menu));
  EXPECT_TRUE(named);
  inside(*controller).activeSheet.set(std::nullopt);
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// The page learns the height of the native bars through a script that sets two CSS variables. An
// evaluation is recorded as the script and a callback that reports whether it worked.
TEST_F(ChromeViewTest, TheInsetsReachThePageOncePerGeometry) {
  show(360, 740);
  page->evaluations.clear();
  show(homeState());
  ASSERT_FALSE(page->evaluations.empty());
  // Takes the latest script, since layout may publish more than once before it settles. The pair
  // is copied, so it stays valid when the list is cleared.
  auto [script, done] = page->evaluations.back();
  graphene_rect_t top = bounds(find("top-bar"));
  graphene_rect_t bar = bounds(find("bottom-bar"));
  // The top inset is the lower edge of the header. The bottom inset is measured from the bar's
  // upper edge to the end of the web view: a bar starting at 690 in a view 740 high would give 50,
  // written as "50.0px".
  int header = static_cast<int>(top.origin.y + top.size.height);
  int bottom = static_cast<int>(gtk_widget_get_height(web) - bar.origin.y);
  EXPECT_NE(script.find("'--native-top-inset', '" + std::to_string(header) + ".0px'"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("'--native-bottom-inset', '" + std::to_string(bottom) + ".0px'"),
            std::string::npos)
      << script;
  // Reports success, after which the geometry counts as delivered and showing the same state again
  // sends nothing.
  done(true);
  page->evaluations.clear();
  show(homeState());  // the same geometry: nothing new
  EXPECT_TRUE(page->evaluations.empty());
  // A page that was not ready is told again at the next trigger.
  show(homeState("design"));  // another route
  ASSERT_EQ(page->evaluations.size(), 1u);
  // Reports failure, so the same values are still owed. The next publication must send them again
  // although the geometry has not changed.
  page->evaluations.back().second(false);
  page->evaluations.clear();
  view->slot().schedulePublication();
  pump();
  EXPECT_EQ(page->evaluations.size(), 1u);
  // The editor has its own bars (told once its tools bar is laid out).
  page->evaluations.clear();
  show(editorState());
  ASSERT_FALSE(page->evaluations.empty());
  // Measured again, because the editor puts different content in the bottom bar and the old bounds
  // no longer apply.
  bar = bounds(find("bottom-bar"));
  bottom = static_cast<int>(gtk_widget_get_height(web) - bar.origin.y);
  EXPECT_NE(page->evaluations.back().first.find("'--native-bottom-inset', '" +
                                                std::to_string(bottom) + ".0px'"),
            std::string::npos)
      << page->evaluations.back().first;
}

TEST_F(ChromeViewTest, ImportPicksAFileForTheScopeOfTheTap) {
  show(360, 740);
  show(homeState("home"));
  auto file = std::filesystem::temp_directory_path() / "trevolin-import-test.svg";
  {
    std::ofstream out(file);
    out << "<svg/>";
  }
  auto imports = [&] {
    std::vector<Json> details;
    for (const auto& e : takeEvents()) {
      if (e.name == events::kChromeImport) details.push_back(e.detail);
    }
    return details;
  };
  takeEvents();
  struct Case {
    const char* label;
    PickedFile answer;
    std::size_t events;
    bool alert;
  };
  const Case cases[] = {
      {"picked", {PickedFile::Outcome::picked, file.string()}, 1, false},
      {"cancelled", {PickedFile::Outcome::cancelled, ""}, 0, false},
      {"no local path", {PickedFile::Outcome::failed, ""}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    picker->opened.clear();
    activate("chrome.home.import");
    activate("chrome.home.import");  // a second tap while it is open does nothing
    ASSERT_EQ(picker->opened.size(), 1u);
    picker->opened[0](c.answer);
    pump();
    auto details = imports();
    ASSERT_EQ(details.size(), c.events);
    if (c.events) {
      EXPECT_EQ(details[0].value("filename", ""), "trevolin-import-test.svg");
      EXPECT_EQ(details[0].value("text", ""), "<svg/>");
      EXPECT_EQ(details[0].value("scopeID", ""), testing::kScope);
    }
    ui::Alert* alert = view->importFailedAlert();
    ASSERT_EQ(alert != nullptr, c.alert);
    if (alert) {
      EXPECT_EQ(ui::alertHeading(alert), "Не удалось открыть файл");
      EXPECT_TRUE(respond(alert, "ok"));
      pump();
      EXPECT_EQ(view->importFailedAlert(), nullptr);
    }
  }
  // A file picked after the page moved to another document is not handed to the new one.
  picker->opened.clear();
  activate("chrome.home.import");
  NativeChromeState other = homeState("home");
  other.scopeID = "AAAAAAAA-4F89-11D3-9A0C-0305E82C3301";
  show(other);
  picker->opened[0]({PickedFile::Outcome::picked, file.string()});
  pump();
  EXPECT_TRUE(imports().empty());
  std::filesystem::remove(file);
}

TEST_F(ChromeViewTest, TheMainMenuAnswersOnceWhicheverWayItEnds) {
  show(1280, 800);
  show(homeState("home"));
  auto replies = [&] {
    std::vector<Json> details;
    for (const auto& e : takeEvents()) {
      if (e.name == events::kNativeResult && e.detail.value("operation", "") == "presentMainMenu") {
        details.push_back(e.detail);
      }
    }
    return details;
  };
  takeEvents();
  struct Case {
    const char* label;
    const char* response;
    bool cancelled;
    const char* action;
  };
  const Case cases[] = {{"an action", "templates", false, "templates"},
                        {"cancel (also what Escape gives)", "cancel", true, ""}};
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string requestID = "menu-" + std::to_string(++id);
    post({{"operation", "presentMainMenu"}, {"id", requestID}});
    pump();
    ui::Alert* dialog = view->sheets().alert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ui::alertHeading(dialog), "Меню");
    EXPECT_EQ(ui::alertResponseLabel(dialog, "import"), "Импорт SVG или проекта");
    EXPECT_EQ(ui::alertCloseResponse(dialog), "cancel");
    EXPECT_TRUE(respond(dialog, c.response));
    pump();
    auto got = replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value("id", ""), requestID);
    EXPECT_EQ(got[0].value("cancelled", false), c.cancelled);
    if (!c.cancelled) {
      EXPECT_EQ(got[0]["data"].value("action", ""), c.action);
    }
    EXPECT_EQ(view->sheets().alert(), nullptr);
    EXPECT_FALSE(controller->activeSheet().has_value());
  }
  // The page leaves the home tab: the request ends (answered once), and the dialog goes.
  post({{"operation", "presentMainMenu"}, {"id", "menu-gone"}});
  pump();
  ASSERT_NE(view->sheets().alert(), nullptr);
  show(homeState("design"));
  EXPECT_EQ(view->sheets().alert(), nullptr);
  EXPECT_EQ(replies().size(), 1u);
}

// Every key of the shortcuts table is installed after the page (bubble phase, the window's
// own keys), runs its chrome action, and does nothing while that action is disabled.
TEST_F(ChromeViewTest, TheKeysRunTheChromeActionsAfterThePage) {
  show(360, 740);
  auto* keys = GTK_SHORTCUT_CONTROLLER(controllerNamed(find("chrome-layer"), "chrome-shortcuts"));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(keys)),
            GTK_PHASE_BUBBLE);
  std::map<std::string, std::vector<std::string>> installed;
  for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(keys)); ++i) {
    auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(G_LIST_MODEL(keys), i));
    GCharPtr trigger{gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut))};
    GtkShortcutAction* action = gtk_shortcut_get_action(shortcut);
    ASSERT_TRUE(GTK_IS_NAMED_ACTION(action));
    installed[gtk_named_action_get_action_name(GTK_NAMED_ACTION(action))].push_back(trigger.get());
    g_object_unref(shortcut);
  }
  EXPECT_EQ(installed["chrome.editor.redo"],
            (std::vector<std::string>{"<Shift><Control>z", "<Control>y"}));
  EXPECT_EQ(installed["chrome.home.create"], std::vector<std::string>{"<Control>n"});
  for (const char* name :
       {"chrome.editor.undo", "chrome.playback.toggle", "chrome.editor.export",
        "chrome.community-find", "chrome.page.community", "chrome.home.import"}) {
    EXPECT_EQ(installed[name].size(), 1u) << name;
  }
  // The shortcuts window lists each key under the screen where it works.
  struct Listed {
    std::span<const chrome::Shortcut> keys;
    NativeChromeState state;
  } listed[] = {{chrome::shortcutsIn(KeyGroup::home), homeState("home")},
                {chrome::shortcutsIn(KeyGroup::community), communityState()}};
  for (const auto& group : listed) {
    show(group.state);
    for (const auto& key : group.keys) {
      EXPECT_TRUE(view->actions().enabled(std::string_view(key.action).substr(7))) << key.action;
    }
  }
  // What a key does is its action's: nothing while disabled, the page's event when enabled.
  show(editorState());
  chromeActions();
  EXPECT_FALSE(view->actions().enabled("home.create"));
  EXPECT_TRUE(view->actions().enabled("editor.undo"));
  activate("chrome.editor.undo");
  EXPECT_EQ(chromeActions(), std::vector<std::string>{"editor.undo"});
  // Ctrl+F moves the keyboard into the community search when it is there.
  show(communityState());
  EXPECT_TRUE(view->actions().enabled("community-find"));
  activate("chrome.community-find");
  EXPECT_TRUE(gtk_widget_is_focus(find("community-search-text")));

  // Under a sheet (in the window on a phone, a dialog on a wide window) or the main menu, no
  // chrome key runs; they come back when it ends.
  struct Case {
    int width, height;
    const char* operation;
  } cases[] = {{360, 740, "presentNewProject"},
               {1280, 800, "presentNewProject"},
               {360, 740, "presentMainMenu"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.width));
    show(c.width, c.height);
    show(homeState("home"));
    takeEvents();
    Json body{{"operation", c.operation}, {"id", "modal"}};
    if (std::string_view(c.operation) == "presentNewProject") body["title"] = "Intro";
    post(body);
    pump();
    ASSERT_TRUE(controller->activeSheet().has_value());
    picker->opened.clear();
    for (const char* key : {"chrome.home.import", "chrome.home.create", "chrome.page.design"}) {
      activate(key);
    }
    pump();
    EXPECT_TRUE(picker->opened.empty());
    EXPECT_TRUE(chromeActions().empty());
    inside(*controller).activeSheet.set(std::nullopt);
    pump();
    activate("chrome.home.create");
    EXPECT_EQ(chromeActions(), std::vector<std::string>{"home.create"});
  }
}

// Tab goes through the window as the eye reads it, each stop once a round: the header, the page,
// the editor's tools, the playback bar (which is drawn over the page but read after the tools);
// Shift+Tab goes the same way back. F6 goes from region to region and shows where the keyboard
// is. Real keys (XTest) on the window, on a phone and on a desktop.
TEST_F(ChromeViewTest, TheKeyboardGoesThroughTheRegionsInReadingOrder) {
  testing::RealInput input;
  if (!input.keysAvailable()) GTEST_SKIP() << testing::RealInput::kWhyNoKeys;
  gtk_widget_set_focusable(web, TRUE);  // the stand-in takes the keyboard as the web view does
  auto focus = [&] { return gtk_root_get_focus(GTK_ROOT(window)); };
  // The keyboard after a key, once the window has had it.
  auto after = [&](const std::string& key, std::vector<std::string> modifiers = {}) {
    GtkWidget* before = focus();
    input.tap(key, modifiers);
    for (int i = 0; i < 100 && focus() == before; ++i) {
      pump();
      g_usleep(10000);
    }
    return focus();
  };
  for (auto [width, height] : {std::pair{360, 740}, std::pair{1280, 800}}) {
    SCOPED_TRACE(width);
    show(width, height);
    show(editorState());
    gtk_window_set_title(window, "reading order");
    pump();
    ASSERT_TRUE(input.focusWindowTitled("reading order"));
    for (int i = 0; i < 100 && !gtk_window_is_active(window); ++i) {
      pump();
      g_usleep(10000);
    }
    ASSERT_TRUE(gtk_window_is_active(window));
    // Which region holds a widget, in reading order.
    GtkWidget* regions[] = {find("top-bar"), web, find("bottom-bar"), find("playback-controls")};
    auto regionOf = [&](GtkWidget* widget) {
      for (int i = 0; i < 4; ++i) {
        if (widget && (widget == regions[i] || gtk_widget_is_ancestor(widget, regions[i]))) {
          return i;
        }
      }
      return -1;
    };
    auto name = [](GtkWidget* widget) {
      return std::string(widget ? gtk_widget_get_name(widget) : "nothing");
    };

    // One round forward from the window's start, and the same back.
    gtk_window_set_focus(window, nullptr);
    std::vector<GtkWidget*> round;
    std::string trail;
    for (GtkWidget* next = after("Tab"); next && round.size() < 40; next = after("Tab")) {
      trail += name(next) + " ";
      if (!round.empty() && next == round.front()) break;
      round.push_back(next);
    }
    ASSERT_FALSE(round.empty());
    EXPECT_EQ(after("Tab"), round[1]) << trail;  // the round goes on the same way
    for (std::size_t i = 0; i < round.size(); ++i) {
      EXPECT_NE(regionOf(round[i]), -1) << name(round[i]) << " in " << trail;
      if (i > 0) {
        EXPECT_LE(regionOf(round[i - 1]), regionOf(round[i])) << trail;
      }
      EXPECT_EQ(std::count(round.begin(), round.end(), round[i]), 1) << trail;
    }
    EXPECT_EQ(regionOf(round.back()), 3) << "the playback bar is last: " << trail;
    EXPECT_NE(std::find(round.begin(), round.end(), web), round.end()) << trail;
    std::vector<GtkWidget*> back;
    for (std::size_t i = 0; i < round.size(); ++i) back.push_back(after("Tab", {"Shift_L"}));
    // From the second stop: the first, then the last, and on back to the second.
    std::vector<GtkWidget*> expected{round[0]};
    expected.insert(expected.end(), round.rbegin(), round.rend() - 1);
    EXPECT_EQ(back, expected) << trail;

    // F6 from region to region: the first stop of each, round the end, the ring shown.
    gtk_window_set_focus_visible(window, FALSE);
    std::vector<int> visited;
    for (int i = 0; i < 5; ++i) visited.push_back(regionOf(after("F6")));
    EXPECT_TRUE(gtk_window_get_focus_visible(window));
    std::vector<int> expectedRegions;
    for (int r : {0, 1, 2, 3}) {
      if (std::ranges::any_of(round, [&](GtkWidget* w) { return regionOf(w) == r; })) {
        expectedRegions.push_back(r);
      }
    }
    ASSERT_FALSE(expectedRegions.empty());
    int start = (std::ranges::find(expectedRegions, visited[0]) - expectedRegions.begin());
    for (std::size_t i = 0; i < visited.size(); ++i) {
      EXPECT_EQ(visited[i], expectedRegions[(start + i) % expectedRegions.size()]) << "step " << i;
    }
    if (width == 360) {
      // What a keyboard user sees of it, in both themes: the playback bar's first button ringed.
      for (int i = 0; i < 4 && regionOf(focus()) != 3; ++i) after("F6");
      for (auto [scheme, theme] : {std::pair{ADW_COLOR_SCHEME_FORCE_LIGHT, "light"},
                                   std::pair{ADW_COLOR_SCHEME_FORCE_DARK, "dark"}}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
        pump();
        EXPECT_TRUE(screenshot(std::string("keyboard-region-phone-") + theme));
      }
      adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
    }
  }
}

// Looks up each icon name of the symbol table in the icon theme of the display. A name missing
// there would be drawn as GTK's placeholder for a missing image, with no error from the code.
TEST_F(ChromeViewTest, EveryIconIsInTheTheme) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  for (const auto& entry : ui::symbolIcons()) {
    std::string icon(entry.icon);
    EXPECT_TRUE(gtk_icon_theme_has_icon(theme, icon.c_str())) << entry.symbol << " → " << icon;
  }
}

}  // namespace
}  // namespace trevolin::chrome
