// The chrome as a user sees it over a stand-in page (a grid, the page's frames dashed), on a
// phone and a desktop, light and dark, in Russian and English: each scene is written to the
// build's screenshots folder, to be looked at, and checked to be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "chrome/chrome_harness.h"
#include "main_loop.h"
#include "webhost/screenshot.h"

namespace trevolin::chrome {
namespace {

using testing::communityState;
using testing::editorState;
using testing::homeState;
using testing::inside;

// One variant the tests run in. The theme and language go into the preferences, the size into the
// window, and all but the size into the screenshot names, so two looks that share device, theme
// and language would overwrite each other's pictures.
struct Look {
  const char* device;
  int width, height;
  const char* theme;
  const char* language;
};

// Sets only what every button here needs; callers add `prominent`, `symbol` or `modal` afterwards.
NativeContentButton contentButton(std::string id, std::string label, NativeChromeFrame frame) {
  NativeContentButton b;
  b.id = std::move(id);
  b.label = std::move(label);
  b.frame = frame;
  return b;
}

// The scenes, for a window `width` wide.
std::vector<std::pair<std::string, NativeChromeState>> scenes(int width) {
  // Leaves 16 on either side: a 360 wide phone gives 328, so the account frame fills it, while at
  // 1280 the 360 cap applies.
  double w = width - 32.0;
  std::vector<std::pair<std::string, NativeChromeState>> out;
  NativeChromeState home = homeState("home");
  home.accountFrame = NativeChromeFrame{16, 120, std::min(w, 360.0), 50};
  home.contentButtons = {contentButton("new", "New animation", {16, 200, std::min(w, 240.0), 44}),
                         contentButton("open", "Open a very long project name that does not fit",
                                       {16, 256, std::min(w, 240.0), 44})};
  (*home.contentButtons)[0].prominent = true;
  (*home.contentButtons)[0].symbol = "plus";
  (*home.contentButtons)[1].symbol = "folder";
  out.emplace_back("home", home);
  out.emplace_back("design", homeState("design"));
  NativeChromeState community = communityState();
  // Both frames are dereferenced unchecked, so `communityState()` has to fill them in.
  community.communityFrame->width = community.communitySearchFrame->width = w;
  community.accountFrame.reset();
  community.communityQuery = "котики";
  out.emplace_back("community", community);
  out.emplace_back("settings", homeState("settings"));
  NativeChromeState editor = editorState();
  editor.playing = true;
  editor.loop = true;
  editor.activeTool = "pen";
  editor.title = "Моя анимация";
  // Centres the 240 wide playback frame: x is 60 in a 360 wide window and 520 in a 1280 wide one.
  editor.playbackFrame = NativeChromeFrame{(width - 240) / 2.0, 520, 240, 52};
  out.emplace_back("editor", editor);
  // Copied after home's buttons are set, so the modal scene keeps those two behind the close
  // button, the only one marked `modal`.
  NativeChromeState modal = home;
  modal.modalOpen = true;
  NativeContentButton close = contentButton("close", "Закрыть", {16, 400, 120, 44});
  close.modal = true;
  close.symbol = "xmark";
  modal.contentButtons->push_back(close);
  out.emplace_back("modal", modal);
  return out;
}

// Inside this namespace `testing` means `trevolin::testing`, so GoogleTest's own names need the
// leading `::`.
class ChromeScreenshotTest : public testing::ChromeHarness,
                             public ::testing::WithParamInterface<Look> {};

// Runs all scenes through one window, each state replacing the one before. Files are named like
// "chrome-home-phone-light-ru".
TEST_P(ChromeScreenshotTest, DrawsEveryScene) {
  const Look& look = GetParam();
  inside(*controller).preferences.set({look.theme, look.language, "blue"});
  show(look.width, look.height);
  for (const auto& [scene, state] : scenes(look.width)) {
    show(state);
    std::string name =
        "chrome-" + scene + "-" + look.device + "-" + look.theme + "-" + look.language;
    EXPECT_TRUE(screenshot(name)) << name;
  }
}

// Every sheet and dialog: in a window of its own on the desktop, inside the window on a phone.
TEST_P(ChromeScreenshotTest, DrawsEverySheet) {
  const Look& look = GetParam();
  inside(*controller).preferences.set({look.theme, look.language, "blue"});
  show(look.width, look.height);
  Json items = Json::array();
  for (int i = 0; i < 3; ++i) {
    // The first view count is 2^53 - 1, the largest integer up to which a double holds every whole
    // number exactly. Integer division makes the next two 4503599627370495 and 3002399751580330,
    // so the rows show very wide numbers.
    items.push_back({{"id", "p" + std::to_string(i)},
                     {"title", i == 0 ? "Неоновый город — длинное название работы" : "Wiggle"},
                     {"kind", i == 1 ? "plugin" : "work"},
                     {"views", 9007199254740991 / (i + 1)},
                     {"installs", 123456 * (i + 1)},
                     {"saves", 42}});
  }
  Json stats{
      {"summary",
       {{"publications", 3}, {"views", 9007199254740991}, {"installs", 1234567}, {"saves", 89}}},
      {"items", items},
      {"trackingSince", "2026-03-01T10:00:00Z"}};
  // Keeps `trackingSince` from the full stats; only the items and the totals are emptied.
  Json empty = stats;
  empty["items"] = Json::array();
  empty["summary"] = {{"publications", 0}, {"views", 0}, {"installs", 0}, {"saves", 0}};
  // The name does more than label the file: the loop below reads its "-relabelled" ending and its
  // "main-menu" beginning to decide how to run the scene.
  struct Scene {
    const char* name;
    const char* page;
    Json request;
  };
  const Scene scenes[] = {
      {"new-project", "home", {{"operation", "presentNewProject"}, {"title", "Заставка"}}},
      // Opened in another language, then switched to the look's.
      {"new-project-relabelled",
       "home",
       {{"operation", "presentNewProject"}, {"title", "Заставка"}}},
      {"main-menu-relabelled", "home", {{"operation", "presentMainMenu"}}},
      {"profile",
       "settings",
       {{"operation", "presentCreatorProfile"},
        {"scopeID", testing::kScope},
        {"profile",
         {{"displayName", "Лена"}, {"bio", std::string(240, 'a')}, {"telegramChannel", "@lena"}}}}},
      {"stats",
       "settings",
       {{"operation", "presentCreatorStats"}, {"scopeID", testing::kScope}, {"stats", stats}}},
      {"stats-empty",
       "settings",
       {{"operation", "presentCreatorStats"}, {"scopeID", testing::kScope}, {"stats", empty}}},
      {"main-menu", "home", {{"operation", "presentMainMenu"}}},
  };
  int n = 0;
  for (const auto& scene : scenes) {
    show(homeState(scene.page));
    Json body = scene.request;
    // Gives each request its own id, "shot-1", "shot-2" and so on, which `cancelSheet` needs at
    // the end of the pass.
    body["id"] = "shot-" + std::to_string(++n);
    bool relabelled = std::string_view(scene.name).ends_with("-relabelled");
    if (relabelled) {
      // Picks a language that differs from the look's: "ru" opens in "en", while "en" and "uk"
      // open in "ru". Converting to `std::string` makes this compare text, not pointers.
      inside(*controller)
          .preferences.set({look.theme, look.language == std::string("ru") ? "en" : "ru", "blue"});
      pump();
    }
    post(body);
    pump();
    if (relabelled) {
      // Switches back while the sheet is open, so the picture shows whether its texts followed the
      // change.
      inside(*controller).preferences.set({look.theme, look.language, "blue"});
      pump();
    }
    // The condition is never true, so this simply keeps the main loop running for the given time
    // before the picture is taken.
    testing::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    std::string name = std::string("sheet-") + scene.name + "-" + look.device + "-" + look.theme +
                       "-" + look.language;
    // Null when the sheet has no window of its own; the chrome's window is then captured instead.
    GtkWindow* shown = view->sheets().dialog();
    // The main menu is an alert, not a dialog, so its window is looked up separately, for the
    // relabelled scene too.
    if (std::string_view(scene.name).starts_with("main-menu")) {
      shown = ui::alertWindow(view->sheets().alert());
    }
    if (shown) {
      // A new window has no width until it is laid out. If it never gets one, the assertion ends
      // the test and the remaining scenes are not drawn.
      ASSERT_TRUE(
          testing::runMainLoopUntil([&] { return gtk_widget_get_width(GTK_WIDGET(shown)) > 0; }));
      testing::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
      auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) / (name + ".png");
      EXPECT_TRUE(testing::saveScreenshot(shown, file)) << name;
    } else {
      EXPECT_TRUE(screenshot(name)) << name;
    }
    // Closes this scene's sheet by its request id, so that it doesn't stay open into the next one.
    controller->cancelSheet(body["id"].get<std::string>());
    pump();
  }
}

// A chosen set, not every combination: five looks, each running both tests.
INSTANTIATE_TEST_SUITE_P(Looks, ChromeScreenshotTest,
                         ::testing::Values(Look{"phone", 360, 740, "light", "ru"},
                                           Look{"phone", 360, 740, "dark", "en"},
                                           Look{"phone", 360, 740, "light", "uk"},
                                           Look{"desktop", 1280, 800, "light", "en"},
                                           Look{"desktop", 1280, 800, "dark", "ru"}),
                         [](const auto& lookInfo) {
                           // Gives names such as "phone_light_ru". GoogleTest accepts only
                           // letters, digits and underscores here and needs each name to be
                           // unique, hence no hyphens as in the file names.
                           return std::string(lookInfo.param.device) + "_" + lookInfo.param.theme +
                                  "_" + lookInfo.param.language;
                         });

}  // namespace
}  // namespace trevolin::chrome
