// The bundled sample as a new user meets it, in the app's own window: its outlined buttons read
// against what lies behind them, the Story canvas is whole on stage, a scroll to a section stops
// below the header, a new project gets a name of its own, the import of the design page imports,
// and the keyboard reaches the page's controls in the order they are seen. The screens are
// rendered to PNGs under the build's screenshots folder on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "main_loop.h"
#include "webhost/app_fixture.h"
#include "webhost/screenshot.h"
#include "webhost/webkit_fixture.h"
#include "webhost/webkit_page.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

// Page-side measures, put before a script's body.
constexpr char kMeasures[] = R"(
const inset = name => parseFloat(getComputedStyle(document.documentElement)
  .getPropertyValue(name)) || 0;
// The contrast of an outlined slot's outline with the first opaque background behind it.
const luminance = colour => {
  const [r, g, b] = colour.match(/[\d.]+/g).map(Number).map(c => c / 255)
    .map(c => c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const behind = element => {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const colour = getComputedStyle(e).backgroundColor;
    const alpha = colour.match(/[\d.]+/g).map(Number)[3] ?? 1;
    if (alpha === 1) return colour;
  }
  return null;
};
// A slot that draws no outline leaves the edge to the shell's faint ring: none to speak of.
const contrast = element => {
  const style = getComputedStyle(element);
  const back = behind(element);
  if (!back || style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 1) return 1;
  const [a, b] = [luminance(style.outlineColor), luminance(back)];
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
};
)";

// A screenshot's pixels, to read what the user sees where the page and the shell both draw.
class Pixels {
 public:
  explicit Pixels(const std::filesystem::path& file) {
    auto texture =
        GObjectPtr<GdkTexture>::adopt(gdk_texture_new_from_filename(file.c_str(), nullptr));
    if (!texture) return;
    width_ = gdk_texture_get_width(texture.get());
    height_ = gdk_texture_get_height(texture.get());
    pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    gdk_texture_download(texture.get(), reinterpret_cast<guchar*>(pixels_.data()),
                         static_cast<gsize>(width_) * 4);
  }
  // The relative luminance of a pixel (the window is opaque: its ARGB is its colour).
  double luminance(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    guint32 argb = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x)];
    auto linear = [](guint32 channel) {
      double c = channel / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((argb >> 16) & 0xff) + 0.7152 * linear((argb >> 8) & 0xff) +
           0.0722 * linear(argb & 0xff);
  }
  // The edge a control shows on each side, the least of the four: the strongest contrast a few
  // pixels either side of its bounds' edge (a ring around it stands a little clear) makes with
  // what lies further out (short of a neighbour 12 px away).
  double edgeContrast(const graphene_rect_t& bounds) const {
    auto contrast = [](double a, double b) {
      return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    int left = static_cast<int>(std::lround(bounds.origin.x));
    int top = static_cast<int>(std::lround(bounds.origin.y));
    int right = static_cast<int>(std::lround(bounds.origin.x + bounds.size.width));
    int bottom = static_cast<int>(std::lround(bounds.origin.y + bounds.size.height));
    int midX = (left + right) / 2, midY = (top + bottom) / 2;
    struct Side {
      int x, y, dx, dy;  // where the edge is; outwards
    };
    double least = 21;
    for (Side side : {Side{left, midY, -1, 0}, Side{right, midY, 1, 0}, Side{midX, top, 0, -1},
                      Side{midX, bottom, 0, 1}}) {
      double behind = luminance(side.x + 10 * side.dx, side.y + 10 * side.dy);
      double strongest = 1;
      for (int step = -4; step <= 8; ++step) {
        strongest =
            std::max(strongest,
                     contrast(behind, luminance(side.x + step * side.dx, side.y + step * side.dy)));
      }
      least = std::min(least, strongest);
    }
    return least;
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<guint32> pixels_;
};

class SampleTest : public testing::AppFixture {
 protected:
  void open(int width, int height, const std::string& theme = "light") {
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
    // A new user: nothing kept from another case of this process (they share the web data).
    const std::string scope = controller().chrome().scopeID;
    page("localStorage.clear(); return 0;");
    webkit_web_view_reload(shell_->app().page()->view());
    ASSERT_TRUE(runUntil([&] {
      return controller().ready() && controller().chrome().scopeID != scope &&
             controller().chrome().scopeID != kNoScopeID;
    }));
    // Chosen in the page's settings, as a user does.
    page("document.getElementById('theme').value = '" + theme +
         "'; const l = document.getElementById('language'); l.value = 'en';"
         "l.dispatchEvent(new Event('change')); return 0;");
    ASSERT_TRUE(runUntil([&] {
      return controller().preferences() == NativePreferences{theme, "en", "blue"} &&
             page("return matchMedia('(prefers-color-scheme: dark)').matches;").get<bool>() ==
                 (theme == "dark");
    }));
    // The default size counts the window's frame too: grow it by what the frame takes.
    auto sized = [&] {
      return gtk_widget_get_width(GTK_WIDGET(window_)) == width &&
             gtk_widget_get_height(GTK_WIDGET(window_)) == height;
    };
    runUntil(sized, 1s);
    gtk_window_set_default_size(window_, 2 * width - gtk_widget_get_width(GTK_WIDGET(window_)),
                                2 * height - gtk_widget_get_height(GTK_WIDGET(window_)));
    ASSERT_TRUE(runUntil(sized));
  }
  void TearDown() override {
    if (window_) gtk_window_destroy(window_);
    shell_.reset();
    AppFixture::TearDown();
  }
  const NativeController& controller() { return *shell_->app().controller(); }
  Json page(const std::string& body) {
    return testing::callScript(shell_->app().page()->view(), kMeasures + body);
  }
  GtkWidget* find(std::string_view name) { return testing::findWidget(GTK_WIDGET(window_), name); }
  bool shown(std::string_view name) {
    GtkWidget* widget = find(name);
    return widget && gtk_widget_get_mapped(widget);
  }
  void click(std::string_view name) {
    ASSERT_TRUE(runUntil([&] { return shown(name); })) << name;
    g_signal_emit_by_name(find(name), "clicked");
  }
  void showPage(const std::string& name) {
    shell_->app().controller()->sendChromeAction("page." + name);
    ASSERT_TRUE(runUntil([&] { return controller().chrome().page == name; }));
  }
  std::filesystem::path shoot(const std::string& name) {
    // The page has drawn its present state (the view shows it a frame later).
    page(
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;");
    auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) / ("sample-" + name + ".png");
    EXPECT_TRUE(runUntil(
        [&] {
          runUntil([] { return false; }, 300ms);
          return testing::saveScreenshot(window_, file) && testing::distinctColours(file) > 64;
        },
        20s))
        << file << " looks empty";
    return file;
  }
  // The edge of the native button `name` as the screenshot `file` shows it.
  double edgeContrast(const std::filesystem::path& file, std::string_view name) {
    graphene_rect_t bounds;
    GtkWidget* button = find(name);
    if (!button || !gtk_widget_compute_bounds(button, GTK_WIDGET(window_), &bounds)) return 0;
    return Pixels(file).edgeContrast(bounds);
  }
  // A new project through the native sheet, as it came proposed; its title.
  std::string createProject() {
    click("content-button:new");
    auto* sheets = &shell_->app().chromeView()->sheets();
    EXPECT_TRUE(runUntil([&] { return sheets->view() != nullptr; }));
    std::string proposed = controller().activeSheet() ? controller().activeSheet()->title : "";
    if (sheets->view()) g_signal_emit_by_name(sheets->view()->confirmButton(), "clicked");
    EXPECT_TRUE(runUntil([&] { return controller().chrome().screen == "editor"; }));
    return proposed;
  }

  std::unique_ptr<Shell> shell_;
  GtkWindow* window_ = nullptr;
};

struct Screen {
  const char* device;
  int width, height;
  const char* theme;
};

void PrintTo(const Screen& screen, std::ostream* out) {
  *out << screen.device << " " << screen.theme;
}

class SampleScreenTest : public SampleTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(SampleScreenTest, OutlinesReadAndTheStoryCanvasIsWholeOnStage) {
  const Screen& screen = GetParam();
  open(screen.width, screen.height, screen.theme);
  std::string name = std::string(screen.device) + "-" + screen.theme;
  // Each outlined button's edge against the page, or the sheet it is on, as the page draws it
  // around the shell's button...
  for (const char* slot : {"slot-feed", "slot-import", "slot-cancel"}) {
    EXPECT_GE(page(std::string("return contrast(document.getElementById('") + slot + "'));")
                  .get<double>(),
              3.0)
        << slot;
  }
  // ...and as the user sees it, where the button's own ring and shadow lie over it.
  EXPECT_GE(edgeContrast(shoot(name + "-home"), "content-button:feed"), 3.0);
  showPage("design");
  EXPECT_GE(edgeContrast(shoot(name + "-design"), "content-button:import"), 3.0);

  // The Story template: a portrait canvas, scaled down whole between the bars.
  page(
      "const story = document.querySelectorAll('#templates li')[1];"
      "(story.querySelector('button') || story).click(); return 0;");
  ASSERT_TRUE(runUntil([&] { return controller().chrome().screen == "editor"; }));
  ASSERT_TRUE(runUntil([&] { return shown("playback-controls"); }));
  const char* fit =
      "const c = document.getElementById('canvas').getBoundingClientRect();"
      "const s = document.getElementById('stage').getBoundingClientRect();"
      "return {canvas: [c.left, c.top, c.right, c.bottom], stage: [s.left, s.top, s.right, "
      "s.bottom], top: inset('--native-top-inset'), bottom: innerHeight - "
      "inset('--native-bottom-inset'), right: innerWidth};";
  auto whole = [&](const Json& r) {
    const Json &c = r["canvas"], &s = r["stage"];
    auto at = [](const Json& box, int i) { return box[i].get<double>(); };
    return at(c, 2) - at(c, 0) > 0 && at(c, 0) >= at(s, 0) - 0.5 && at(c, 1) >= at(s, 1) - 0.5 &&
           at(c, 2) <= at(s, 2) + 0.5 && at(c, 3) <= at(s, 3) + 0.5 &&
           at(c, 1) >= r["top"].get<double>() - 0.5 &&
           at(c, 3) <= r["bottom"].get<double>() + 0.5 && at(c, 2) <= r["right"].get<double>();
  };
  // The insets arrive a frame after the bars: what is measured is the settled page.
  Json r;
  EXPECT_TRUE(runUntil([&] {
    r = page(fit);
    return whole(r);
  })) << r.dump();
  const Json& c = r["canvas"];
  EXPECT_NEAR((c[2].get<double>() - c[0].get<double>()) / (c[3].get<double>() - c[1].get<double>()),
              540.0 / 960.0, 0.01)
      << r.dump();
  shoot(name + "-story");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SampleScreenTest,
    ::testing::Values(Screen{"desktop", 1280, 800, "dark"}, Screen{"desktop", 1280, 800, "light"},
                      Screen{"phone", 360, 740, "dark"}, Screen{"phone", 360, 740, "light"}),
    [](const auto& screenInfo) {
      return std::string(screenInfo.param.device) + "_" + screenInfo.param.theme;
    });

TEST_F(SampleTest, SigningInScrollsTheAccountSectionBelowTheHeader) {
  open(360, 740);
  // A page used for a while: its log of the shell's events holds more than a screen.
  page(
      "for (let i = 0; i < 60; i++) dispatchEvent(new CustomEvent('kadrix-native-active', "
      "{detail: {}})); return 0;");
  click("account-button");
  ASSERT_TRUE(runUntil([&] { return controller().chrome().page == "settings"; }));
  Json r;
  ASSERT_TRUE(runUntil([&] {
    r = page(
        "return [scrollY, document.getElementById('account').getBoundingClientRect().top, "
        "inset('--native-top-inset')];");
    return r[0].get<double>() > 0;
  })) << "the page did not scroll: "
      << r.dump();
  EXPECT_GE(r[1].get<double>(), r[2].get<double>()) << r.dump();
  EXPECT_GT(r[2].get<double>(), 0) << r.dump();
}

TEST_F(SampleTest, ANewProjectGetsANameOfItsOwn) {
  open(1280, 800);
  EXPECT_EQ(createProject(), "My animation");
  click("editor-back");
  ASSERT_TRUE(runUntil([&] { return controller().chrome().screen == "home"; }));
  EXPECT_EQ(createProject(), "My animation 2");
  EXPECT_STREQ(gtk_window_get_title(window_), "My animation 2");
}

// What the design page's import button brings in, by the file the user picks.
struct Import {
  const char* filename;
  std::string contents;
  const char* shown;
};

gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request,
                       std::filesystem::path* picked) {
  const char* files[] = {picked->c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  return TRUE;
}

TEST_F(SampleTest, TheDesignPagesImportImportsThePickedFile) {
  const Import imports[] = {
      {"logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "Imported logo.svg"},
      {"project.json", std::string("\xff\xfe{\0}\0", 6),  // UTF-16
       "Could not import: An SVG or JSON file must be UTF-8 text."},
      {"notes.txt", "text", "Could not import: Choose an SVG, JSON or AEP file."},
      {"huge.svg", std::string(8000001, ' '), "Could not import: The file is larger than 8 MB."},
  };
  open(1280, 800);
  std::filesystem::path picked;
  SignalConnection chooser =
      connect(shell_->app().page()->view(), "run-file-chooser", onFileChooser, &picked);
  showPage("design");
  for (const Import& import : imports) {
    picked = base_ / import.filename;
    std::ofstream(picked, std::ios::binary) << import.contents;
    click("content-button:import");
    EXPECT_TRUE(runUntil([&] {
      return page("return document.getElementById('imported').textContent;") == import.shown;
    })) << import.filename
        << ": " << page("return document.getElementById('imported').textContent;");
  }
}

TEST_F(SampleTest, TheKeyboardReachesThePagesControlsInTheOrderTheyAreSeen) {
  open(1280, 800);
  createProject();
  click("editor-back");
  ASSERT_TRUE(runUntil([&] { return controller().chrome().screen == "home"; }));
  // What Tab reaches on a page, in its order: nothing out of order, nothing clickable left out,
  // nothing of another page.
  const char* order = R"(
    const reached = [...document.querySelectorAll('*')].filter(e => e.tabIndex >= 0 &&
      !e.disabled && e.getClientRects().length > 0 && !e.closest('[inert]'));
    const name = e => e.id || e.textContent.trim().slice(0, 24) || e.tagName;
    const faults = [];
    for (const e of reached) {
      if (e.tabIndex > 0) faults.push(`tabindex ${e.tabIndex}: ${name(e)}`);
      if (!e.closest('.view.current')) faults.push(`off the page: ${name(e)}`);
    }
    for (let i = 1; i < reached.length; i++) {
      const [a, b] = [reached[i - 1].getBoundingClientRect(), reached[i].getBoundingClientRect()];
      const sameLine = b.top < a.bottom && a.top < b.bottom;
      if (sameLine ? b.left < a.left : b.top < a.top) {
        faults.push(`${name(reached[i])} before ${name(reached[i - 1])}`);
      }
    }
    for (const e of document.querySelectorAll('.view.current *')) {
      if (getComputedStyle(e).cursor === 'pointer' && e.tabIndex < 0 &&
          !e.closest('button, a, label, select, input')) faults.push(`unreachable: ${name(e)}`);
    }
    return {reached: reached.length, faults};)";
  for (const char* name : {"home", "design", "settings"}) {
    showPage(name);
    Json r = page(order);
    EXPECT_GT(r["reached"].get<int>(), 0) << name;
    EXPECT_EQ(r["faults"], Json::array()) << name;
  }
}

}  // namespace
}  // namespace trevolin
