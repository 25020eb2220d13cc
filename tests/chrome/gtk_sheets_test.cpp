// The native sheets under a real GTK: presented as a dialog window on a wide window and inside
// the window on a phone, filled by typing, and ended every way, each answering the page once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "bridge/events.h"
#include "chrome/chrome_harness.h"
#include "common/gobject_ptr.h"
#include "input/real_input.h"
#include "input/touch_input.h"
#include "main_loop.h"
#include "sheets/gtk_creator_profile_sheet.h"
#include "sheets/gtk_new_project_sheet.h"
#include "webhost/screenshot.h"

namespace trevolin::sheets {
namespace {

using testing::homeState;
using testing::inside;

// The tests post a request as the page would, pump the main loop, work the sheet's widgets by
// name, and read back the events sent to the page. The two JSON builders supply what the page
// sends, and the profile one also gives the expected answer. The controller holds the active
// request, while the view's sheet host shows it in a dialog window or inside the main window.
// Reading the answers uses them up, so a second read shows only what came since. Each change needs
// a pump before its effect is checked.
Json profileJson(std::string name = "Lena", std::string bio = "Motion",
                 std::string channel = "@lena") {
  return {{"displayName", name}, {"bio", bio}, {"telegramChannel", channel}};
}

// The default count doubles as a switch. With it, items get 12 installs and 3 saves and the total
// views are 9876543. With another count, that number fills all three figures of each item and the
// total views, while the total installs and saves stay 12 and 3.
Json statsJson(int items, int64_t count = 1234567) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) {
    // The title holds tags and a bare ampersand: read as Pango markup it would be malformed, and
    // GTK's warning would fail the test.
    list.push_back({{"id", "p" + std::to_string(i)},
                    {"title", "<b>Wiggle & co</b> " + std::to_string(i)},
                    {"kind", i % 2 ? "plugin" : "work"},
                    {"views", count},
                    {"installs", count == 1234567 ? 12 : count},
                    {"saves", count == 1234567 ? 3 : count}});
  }
  int64_t views = count == 1234567 ? 9876543 : count;
  return {{"summary", {{"publications", items}, {"views", views}, {"installs", 12}, {"saves", 3}}},
          {"items", list},
          {"trackingSince", "2026-03-01T10:00:00Z"}};
}

class SheetsTest : public testing::ChromeHarness {
 protected:
  // Asks for a sheet of `kind` (its operation name) on a page that keeps it.
  void request(const std::string& operation, const std::string& id) {
    bool creator = operation != "presentNewProject";
    show(homeState(creator ? "settings" : "home"));
    Json body{{"operation", operation}, {"id", id}};
    if (operation == "presentNewProject") body["title"] = "  Intro  ";
    if (operation == "presentCreatorProfile") {
      body["scopeID"] = testing::kScope;
      body["profile"] = profileJson();
    }
    if (operation == "presentCreatorStats") {
      body["scopeID"] = testing::kScope;
      body["stats"] = statsJson(2);
    }
    post(body);
    pump();
  }
  std::vector<Json> replies(const std::string& operation) {
    std::vector<Json> out;
    for (const auto& e : takeEvents()) {
      if (e.name == events::kNativeResult && e.detail.value("operation", "") == operation) {
        out.push_back(e.detail);
      }
    }
    return out;
  }
  // Whatever the sheet is shown in (the dialog window or the window itself).
  GtkWidget* sheetRoot() {
    SheetHost& sheets = view->sheets();
    return sheets.dialog() ? GTK_WIDGET(sheets.dialog()) : sheets.inlineSheet();
  }
  GtkWidget* inSheet(const std::string& name) { return testing::findWidget(sheetRoot(), name); }
  void type(const std::string& field, const std::string& text) {
    gtk_editable_set_text(GTK_EDITABLE(inSheet(field)), text.c_str());
    pump();
  }
  bool nothingOpen() {
    pump();
    return view->sheets().view() == nullptr && !controller->activeSheet() &&
           !testing::findWidget(GTK_WIDGET(window), "sheet-layer");
  }

  // A hand on the window: the mouse or a finger, pressed, moved and let go at points in the
  // window's coordinates; each returns once the window has handled it.
  struct Hand {
    std::function<void(graphene_point_t)> press;
    std::function<void(graphene_point_t)> moveTo;
    std::function<void()> release;
    std::function<void()> raise;        // brings the window above any other
    std::function<void()> windowStays;  // checks the window has not moved, where that shows
    bool finger;
  };
  void pullTheSheet(const Hand& hand);
};

// Two sizes, three operations and four endings make 24 combinations. The statistics sheet has no
// cancel button, which takes out one for each size and leaves 22.
TEST_F(SheetsTest, EveryKindEndsEveryWayWithOneAnswer) {
  const char* operations[] = {"presentNewProject", "presentCreatorProfile", "presentCreatorStats"};
  enum class Ending { confirm, cancelButton, userDismissal, chromeDropsIt };
  struct Size {
    int width, height;
    bool inWindow;
  };
  const Size sizes[] = {{1280, 800, true}, {360, 740, false}};
  int n = 0;
  for (const auto& size : sizes) {
    show(size.width, size.height);
    for (const char* operation : operations) {
      for (Ending ending :
           {Ending::confirm, Ending::cancelButton, Ending::userDismissal, Ending::chromeDropsIt}) {
        // Numbered anew for every combination, so an answer left over from an earlier sheet could
        // not pass for this one.
        std::string id = "sheet-" + std::to_string(++n);
        SCOPED_TRACE(std::string(operation) + " " + std::to_string(size.width) + " ending " +
                     std::to_string(int(ending)));
        bool stats = std::string(operation) == "presentCreatorStats";
        if (stats && ending == Ending::cancelButton) continue;  // Done is its only button
        request(operation, id);
        ASSERT_NE(view->sheets().view(), nullptr);
        // The two checks together say that the sheet is in exactly one place: its own window at
        // 1280, the main window at 360.
        EXPECT_EQ(view->sheets().dialog() != nullptr, size.inWindow);
        EXPECT_EQ(view->sheets().inlineSheet() != nullptr, !size.inWindow);
        if (!size.inWindow) {
          // The chrome under the sheet takes nothing, and the keyboard is in the sheet.
          EXPECT_FALSE(gtk_widget_get_can_target(find("top-bar")));
          GtkWidget* focus = gtk_window_get_focus(window);
          EXPECT_TRUE(focus && gtk_widget_is_ancestor(focus, sheetRoot()));
        }
        switch (ending) {
          case Ending::confirm:
            g_signal_emit_by_name(inSheet("sheet-confirm"), "clicked");
            break;
          case Ending::cancelButton:
            g_signal_emit_by_name(inSheet("sheet-cancel"), "clicked");
            break;
          case Ending::userDismissal:
            // A sheet in its own window is closed as the window itself would be. Inside the main
            // window there is nothing to close, so the host is told to dismiss it.
            if (size.inWindow) {
              gtk_window_close(view->sheets().dialog());
            } else {
              view->sheets().dismiss();
            }
            break;
          case Ending::chromeDropsIt:
            // Moving to another page is what ends the sheet here: the request belongs to the page
            // it was opened on.
            show(homeState("design"));
            break;
        }
        pump();
        auto got = replies(operation);
        // Must stop the test on a wrong count, since the first answer is read right after.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value("id", ""), id);
        // The statistics sheet has nothing to hand over, so even its confirm button answers as
        // cancelled.
        bool cancelled = ending != Ending::confirm || stats;
        EXPECT_EQ(got[0].value("cancelled", false), cancelled);
        if (!cancelled && std::string(operation) == "presentNewProject") {
          // Apart from the title, nothing was filled in, so these are the sheet's starting values.
          EXPECT_EQ(got[0]["data"], (Json{{"title", "Intro"},
                                          {"width", 512},
                                          {"height", 512},
                                          {"duration", 3.0},
                                          {"fps", 60},
                                          {"transparent", true}}));
        }
        if (!cancelled && std::string(operation) == "presentCreatorProfile") {
          // Confirming an untouched form gives back exactly the profile that came in.
          EXPECT_EQ(got[0]["data"], profileJson());
        }
        EXPECT_TRUE(nothingOpen());
        if (!size.inWindow) {
          EXPECT_TRUE(gtk_widget_get_can_target(find("top-bar")));
        }
        // nothingOpen has pumped again since the answer was read, so a late second answer would be
        // waiting here.
        EXPECT_TRUE(replies(operation).empty());  // and nothing more later
      }
    }
  }
}

// Walks one sheet through a preset, a value that is refused and values that are repaired, and
// checks at each step both what the fields show and whether Create can be pressed.
TEST_F(SheetsTest, NewProjectFollowsPresetsAndTheLimits) {
  show(1280, 800);
  request("presentNewProject", "np");
  auto* sheet = dynamic_cast<NewProjectSheet*>(view->sheets().view());
  ASSERT_NE(sheet, nullptr);
  // The field keeps the spaces as they came; trimming happens only in the answer.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(inSheet("new-project-title"))), "  Intro  ");
  g_signal_emit_by_name(inSheet("preset-story"), "activated");
  pump();
  EXPECT_EQ(sheet->input().width, "1080");
  EXPECT_EQ(sheet->input().height, "1920");
  EXPECT_EQ(sheet->input().fps, 30);
  EXPECT_TRUE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));
  // GTK's check returns null when the state matches and otherwise a message the caller must free.
  // No message therefore means that the row is marked as selected.
  auto marked = [&](const char* preset) {
    GCharPtr error{gtk_test_accessible_check_state(GTK_ACCESSIBLE(inSheet(preset)),
                                                   GTK_ACCESSIBLE_STATE_SELECTED, TRUE)};
    return !error;
  };
  EXPECT_TRUE(marked("preset-story"));
  // True only when the error style and the accessible invalid state are both there, so that the
  // fault is seen and also read out.
  auto invalid = [&](const char* field) {
    return gtk_widget_has_css_class(inSheet(field), "error") &&
           !GCharPtr(gtk_test_accessible_check_state(GTK_ACCESSIBLE(inSheet(field)),
                                                     GTK_ACCESSIBLE_STATE_INVALID,
                                                     GTK_ACCESSIBLE_INVALID_TRUE));
  };
  EXPECT_FALSE(invalid("new-project-width"));
  // Only the width changes. The height is still the preset's 1920, so the error has to appear on
  // one field and not on the other.
  type("new-project-width", "4097");
  EXPECT_FALSE(marked("preset-story"));  // typed by hand: no preset's size any more
  // The field says what is wrong, not only the greyed-out Create.
  EXPECT_TRUE(invalid("new-project-width"));
  EXPECT_FALSE(invalid("new-project-height"));
  EXPECT_FALSE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));
  // A leading plus and a decimal comma are both accepted: the answer below carries 512 and 0.5.
  type("new-project-width", "+512");
  type("new-project-duration", "0,5");
  EXPECT_TRUE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));
  // 150 letters go in and 100 stay. The letters are ASCII, so the size in bytes equals the number
  // of characters.
  type("new-project-title", std::string(150, 'x'));
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(inSheet("new-project-title")))).size(),
            100u);
  g_signal_emit_by_name(inSheet("sheet-confirm"), "clicked");
  pump();
  auto got = replies("presentNewProject");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["data"].value("width", 0), 512);
  // Never typed, so it is still the preset's height. The fallback of 0 makes a missing key fail
  // the comparison instead of throwing.
  EXPECT_EQ(got[0]["data"].value("height", 0), 1920);
  EXPECT_EQ(got[0]["data"].value("duration", 0.0), 0.5);
}

// An open sheet follows the interface language and the window's size, keeps what was typed,
// and stays the same request: the page hears nothing until the user ends it.
TEST_F(SheetsTest, AnOpenSheetFollowsLanguageAndSizeWithWhatWasTyped) {
  show(360, 740);
  request("presentNewProject", "np");
  type("new-project-title", "Hello");
  type("new-project-width", "640");
  gtk_switch_set_active(GTK_SWITCH(inSheet("new-project-transparent")), TRUE);
  pump();
  // The second step changes only the size, the third only the language, and the fourth both at
  // once, so a failure points to the change that caused it.
  struct Step {
    int width, height;
    const char* language;
    bool dialog;
    const char* title;
    const char* confirm;
  } steps[] = {{360, 740, "en", false, "New animation", "Create"},
               {1280, 800, "en", true, "New animation", "Create"},
               {1280, 800, "uk", true, "Нова анімація", "Створити"},
               {360, 740, "ru", false, "Новая анимация", "Создать"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.width) + " " + step.language);
    show(step.width, step.height);
    inside(*controller).preferences.set({"light", step.language, "blue"});
    pump();
    // Fetched again in each step instead of being kept, because the change of size or language may
    // have replaced the view.
    auto* sheet = dynamic_cast<NewProjectSheet*>(view->sheets().view());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(view->sheets().dialog() != nullptr, step.dialog);
    EXPECT_EQ(view->sheets().inlineSheet() != nullptr, !step.dialog);
    EXPECT_EQ(sheet->title(), step.title);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(inSheet("sheet-confirm"))), step.confirm);
    NativeNewProjectInput typed = sheet->input();
    EXPECT_EQ(typed.title, "Hello");
    EXPECT_EQ(typed.width, "640");
    EXPECT_TRUE(typed.transparent);
    // Checked in every step, so an answer sent while the sheet moves is caught at the step that
    // sent it.
    EXPECT_TRUE(replies("presentNewProject").empty());
    // The same id shows that the sheet was carried over and not closed and asked for again.
    EXPECT_EQ(controller->activeSheet()->id, "np");
  }
  // After all the moves the sheet must still be wired up: this one press has to give a single
  // answer with the values typed at the start.
  g_signal_emit_by_name(inSheet("sheet-confirm"), "clicked");
  pump();
  auto got = replies("presentNewProject");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["data"].value("width", 0), 640);
  EXPECT_EQ(got[0]["data"].value("title", ""), "Hello");
}

// The keyboard starts in the first field in both presentations, and Enter in any field
// creates while the values are valid (and does nothing while they are not).
TEST_F(SheetsTest, TheFirstFieldHasTheKeyboardAndEnterConfirms) {
  // The height is 800 both times, so the width alone decides between the sheet inside the window
  // and the one in its own.
  for (int width : {360, 1280}) {
    SCOPED_TRACE(width);
    show(width, 800);
    request("presentNewProject", "np");
    // Each window keeps its own focus, so it has to be read from the one that holds the sheet.
    GtkWindow* shown = view->sheets().dialog() ? view->sheets().dialog() : window;
    // The focus may arrive some turns after the sheet is shown. The result is not checked here,
    // because the lines below fail if it never came.
    testing::runMainLoopUntil([&] { return gtk_window_get_focus(shown) != nullptr; });
    GtkWidget* focus = gtk_window_get_focus(shown);
    GtkWidget* title = inSheet("new-project-title");
    // The focus may sit on the text widget inside the row and not on the named row, so a
    // descendant counts too.
    EXPECT_TRUE(focus && (focus == title || gtk_widget_is_ancestor(focus, title)));
    type("new-project-width", "4097");
    // Emits what Enter does in the field. With 4097 as the width the sheet is not valid, so no
    // answer may come.
    g_signal_emit_by_name(inSheet("new-project-width"), "activate");
    pump();
    EXPECT_TRUE(replies("presentNewProject").empty());
    type("new-project-width", "640");
    // Sent from a different field than the one just corrected, to show that Enter is not tied to
    // the last field edited.
    g_signal_emit_by_name(inSheet("new-project-duration"), "activate");
    pump();
    auto got = replies("presentNewProject");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["data"].value("width", 0), 640);
    EXPECT_TRUE(nothingOpen());
  }
}

// Tab goes from field to field: a row that holds a field is not a stop of its own.
TEST_F(SheetsTest, EachFieldIsOneTabStop) {
  show(360, 740);
  for (const char* operation : {"presentNewProject", "presentCreatorProfile"}) {
    SCOPED_TRACE(operation);
    request(operation, "s");
    ASSERT_NE(view->sheets().view(), nullptr);
    // A user's Tab reaches the active window, and only there does GTK 4.18 move it on from a
    // list's row (it marks the focus widget as having the keyboard only in the active window; 4.8
    // marks it always): the window is brought forward, as a click would, and stays so.
    GtkWidget* first = gtk_window_get_focus(window);
    ASSERT_NE(first, nullptr);
    if (!gtk_widget_has_focus(first)) {
      gtk_window_present(window);
      testing::runMainLoopUntil([first] { return gtk_widget_has_focus(first); });
    }
    ASSERT_TRUE(gtk_widget_has_focus(first)) << "another window has the keyboard";
    std::vector<GtkWidget*> stops;
    for (int i = 0; i < 40; ++i) {
      gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD);
      GtkWidget* focus = gtk_window_get_focus(window);
      if (!focus || std::find(stops.begin(), stops.end(), focus) != stops.end()) break;
      ASSERT_TRUE(gtk_widget_has_focus(focus)) << "another window took the keyboard";
      stops.push_back(focus);
    }
    EXPECT_GT(stops.size(), 3u);
    for (GtkWidget* stop : stops) {
      if (!GTK_IS_LIST_BOX_ROW(stop)) continue;
      bool holdsField = false;
      // A field shown in the row: a combo row's closed popover (with its search field, in
      // libadwaita 1.7) is not on screen.
      std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (!gtk_widget_get_mapped(w)) return;
        if (w != stop && GTK_IS_EDITABLE(w)) holdsField = true;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
          walk(c);
        }
      };
      walk(stop);
      EXPECT_FALSE(holdsField) << gtk_widget_get_name(stop);
    }
    inside(*controller).activeSheet.set(std::nullopt);
    pump();
  }
}

// The control that opened a sheet or the main menu has the keyboard again when it closes,
// though every chrome control was off while it was open.
TEST_F(SheetsTest, TheKeyboardComesBackToTheControlThatOpenedTheSheet) {
  struct Case {
    const char* label;
    int width, height;
    const char* control;
    const char* operation;
    bool editor;
    // The user answers Cancel, and the menu slides away (animations on) as the chrome comes back
    // on; otherwise the request ends elsewhere (the page).
    bool answered = false;
  };
  // A control other than the window's first is one GTK would not find by itself when the menu
  // drawn in the window goes with the keyboard.
  const Case cases[] = {
      {"main menu, desktop", 1280, 800, "home-menu", "presentMainMenu", false},
      {"main menu, another control, desktop", 1280, 800, "home-create", "presentMainMenu", false},
      {"main menu answered, desktop", 1280, 800, "home-create", "presentMainMenu", false, true},
      {"the page's own modal in the editor, phone", 360, 740, "tool-pen", nullptr, true},
      {"sheet window, desktop", 1280, 800, "home-create", "presentNewProject", false},
      {"in-window sheet, phone", 360, 740, "home-create", "presentNewProject", false},
  };
  auto animate = [](bool on) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", on, nullptr);
  };
  // A menu button passes the keyboard to the button inside it.
  auto hasKeyboard = [this](GtkWidget* control) {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus && (focus == control || gtk_widget_is_ancestor(focus, control));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    show(c.width, c.height);
    show(c.editor ? testing::editorState() : homeState());
    GtkWidget* control = find(c.control);
    ASSERT_TRUE(control && gtk_widget_get_mapped(control));
    gtk_widget_grab_focus(control);
    ASSERT_TRUE(hasKeyboard(control));
    NativeChromeState modal = testing::editorState();
    if (!c.operation) {
      modal.modalOpen = true;
      show(modal);
    } else if (std::string_view(c.operation) == "presentMainMenu") {
      post({{"operation", c.operation}, {"id", "opened"}});
      pump();
      // The keyboard is in the menu, as once it is drawn.
      ui::Alert* menu = view->sheets().alert();
      ASSERT_NE(menu, nullptr);
      ASSERT_TRUE(testing::runMainLoopUntil([menu] {
        GtkWidget* focus = gtk_window_get_focus(ui::alertWindow(menu));
        return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(menu));
      }));
    } else {
      request(c.operation, "opened");
    }
    ASSERT_TRUE(view->sheets().alert() || view->sheets().view() || !c.operation);
    EXPECT_FALSE(gtk_widget_is_sensitive(control));
    GObjectWatch<ui::Alert> menu(view->sheets().alert());
    if (c.answered) {
      animate(true);
      ASSERT_TRUE(respond(menu.get(), "cancel"));
    } else if (c.operation) {
      controller->cancelSheet("opened");
    } else {
      modal.modalOpen = false;
      show(modal);
    }
    pump();
    EXPECT_TRUE(gtk_widget_is_sensitive(control));
    EXPECT_TRUE(hasKeyboard(control));
    if (c.answered) {
      testing::runMainLoopUntil([&menu] { return !menu.get(); });
      animate(false);
    }
  }
}

// On a phone the sheet follows a hand pulling its header down, pressed, moved and let go as a
// user's would: let go far enough down it goes as Escape does (one cancelled reply), short of that
// it springs back, up or sideways nothing moves; the window never moves (its header bar is a
// window handle). The header's Cancel still clicks, a pull that starts on it does not click it,
// and a drag on a field, even a mouse's downwards, still selects its text.
void SheetsTest::pullTheSheet(const Hand& hand) {
  auto sheetTop = [&] {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(inSheet("sheet-surface"), GTK_WIDGET(window), &bounds));
    return bounds.origin.y;
  };
  enum class Pressed { header, cancel, field };
  struct Case {
    const char* label;
    Pressed on;
    int dx, dy;
    double follows;  // how far down the sheet is while held
    bool ends;       // one cancelled reply
    const char* scheme = "light";
    const char* screenshot = nullptr;  // taken while held
    bool animated = false;             // springs back over a few frames
    // A finger's drag there is the form's to scroll (GTK's scrolled windows pan a touchscreen's
    // vertical drags), so it selects nothing.
    bool fingerScrolls = false;
  };
  const Case cases[] = {
      {"pulled far down", Pressed::header, 0, 240, 240, true, "light", "sheet-pulled-phone-light"},
      {"pulled far down, dark", Pressed::header, 0, 240, 240, true, "dark",
       "sheet-pulled-phone-dark"},
      {"pulled a little", Pressed::header, 4, 100, 100, false},
      {"pulled a little, animations on", Pressed::header, 0, 100, 100, false, "light", nullptr,
       true},
      {"pulled a little from Cancel", Pressed::cancel, 0, 100, 100, false},
      {"pushed up", Pressed::header, 0, -30, 0, false},
      {"pulled sideways", Pressed::header, 150, 30, 0, false},
      {"Cancel clicked", Pressed::cancel, 0, 0, 0, true},
      {"a field's text selected", Pressed::field, 150, 0, 0, false},
      {"a field's text selected pulling down", Pressed::field, 150, 240, 0, false, "light", nullptr,
       false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    inside(*controller).preferences.set({c.scheme, "ru", "blue"});
    std::string id = "pull-" + std::to_string(++n);
    request("presentNewProject", id);
    ASSERT_NE(view->sheets().inlineSheet(), nullptr);
    GtkEditable* field = GTK_EDITABLE(inSheet("new-project-title"));
    GtkWidget* header = view->sheets().view()->header();
    GtkWidget* cancel = inSheet("sheet-cancel");
    GtkWidget* text = GTK_WIDGET(gtk_editable_get_delegate(field));
    GtkWidget* pressed = c.on == Pressed::header ? header : c.on == Pressed::cancel ? cancel : text;
    graphene_point_t at{static_cast<float>(gtk_widget_get_width(pressed)) / 2,
                        static_cast<float>(gtk_widget_get_height(pressed)) / 2};
    if (c.on == Pressed::field) at.x = 2;
    graphene_point_t start;
    ASSERT_TRUE(gtk_widget_compute_point(pressed, GTK_WIDGET(window), &at, &start));
    hand.raise();
    // The keyboard's focus in the field selects nothing yet.
    gtk_editable_select_region(field, 0, 0);
    pump();
    // Where the sheet rests, once it has come up (on a slow machine it may still be on its way).
    auto* revealer = GTK_REVEALER(gtk_widget_get_parent(inSheet("sheet-surface")));
    ASSERT_TRUE(
        testing::runMainLoopUntil([&] { return gtk_revealer_get_child_revealed(revealer); }));
    double top = sheetTop();

    hand.press(start);
    constexpr int kSteps = 6;  // as a hand moves, a few events on the way
    for (int step = 1; step <= kSteps && (c.dx || c.dy); ++step) {
      hand.moveTo({start.x + static_cast<float>(c.dx * step / kSteps),
                   start.y + static_cast<float>(c.dy * step / kSteps)});
    }
    EXPECT_NEAR(sheetTop() - top, c.follows, 1.5);
    if (c.screenshot && !hand.finger) {
      EXPECT_TRUE(screenshot(c.screenshot));
    }
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", c.animated, nullptr);
    hand.release();
    if (c.animated) {
      EXPECT_TRUE(testing::runMainLoopUntil([&] { return std::abs(sheetTop() - top) < 0.5; }));
      g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }

    hand.windowStays();
    auto got = replies("presentNewProject");
    if (c.ends) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].value("id", ""), id);
      EXPECT_EQ(got[0].value("cancelled", false), true);
      EXPECT_TRUE(nothingOpen());
      EXPECT_TRUE(replies("presentNewProject").empty());
      continue;
    }
    EXPECT_TRUE(got.empty());
    ASSERT_NE(view->sheets().view(), nullptr);
    EXPECT_NEAR(sheetTop(), top, 0.5) << "not back in place";
    int selectedFrom = 0;
    int selectedTo = 0;
    bool selected = gtk_editable_get_selection_bounds(field, &selectedFrom, &selectedTo);
    EXPECT_EQ(selected && selectedTo > selectedFrom,
              c.on == Pressed::field && !(hand.finger && c.fingerScrolls));
    controller->cancelSheet(id);
    pump();
    takeEvents();
  }
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// The mouse through the X server's XTest.
TEST_F(SheetsTest, TheSheetFollowsAPointerPullingItsHeader) {
  testing::RealInput input;
  if (!input.available() ||
      std::string_view(G_OBJECT_TYPE_NAME(gdk_display_get_default())) != "GdkX11Display") {
    GTEST_SKIP() << testing::RealInput::kWhyNot;
  }
  show(360, 740);
  // Lets GTK read what the server made of the events so far, and handle it. GDK hands a motion
  // over at the start of the window's next frame, and a slow machine may lay out what it moved
  // only in the frame after: two frames, as a user would see it.
  auto handled = [&] {
    input.sync();
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
    pump();
    pump();
  };
  // Where the window is on the screen (this process's only one; titles repeat across tests).
  auto origin = [&] {
    handled();
    std::pair<int, int> at{-1, -1};
    EXPECT_TRUE(input.windowOriginOf(getpid(), at.first, at.second));
    return at;
  };
  const std::pair<int, int> windowAt = origin();
  auto onScreen = [&](graphene_point_t p) {
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &surfaceX, &surfaceY);
    return std::pair{windowAt.first + static_cast<int>(std::lround(p.x + surfaceX)),
                     windowAt.second + static_cast<int>(std::lround(p.y + surfaceY))};
  };
  pullTheSheet({
      .press =
          [&](graphene_point_t at) {
            auto [x, y] = onScreen(at);
            input.moveTo(x, y);
            handled();
            input.buttonDown();
            handled();
          },
      .moveTo =
          [&](graphene_point_t at) {
            auto [x, y] = onScreen(at);
            input.moveTo(x, y);
            handled();
          },
      .release =
          [&] {
            input.buttonUp();
            handled();
          },
      // Above any other window.
      .raise =
          [&] {
            EXPECT_TRUE(input.focusWindowOf(getpid()));
            handled();
          },
      .windowStays = [&] { EXPECT_EQ(origin(), windowAt) << "the window moved"; },
      .finger = false,
  });
}

// A finger on a touchscreen, through the compositor. A window cannot learn where it is there, but
// had the compositor taken the finger to move the window, the window would stop having its events.
TEST_F(SheetsTest, TheSheetFollowsAFingerPullingItsHeader) {
  show(360, 740);
  testing::TouchInput touch(window);
  if (!touch.available()) GTEST_SKIP() << testing::TouchInput::kWhyNot;
  pullTheSheet({
      .press =
          [&](graphene_point_t at) {
            EXPECT_TRUE(touch.down(at.x, at.y)) << "the window had no touch";
            pump();
          },
      .moveTo =
          [&](graphene_point_t at) {
            EXPECT_TRUE(touch.moveTo(at.x, at.y)) << "the window lost the finger";
            pump();
          },
      .release =
          [&] {
            EXPECT_TRUE(touch.up());
            pump();
          },
      .raise = [] {},
      .windowStays = [] {},
      .finger = true,
  });
}

TEST_F(SheetsTest, ProfileSavesTheTrimmedValuesOnlyWhenValid) {
  show(360, 740);
  request("presentCreatorProfile", "pr");
  auto* sheet = dynamic_cast<CreatorProfileSheet*>(view->sheets().view());
  ASSERT_NE(sheet, nullptr);
  // "Motion" has six characters, so the counter is already right before anything is typed.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(inSheet("profile-bio-counter"))), "6 / 240");
  // Starts with a digit, which is refused. The error must mark this field alone and still block
  // the confirm button.
  type("profile-channel", "1abc");
  EXPECT_FALSE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));
  EXPECT_TRUE(gtk_widget_has_css_class(inSheet("profile-channel"), "error"));
  EXPECT_FALSE(gtk_widget_has_css_class(inSheet("profile-name"), "error"));
  // Only spaces counts as no channel at all: it is valid, and the answer carries an empty string.
  type("profile-channel", "   ");
  EXPECT_TRUE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));
  EXPECT_FALSE(gtk_widget_has_css_class(inSheet("profile-channel"), "error"));
  type("profile-name", "  Lena\tK ");
  EXPECT_FALSE(gtk_widget_is_sensitive(inSheet("sheet-confirm")));  // a tab is a control
  type("profile-name", " Lena K ");
  GtkTextBuffer* bio = gtk_text_view_get_buffer(GTK_TEXT_VIEW(inSheet("profile-bio")));
  // Set from code and not typed, yet held to the same cap: 250 letters go in and 240 remain.
  gtk_text_buffer_set_text(bio, std::string(250, 'b').c_str(), -1);
  pump();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(inSheet("profile-bio-counter"))), "240 / 240");
  g_signal_emit_by_name(inSheet("sheet-confirm"), "clicked");
  pump();
  auto got = replies("presentCreatorProfile");
  ASSERT_EQ(got.size(), 1u);
  // The spaces around the name are gone and the one inside is kept.
  EXPECT_EQ(got[0]["data"], profileJson("Lena K", std::string(240, 'b'), ""));
}

// Typing and pasting stop at the cap as one ordinary edit: no warning (the test fails on any),
// and undo takes the whole edit back.
TEST_F(SheetsTest, TypingStopsAtTheCapAndUndoTakesItBack) {
  show(360, 740);
  request("presentCreatorProfile", "pr");
  GtkTextBuffer* bio = gtk_text_view_get_buffer(GTK_TEXT_VIEW(inSheet("profile-bio")));
  // The iterators are fetched on each call because a change to the buffer makes older ones
  // invalid. GTK hands over a new string, which GCharPtr frees.
  auto bioText = [&] {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(bio, &start, &end);
    GCharPtr all{gtk_text_buffer_get_text(bio, &start, &end, FALSE)};
    return std::string(all.get());
  };
  std::string motion = "Motion";  // what the page gave
  // "Motion" uses 6 of the 240 units, which leaves 234. With 233 letters the text is at 239, so no
  // emoji fits. With 232 it is at 238, so the first emoji fills it exactly and the second is left
  // out.
  struct Case {
    std::string typed;
    std::string kept;
  } cases[] = {
      {std::string(250, 'b'), motion + std::string(234, 'b')},
      // An emoji is two units: the one that would end at 241 is left out whole.
      {std::string(233, 'b') + "\U0001F600\U0001F600", motion + std::string(233, 'b')},
      {std::string(232, 'b') + "\U0001F600\U0001F600",
       motion + std::string(232, 'b') + "\U0001F600"},
      {"short", motion + "short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.size());
    // The begin and end calls make everything between them one step for undo, as a paste by the
    // user would be.
    gtk_text_buffer_begin_user_action(bio);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(bio, &end);
    gtk_text_buffer_place_cursor(bio, &end);
    gtk_text_buffer_insert_interactive_at_cursor(bio, c.typed.c_str(), -1, TRUE);
    gtk_text_buffer_end_user_action(bio);
    pump();
    EXPECT_EQ(bioText(), c.kept);
    // A single undo has to be enough. Each case also depends on it, because the next one starts
    // from "Motion" again.
    gtk_text_buffer_undo(bio);
    pump();
    EXPECT_EQ(bioText(), motion);
  }
  // Full, nothing more goes in, and the counter says so.
  gtk_text_buffer_set_text(bio, std::string(240, 'b').c_str(), -1);
  gtk_text_buffer_insert_interactive_at_cursor(bio, "x", -1, TRUE);
  pump();
  EXPECT_EQ(bioText(), std::string(240, 'b'));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(inSheet("profile-bio-counter"))), "240 / 240");

  // An entry row: typed into the GtkText it delegates to.
  GtkEditable* name = GTK_EDITABLE(inSheet("profile-name"));
  // Emptied first so that the whole cap is free: of 70 letters 64 stay.
  gtk_editable_set_text(name, "");
  int position = 0;
  gtk_editable_insert_text(name, std::string(70, 'n').c_str(), -1, &position);
  pump();
  EXPECT_EQ(std::string(gtk_editable_get_text(name)), std::string(64, 'n'));
  // GTK moves the position past the inserted text, so it must count the letters that were kept and
  // not the 70 that were offered.
  EXPECT_EQ(position, 64);
}

// The largest counts a page may send stay inside a phone's window, drawn semibold.
TEST_F(SheetsTest, StatisticsFitAPhoneWhateverTheCounts) {
  // A short count, one too large for 32 bits, and 2^53 - 1, each in three languages, because the
  // words and the digit grouping take up different widths.
  for (int64_t count : {int64_t{12}, int64_t{12345678901}, int64_t{9007199254740991}}) {
    for (const char* language : {"ru", "en", "uk"}) {
      SCOPED_TRACE(std::to_string(count) + " " + language);
      show(360, 740);
      inside(*controller).preferences.set({"light", language, "blue"});
      show(homeState("settings"));
      // Posted directly because request has no way to pass a count.
      post({{"operation", "presentCreatorStats"},
            {"id", "st"},
            {"scopeID", testing::kScope},
            {"stats", statsJson(2, count)}});
      pump();
      for (const char* name : {"sheet-confirm", "stats-items"}) {
        graphene_rect_t bounds;
        // Measured in the window's coordinates, so the left edge must be at least 0 and the right
        // edge at most 360. The extra half allows for rounding.
        ASSERT_TRUE(gtk_widget_compute_bounds(inSheet(name), GTK_WIDGET(window), &bounds));
        EXPECT_LE(bounds.origin.x + bounds.size.width, 360.5) << name;
        EXPECT_GE(bounds.origin.x, 0) << name;
      }
      // Stays false if no widget has the value's style class, so losing the class fails the test
      // as well.
      bool semibold = false;
      std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (gtk_widget_has_css_class(w, "chrome-stat-value")) {
          // Read from the widget's Pango context, which reflects the style applied to it. The
          // description belongs to the context and is not freed here.
          PangoFontDescription* font =
              pango_context_get_font_description(gtk_widget_get_pango_context(w));
          semibold = pango_font_description_get_weight(font) == PANGO_WEIGHT_SEMIBOLD;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
          walk(c);
        }
      };
      walk(inSheet("stats-items"));
      EXPECT_TRUE(semibold);
      inside(*controller).activeSheet.set(std::nullopt);
      pump();
    }
  }
  // The last round ends in Ukrainian, so the preferences are put back to Russian.
  inside(*controller).preferences.set({"light", "ru", "blue"});
  pump();
}

// Looks among the items for a group whose accessible label holds the name and the number together.
// English is set first, since both the word and the commas depend on the language.
TEST_F(SheetsTest, StatisticsReadAsOneElementPerCell) {
  show(1280, 800);
  inside(*controller).preferences.set({"light", "en", "blue"});
  request("presentCreatorStats", "st");
  GtkWidget* items = inSheet("stats-items");
  ASSERT_NE(items, nullptr);
  bool found = false;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    // The property check returns null on a match, hence the negation. The total is 9,876,543, so
    // the label looked for can only come from an item.
    if (gtk_test_accessible_has_role(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_ROLE_GROUP) &&
        !gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                            "Views: 1,234,567")) {
      found = true;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      walk(c);
    }
  };
  walk(items);
  EXPECT_TRUE(found);
  EXPECT_NE(inSheet("stats-tracking-since"), nullptr);
  g_signal_emit_by_name(inSheet("sheet-confirm"), "clicked");
  pump();
  ASSERT_EQ(replies("presentCreatorStats").size(), 1u);
}

// Quitting takes the window, and with it every dialog over it: the views that showed them
// must not touch them after (the main menu once destroyed freed memory at quit).
TEST_F(SheetsTest, DialogsGoWithTheirWindowAndAreNotTouchedAfter) {
  struct Case {
    const char* label;
    std::function<void()> open;
    std::function<bool()> shown;
  };
  const Case cases[] = {
      {"main menu",
       [this] {
         show(homeState());
         post({{"operation", "presentMainMenu"}, {"id", "menu"}});
         pump();
       },
       [this] { return view->sheets().alert() != nullptr; }},
      {"sheet window", [this] { request("presentNewProject", "sheet"); },
       [this] { return view->sheets().dialog() != nullptr; }},
      {"import failure",
       [this] {
         show(homeState());
         activate("chrome.home.import");
         ASSERT_EQ(picker->opened.size(), 1u);
         picker->opened[0]({chrome::PickedFile::Outcome::failed, ""});
         pump();
       },
       [this] { return view->importFailedAlert() != nullptr; }},
  };
  show(1280, 800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.open();
    ASSERT_TRUE(c.shown());
    // As quitting does: the window goes first (GTK alone holds it then), then the view.
    gtk_window_destroy(window);
    g_object_unref(std::exchange(window, nullptr));
    pump();
    EXPECT_FALSE(c.shown());
    view.reset();
    pump();
    build();  // for the next case
    controller->cancelSheet("menu");
    controller->cancelSheet("sheet");
    show(1280, 800);
  }
  // The window goes in the same turn as the request the dialog showed (the web process died
  // as the app quit): the dialog that was to go a turn later has gone with it.
  show(homeState());
  post({{"operation", "presentMainMenu"}, {"id", "late"}});
  pump();
  ASSERT_NE(view->sheets().alert(), nullptr);
  controller->cancelSheet("late");
  gtk_window_destroy(window);
  g_object_unref(std::exchange(window, nullptr));
  pump();
  view.reset();
  pump();
  build();
}

TEST_F(SheetsTest, ASecondRequestWhileOneIsOpenIsRefused) {
  show(1280, 800);
  request("presentNewProject", "first");
  // Throws away whatever opening the first sheet sent, so the single answer counted below belongs
  // to the second request.
  takeEvents();
  post({{"operation", "presentNewProject"}, {"id", "second"}, {"title", "B"}});
  pump();
  auto got = replies("presentNewProject");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value("id", ""), "second");
  // The fallback is true, so an answer without the key fails here instead of passing as a refusal.
  EXPECT_FALSE(got[0].value("ok", true));
  // The refusal must not disturb the sheet that is open: the first request stays active and its
  // view stays up.
  EXPECT_EQ(controller->activeSheet()->id, "first");
  ASSERT_NE(view->sheets().view(), nullptr);
}

}  // namespace
}  // namespace trevolin::sheets
