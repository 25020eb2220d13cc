// The app's windows as a desktop compositor manages them: which window has the keyboard while a
// sheet is open and after it, and the maximised state over a restart. The tests' X server runs
// no window manager, which is what maximises a window and hands the keyboard back when a dialog
// closes, so these cases run on a compositor: the Wayland tier's mutter (scripts/session.sh).
// Each needs the keyboard focus to itself: they run alone (tests/CMakeLists.txt).
#include <gdk/wayland/gdkwayland.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell.h"
#include "webhost/app_fixture.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

// Longer than the app waits for the focus to settle before it counts the app as left.
constexpr auto kPastTheFocusSettling = 600ms;

class DesktopWindowTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
      GTEST_SKIP() << "no compositor manages the windows here (the tests' X server runs no window "
                      "manager): these cases run in the Wayland tier";
    }
    std::ofstream(base_ / "web/index.html") << testing::kRecorderPage;
  }

  std::unique_ptr<Shell> start(const std::string& id) {
    ShellOptions options;
    options.applicationID = id;
    options.paths = {(base_ / "web").string(), ""};
    options.limits.flushTimeout = 300ms;  // the page does not answer
    auto shell = std::make_unique<Shell>(std::move(options));
    EXPECT_TRUE(g_application_register(shell->app().application(), nullptr, nullptr));
    shell->app().present();
    return shell;
  }

  // The window's size as drawn, which the compositor has applied.
  static bool sized(GtkWindow* window, int width, int height) {
    return gtk_widget_get_width(GTK_WIDGET(window)) == width &&
           gtk_widget_get_height(GTK_WIDGET(window)) == height;
  }

  // Whether what is typed goes into `widget` (or the text inside it): its window has the focus
  // in it, and the compositor's keyboard is in that window.
  static bool typesInto(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && gtk_widget_has_focus(focus) &&
           (focus == widget || gtk_widget_is_ancestor(focus, widget));
  }

  static int count(TrevolinApp& app, const char* name) {
    int n = 0;
    for (const Json& e : testing::callScript(app.page()->view(), "return window.__events;")) {
      n += e["name"] == name;
    }
    return n;
  }

  Json savedWindowState() {
    Json saved = Json::parse(testing::readFile(settingsFile()), nullptr, false);
    return saved.is_object() ? saved["trevolin.window-state.v1"] : Json();
  }
};

// A sheet's own window (a desktop-sized app) is the app's dialog: attached to the app's window,
// modal, with the keyboard in its first field; inside a phone-sized window the sheet leaves the
// keyboard in the window. When the sheet ends the keyboard is the app window's again, and none of
// it is a switch to another app: the page is never asked to save.
TEST_F(DesktopWindowTest, TheKeyboardStaysWithTheAppWhileASheetIsOpen) {
  struct Case {
    const char* label;
    int width, height;
    bool ownWindow;
  };
  const Case cases[] = {
      {"desktop: a window of its own over the app's", 1280, 800, true},
      {"phone: inside the app's window", 360, 740, false},
  };
  auto shell = start(appID_);
  TrevolinApp& app = shell->app();
  auto active = [&] { return gtk_window_is_active(app.window()); };
  ASSERT_TRUE(runUntil([&] { return app.controller()->ready(); }));
  ASSERT_TRUE(runUntil(active)) << "the compositor did not give the app's window the keyboard";
  // The home screen, where a new project may be asked for.
  testing::callScript(app.page()->view(), R"(__post({operation: 'updateChrome', state: {version: 1,
    scopeID: '3F2504E0-4F89-11D3-9A0C-0305E82C3301', screen: 'home', page: 'home',
    title: 'Trevolin', modalOpen: false, closing: false, canUndo: false, canRedo: false,
    playing: false, loop: true, expanded: false, playbackVisible: false,
    activeTool: 'movement', communityTab: 'templates'}}); return 0;)");
  ASSERT_TRUE(runUntil([&] { return app.controller()->chrome().scopeID != kNoScopeID; }));
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    gtk_window_set_default_size(app.window(), c.width, c.height);
    ASSERT_TRUE(runUntil([&] { return sized(app.window(), c.width, c.height); }))
        << gtk_widget_get_width(GTK_WIDGET(app.window())) << "×"
        << gtk_widget_get_height(GTK_WIDGET(app.window()));
    const std::string sheet = "sheet" + std::to_string(++id);
    testing::callScript(app.page()->view(), "__post({operation: 'presentNewProject', id: '" +
                                                sheet + "', title: ''}); return 0;");
    sheets::SheetHost& sheets = app.chromeView()->sheets();
    ASSERT_TRUE(runUntil([&] { return sheets.view() != nullptr; }));
    GtkWidget* field = sheets.view()->firstField();
    GtkWindow* dialog = sheets.dialog();
    ASSERT_EQ(dialog != nullptr, c.ownWindow);
    if (dialog) {
      EXPECT_EQ(gtk_window_get_transient_for(dialog), app.window());
      EXPECT_TRUE(gtk_window_get_modal(dialog));
      EXPECT_TRUE(runUntil([&] { return gtk_window_is_active(dialog); }))
          << "the compositor did not give the sheet's window the keyboard";
      EXPECT_FALSE(active());
    }
    EXPECT_TRUE(runUntil([&] { return typesInto(field); }))
        << "the keyboard is not in the sheet's first field";
    EXPECT_EQ(active(), !c.ownWindow);
    runUntil([] { return false; }, kPastTheFocusSettling);

    app.controller()->cancelSheet(sheet);  // as its Cancel button
    ASSERT_TRUE(runUntil([&] { return sheets.view() == nullptr; }));
    EXPECT_TRUE(runUntil(active)) << "the keyboard did not come back to the app's window";
    runUntil([] { return false; }, kPastTheFocusSettling);
    EXPECT_EQ(count(app, "kadrix-flush-request"), 0) << "the sheet was taken for a switch away";
  }
  gtk_window_destroy(app.window());
}

// Maximised by the compositor (its button, a double click on the header bar), the window opens
// maximised the next time, and unmaximised it comes back to the size it had before.
TEST_F(DesktopWindowTest, AMaximisedWindowReopensMaximisedOverItsEarlierSize) {
  std::filesystem::create_directories(settingsFile().parent_path());
  std::ofstream(settingsFile()) << Json{{"trevolin.window-state.v1",
                                         {{"width", 800}, {"height", 600}, {"maximized", false}}}}
                                       .dump();
  const Json before{{"width", 800}, {"height", 600}, {"maximized", false}};
  const Json maximised{{"width", 800}, {"height", 600}, {"maximized", true}};
  {
    auto shell = start(appID_ + "A");
    GtkWindow* window = shell->app().window();
    ASSERT_TRUE(runUntil([&] { return sized(window, 800, 600); }));
    gtk_window_maximize(window);
    ASSERT_TRUE(runUntil([&] {
      return gtk_window_is_maximized(window) && gtk_widget_get_width(GTK_WIDGET(window)) > 800;
    })) << "the compositor did not maximise the window";
    gtk_window_close(window);
    ASSERT_TRUE(runUntil([&] { return shell->app().window() == nullptr; }));
  }
  EXPECT_EQ(savedWindowState(), maximised);
  {
    auto shell = start(appID_ + "B");
    GtkWindow* window = shell->app().window();
    ASSERT_TRUE(runUntil([&] {
      return gtk_window_is_maximized(window) && gtk_widget_get_width(GTK_WIDGET(window)) > 800;
    })) << "the window did not open maximised";
    gtk_window_unmaximize(window);
    EXPECT_TRUE(runUntil([&] {
      return !gtk_window_is_maximized(window) && sized(window, 800, 600);
    })) << gtk_widget_get_width(GTK_WIDGET(window))
        << "×" << gtk_widget_get_height(GTK_WIDGET(window));
    gtk_window_close(window);
    ASSERT_TRUE(runUntil([&] { return shell->app().window() == nullptr; }));
  }
  EXPECT_EQ(savedWindowState(), before);
}

}  // namespace
}  // namespace trevolin
