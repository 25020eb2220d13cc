// The native chrome over the real page: the bundled sample app in the app's own window, its
// insets read back from the page, the native controls laid over the page's own slots, and
// taps on them going round through the page.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

#include "app/shell.h"
#include "main_loop.h"
#include "webhost/app_fixture.h"
#include "webhost/screenshot.h"
#include "webhost/webkit_fixture.h"
#include "webhost/webkit_page.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;
using testing::findWidget;

class ChromeOverPageTest : public testing::AppFixture {
 protected:
  void open(int width, int height) {
    shell_ = std::make_unique<Shell>(
        ShellOptions{.applicationID = appID_, .paths = {TREVOLIN_WEB_ROOT, ""}});
    TrevolinApp& app = shell_->app();
    ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
    app.startUp();
    app.present();
    window_ = app.window();
    gtk_window_set_default_size(window_, width, height);
    ASSERT_TRUE(runUntil([&] {
      return app.controller()->ready() && app.controller()->chrome().scopeID != kNoScopeID &&
             gtk_widget_get_width(GTK_WIDGET(window_)) > 0;
    })) << "the page did not publish its chrome";
  }
  void TearDown() override {
    if (window_) gtk_window_destroy(window_);
    shell_.reset();
    AppFixture::TearDown();
  }
  Json page(const std::string& body) {
    return testing::callScript(shell_->app().page()->view(), body);
  }
  GtkWidget* find(std::string_view name) { return findWidget(GTK_WIDGET(window_), name); }
  GtkWidget* web() { return shell_->app().page()->widget(); }
  // A widget's place in the web view's coordinates.
  graphene_rect_t bounds(GtkWidget* widget) {
    graphene_rect_t r;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, web(), &r));
    return r;
  }
  // The page's rectangle of the element with this id.
  Json rect(const std::string& id) {
    return page("const r = document.getElementById('" + id +
                "').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];");
  }
  // Whether the widget lies on the page's slot (to a pixel: frames are rounded).
  bool over(GtkWidget* widget, const std::string& slot) {
    if (!widget || !gtk_widget_get_mapped(widget)) return false;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget, web(), &r)) return false;
    Json s = rect(slot);
    return std::abs(r.origin.x - s[0].get<double>()) <= 1 &&
           std::abs(r.origin.y - s[1].get<double>()) <= 1 &&
           std::abs(r.size.width - s[2].get<double>()) <= 1 &&
           std::abs(r.size.height - s[3].get<double>()) <= 1;
  }
  // The widget on the page's slot once the page has the final insets: on a route change they
  // arrive in steps (the new bars are laid out a frame later), and the slot moves with each.
  void expectOver(const char* name, const std::string& slot) {
    settles([&] { return insets() == expectedInsets() && over(find(name), slot); });
    GtkWidget* widget = find(name);
    ASSERT_TRUE(widget && gtk_widget_get_mapped(widget)) << slot;
    graphene_rect_t r = bounds(widget);
    Json s = rect(slot);
    EXPECT_NEAR(r.origin.x, s[0].get<double>(), 1) << slot;
    EXPECT_NEAR(r.origin.y, s[1].get<double>(), 1) << slot;
    EXPECT_NEAR(r.size.width, s[2].get<double>(), 1) << slot;
    EXPECT_NEAR(r.size.height, s[3].get<double>(), 1) << slot;
  }
  std::string insets() {
    return page(
               "const s = getComputedStyle(document.documentElement); return "
               "s.getPropertyValue('--native-top-inset').trim() + '/' + "
               "s.getPropertyValue('--native-bottom-inset').trim();")
        .get<std::string>();
  }
  // The insets the bars call for now, as the page's CSS properties read them.
  std::string expectedInsets() {
    auto inset = [&](const char* name, bool top) {
      GtkWidget* bar = find(name);
      if (!bar || !gtk_widget_get_mapped(bar)) return 0;
      graphene_rect_t r = bounds(bar);
      return int(top ? r.origin.y + r.size.height : gtk_widget_get_height(web()) - r.origin.y);
    };
    return std::to_string(inset("top-bar", true)) + ".0px/" +
           std::to_string(inset("bottom-bar", false)) + ".0px";
  }
  bool settles(const std::function<bool()>& done) { return runUntil(done, 10s); }

  std::unique_ptr<Shell> shell_;
  GtkWindow* window_ = nullptr;
};

TEST_F(ChromeOverPageTest, ThePageKeepsClearOfTheBarsAndTheControlsSitOnItsSlots) {
  open(360, 740);
  ASSERT_TRUE(settles([&] { return insets() == expectedInsets(); }))
      << insets() << " vs " << expectedInsets();
  ASSERT_TRUE(settles(
      [&] { return find("account-button") && gtk_widget_get_mapped(find("account-button")); }));
  expectOver("account-button", "account-slot");
  expectOver("content-button:new", "slot-new");

  // A route change tells the page again: a resize follows the new insets.
  page("window.__resizes = 0; addEventListener('resize', () => window.__resizes++); return 0;");
  g_signal_emit_by_name(find("tab-community"), "clicked");
  ASSERT_TRUE(settles([&] { return shell_->app().controller()->chrome().page == "community"; }));
  ASSERT_TRUE(settles([&] { return page("return window.__resizes;").get<int>() > 0; }));
  ASSERT_TRUE(settles(
      [&] { return find("community-search") && gtk_widget_get_mapped(find("community-search")); }));
  expectOver("section-picker", "community-slot");
  expectOver("community-search", "search-slot");
}

TEST_F(ChromeOverPageTest, TheEditorGoesRoundThroughThePage) {
  open(1280, 800);
  ASSERT_TRUE(settles([&] {
    return find("content-button:new") && gtk_widget_get_mapped(find("content-button:new"));
  }));
  g_signal_emit_by_name(find("content-button:new"), "clicked");
  // The page asks for the native new-project sheet; Create opens a canvas of its size.
  auto* sheets = &shell_->app().chromeView()->sheets();
  ASSERT_TRUE(settles([&] { return sheets->view() != nullptr; }));
  EXPECT_NE(sheets->dialog(), nullptr);  // a desktop window: a dialog of its own
  g_signal_emit_by_name(sheets->view()->confirmButton(), "clicked");
  const NativeController& controller = *shell_->app().controller();
  ASSERT_TRUE(settles(
      [&] { return controller.chrome().screen == "editor" && controller.chrome().playbackFrame; }));
  ASSERT_TRUE(settles([&] { return gtk_widget_get_mapped(find("playback-controls")); }));
  expectOver("playback-controls", "playback-slot");
  EXPECT_EQ(gtk_window_get_title(window_),
            defaultProjectTitle(shell_->app().controller()->preferences().language));
  EXPECT_EQ(page("return document.getElementById('canvas').width;").get<int>(), 512);
  EXPECT_TRUE(settles([&] { return sheets->view() == nullptr; }));

  // Play: the page answers with `playing`, and the button becomes a pause button.
  g_signal_emit_by_name(find("playback-toggle"), "clicked");
  ASSERT_TRUE(settles([&] { return controller.chrome().playing; }));
  EXPECT_STREQ(gtk_button_get_icon_name(GTK_BUTTON(find("playback-toggle"))),
               "media-playback-pause-symbolic");
  // A tool, then a shape on the canvas: undo comes alive.
  g_signal_emit_by_name(find("tool-shapes"), "clicked");
  ASSERT_TRUE(settles([&] { return controller.chrome().activeTool == "shapes"; }));
  EXPECT_TRUE(gtk_widget_has_css_class(find("tool-shapes"), "accent"));
  EXPECT_FALSE(gtk_widget_is_sensitive(find("editor-undo")));
  page(
      "const c = document.getElementById('canvas').getBoundingClientRect();"
      "document.getElementById('canvas').dispatchEvent(new PointerEvent('pointerdown', "
      "{clientX: c.x + c.width / 2, clientY: c.y + c.height / 2})); return 0;");
  ASSERT_TRUE(settles([&] { return controller.chrome().canUndo; }));
  EXPECT_TRUE(gtk_widget_is_sensitive(find("editor-undo")));
  // The layers panel is the page's modal: the playback controls give way to its Done button.
  g_signal_emit_by_name(find("editor-layers"), "clicked");
  ASSERT_TRUE(settles([&] { return controller.chrome().modalOpen; }));
  GtkWidget* playback = find("playback-controls");
  EXPECT_FALSE(playback && gtk_widget_get_mapped(playback));
  ASSERT_TRUE(settles([&] { return find("content-button:layers-done") != nullptr; }));
  g_signal_emit_by_name(find("content-button:layers-done"), "clicked");
  ASSERT_TRUE(settles([&] { return !controller.chrome().modalOpen; }));
  g_signal_emit_by_name(find("editor-back"), "clicked");
  ASSERT_TRUE(settles([&] { return controller.chrome().screen == "home"; }));
  EXPECT_STREQ(gtk_window_get_title(window_), "Trevolin");
}

TEST_F(ChromeOverPageTest, ThePageSpeaksTheDesktopsLanguageFirstThenTheOneChosen) {
  open(360, 740);
  const NativeController& controller = *shell_->app().controller();
  const std::map<std::string, std::string> headings = {
      {"ru", "Ваши анимации"}, {"en", "Your animations"}, {"uk", "Ваші анімації"}};
  auto heading = [&] {
    return page("return document.querySelector('#view-home h2').textContent;").get<std::string>();
  };
  // A first start: the page takes the desktop's language and tells the shell.
  std::string desktop = page("return navigator.language;").get<std::string>();
  std::string expected = desktop.starts_with("ru") ? "ru" : desktop.starts_with("uk") ? "uk" : "en";
  ASSERT_TRUE(settles([&] { return controller.preferences().language == expected; })) << desktop;
  EXPECT_EQ(heading(), headings.at(expected));

  // Chosen in the page's settings: the shell and the page speak it, the page's native buttons
  // too, and it is kept over a reload.
  page(
      "const l = document.getElementById('language'); l.value = 'uk';"
      "l.dispatchEvent(new Event('change')); return 0;");
  ASSERT_TRUE(settles([&] { return controller.preferences().language == "uk"; }));
  ASSERT_TRUE(settles([&] { return heading() == headings.at("uk"); })) << heading();
  ASSERT_TRUE(settles([&] {
    const auto& buttons = controller.chrome().contentButtons;
    return buttons && !buttons->empty() && buttons->front().label == "Нова анімація";
  }));
  const std::string scope = controller.chrome().scopeID;
  webkit_web_view_reload(shell_->app().page()->view());
  ASSERT_TRUE(settles([&] { return controller.ready() && controller.chrome().scopeID != scope; }));
  EXPECT_EQ(heading(), headings.at("uk"));
  EXPECT_EQ(controller.preferences().language, "uk");
}

}  // namespace
}  // namespace trevolin
