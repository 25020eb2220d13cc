// The app as a user sees it, on a phone and a desktop, light and dark, in Russian and English:
// each rendered to a PNG under the build's screenshots folder (the store's pictures come from
// here) and checked to show a rendered page, not an empty window.
#include "webhost/screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/shell.h"
#include "main_loop.h"
#include "webhost/app_fixture.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

struct Shot {
  const char* device;
  int width, height;
  const char* theme;
  const char* language;
  // The home screen's tab shown.
  std::string page = "home";
};

void PrintTo(const Shot& shot, std::ostream* out) {
  *out << shot.device << " " << shot.theme << " " << shot.language << " " << shot.page;
}

class ScreenshotTest : public testing::AppFixture, public ::testing::WithParamInterface<Shot> {};

TEST_P(ScreenshotTest, ShowsTheRenderedPage) {
  const Shot& shot = GetParam();
  Shell shell({.applicationID = appID_, .paths = {TREVOLIN_WEB_ROOT, ""}});
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.startUp();
  app.present();
  GtkWindow* window = app.window();
  // The default size counts the window's frame too: grow it by what the frame takes.
  auto sized = [&] {
    return gtk_widget_get_width(GTK_WIDGET(window)) == shot.width &&
           gtk_widget_get_height(GTK_WIDGET(window)) == shot.height;
  };
  gtk_window_set_default_size(window, shot.width, shot.height);
  ASSERT_TRUE(runUntil(
      [&] { return app.controller()->ready() && gtk_widget_get_width(GTK_WIDGET(window)) > 0; }));
  // The theme and the language are chosen in the page's settings, as a user does: the page
  // tells the shell and speaks the language itself.
  ASSERT_TRUE(runUntil([&] { return app.controller()->chrome().scopeID != kNoScopeID; }));
  testing::callScript(app.page()->view(),
                      std::string("document.getElementById('theme').value = '") + shot.theme +
                          "'; const l = document.getElementById('language'); l.value = '" +
                          shot.language + "'; l.dispatchEvent(new Event('change')); return 0;");
  ASSERT_TRUE(runUntil([&] {
    return app.controller()->preferences() == NativePreferences{shot.theme, shot.language, "blue"};
  }));
  if (shot.page != "home") {
    app.controller()->sendChromeAction("page." + shot.page);
    ASSERT_TRUE(runUntil([&] { return app.controller()->chrome().page == shot.page; }));
  }
  runUntil(sized, 1s);
  gtk_window_set_default_size(window, 2 * shot.width - gtk_widget_get_width(GTK_WIDGET(window)),
                              2 * shot.height - gtk_widget_get_height(GTK_WIDGET(window)));
  ASSERT_TRUE(runUntil(sized)) << "window " << gtk_widget_get_width(GTK_WIDGET(window)) << "×"
                               << gtk_widget_get_height(GTK_WIDGET(window)) << ", wanted "
                               << shot.width << "×" << shot.height;
  // The page draws some frames after its load event: shoot until the picture shows it.
  std::string name = std::string(shot.device) + "-" + shot.theme + "-" + shot.language +
                     (shot.page == "home" ? "" : "-" + shot.page) + ".png";
  auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) / name;
  bool drawn = runUntil(
      [&] {
        runUntil([] { return false; }, 300ms);
        return testing::saveScreenshot(window, file) && testing::distinctColours(file) > 64;
      },
      20s);
  EXPECT_TRUE(drawn) << name << " looks empty";
  gtk_window_destroy(window);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenshotTest,
                         ::testing::Values(Shot{"desktop", 1280, 800, "light", "en"},
                                           Shot{"desktop", 1280, 800, "dark", "ru"},
                                           Shot{"phone", 360, 740, "light", "ru"},
                                           Shot{"phone", 360, 740, "dark", "en"},
                                           Shot{"phone", 360, 740, "dark", "uk", "settings"}),
                         [](const auto& shotInfo) {
                           return std::string(shotInfo.param.device) + "_" + shotInfo.param.theme +
                                  "_" + shotInfo.param.language +
                                  (shotInfo.param.page == "home" ? "" : "_" + shotInfo.param.page);
                         });

}  // namespace
}  // namespace trevolin
