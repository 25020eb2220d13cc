// The app entry as a program: single instance, links from a second process, closing with the
// page's save first, and the page's saved data across a restart.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/shell.h"
#include "build_config.h"
#include "chrome/gtk_import.h"
#include "chrome/shortcuts.h"
#include "common/gobject_ptr.h"
#include "ui/gtk_renderer.h"
#include "ui/renderer.h"
#include "webhost/app_fixture.h"
#include "webhost/screenshot.h"
#include "webhost/session_manager.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using testing::inside;

using namespace std::chrono_literals;

// Saves into local storage when asked, after a short while, and then answers.
constexpr char kSavingPage[] = R"(<!doctype html><script>
  window.__events = [];
  window.addEventListener('kadrix-open-plugin', e => window.__events.push({name: 'kadrix-open-plugin', detail: e.detail}));
  window.addEventListener('kadrix-flush-request', e => {
    setTimeout(() => {
      localStorage.setItem('saved', 'yes');
      window.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail: {id: e.detail.id, ok: true}}));
    }, 300);
  });
  // Tells the test what it found, once loaded: the theme says whether the last session's save
  // is there.
  window.addEventListener('load', () => setTimeout(() => {
    window.webkit.messageHandlers.kadrix.postMessage({operation: 'setPreferences', id: 'p',
      preferences: {theme: localStorage.getItem('saved') === 'yes' ? 'dark' : 'light', language: 'en', accent: 'blue'}});
    window.webkit.messageHandlers.kadrix.postMessage({operation: 'pluginLinksReady'});
  }, 200));
</script>)";

class AppTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    std::ofstream(base_ / "web/index.html") << kSavingPage;
  }

  // Activates the running app's "quit" action over the session bus.
  void quit() {
    std::string path = "/" + appID_;
    std::replace(path.begin(), path.end(), '.', '/');
    auto bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(bus);
    GErrorPtr error;
    GVariantPtr reply{g_dbus_connection_call_sync(
        bus.get(), appID_.c_str(), path.c_str(), "org.gtk.Actions", "Activate",
        g_variant_new("(sava{sv})", "quit", nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, error.out())};
    ASSERT_TRUE(reply) << (error ? error->message : "");
  }

  std::string storedTheme() {
    Json value = Json::parse(testing::readFile(settingsFile()), nullptr, false);
    if (!value.is_object() || !value.contains("trevolin.interface-preferences.v1")) return "";
    return value["trevolin.interface-preferences.v1"].value("theme", "");
  }
};

TEST_F(AppTest, ALinkFromASecondProcessReachesTheRunningInstance) {
  Shell shell({.applicationID = appID_, .paths = {(base_ / "web").string(), ""}});
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.present();
  ASSERT_TRUE(runUntil(
      [&] { return app.controller()->ready() && inside(*app.controller()).pluginLinksReady; }));
  // `trevolin URL` started again finds the running instance, hands it the link and ends.
  GPid second = spawn({"--gapplication-app-id=" + appID_, "trevolin://plugins/builtin-remote"});
  EXPECT_EQ(wait(second, 20s), 0);
  Json received;
  EXPECT_TRUE(runUntil([&] {
    received = testing::callScript(app.page()->view(), "return window.__events;");
    return received.is_array() && !received.empty();
  }));
  EXPECT_EQ(received,
            (Json{{{"name", "kadrix-open-plugin"},
                   {"detail", {{"id", "builtin-remote"}, {"origin", build::kSiteOrigin}}}}}));
  gtk_window_destroy(app.window());
}

// Without a desktop portal (as in the tests' session) both of GTK's save dialogs, GtkFileDialog
// and GtkFileChooserNative before it, show GTK's own file chooser window, transient for ours: the
// test finds it and answers it through the chooser interface, which GTK 4.10 deprecates with it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkWindow* fileChooserOver(GtkWindow* parent) {
  GListModel* windows = gtk_window_get_toplevels();  // GTK's own list
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto window = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(windows, i)));
    if (GTK_IS_FILE_CHOOSER_DIALOG(window.get()) &&
        gtk_widget_get_visible(GTK_WIDGET(window.get())) &&
        gtk_window_get_transient_for(window.get()) == parent) {
      return window.get();
    }
  }
  return nullptr;
}

TEST_F(AppTest, TheSaveDialogIsTheDesktopsOwn) {
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  std::string language = "en";
  SystemSaveDialog dialog([window] { return GTK_WINDOW(window); }, [&] { return language; });
  EXPECT_TRUE(dialog.hasWindow());
  std::vector<std::optional<std::string>> answers;
  auto destination = base_ / "chosen.mp4";
  for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
    dialog.present("clip.mp4", [&](std::optional<std::string> path) { answers.push_back(path); });
    EXPECT_TRUE(dialog.isOpen());
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntil([&] { return (chooser = fileChooserOver(GTK_WINDOW(window))); }));
    // It speaks the interface language, not the process's.
    EXPECT_STREQ(gtk_window_get_title(chooser), language == "en" ? "Save File" : "Зберегти файл");
    GtkWidget* accept =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(GTK_IS_BUTTON(accept));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), language == "en" ? "Save" : "Зберегти");
    language = "uk";
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    GCharPtr name{gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser))};
    EXPECT_STREQ(name.get(), "clip.mp4");
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    runUntil([] { return false; }, 300ms);  // on screen
    // The user picks a place (or backs out).
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(base_.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "chosen.mp4");
    // The folder changes once the chooser has loaded it (slow in the sanitizer build).
    EXPECT_TRUE(runUntil([&] {
      auto current =
          GObjectPtr<GFile>::adopt(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
      return current && g_file_equal(current.get(), folder.get());
    }));
    runUntil([] { return false; }, 200ms);
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    EXPECT_TRUE(
        runUntil([&] { return answers.size() == (response == GTK_RESPONSE_ACCEPT ? 1u : 2u); }));
    EXPECT_FALSE(dialog.isOpen());
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], destination.string());
  EXPECT_EQ(answers[1], std::nullopt);
  // Taken away unanswered, it leaves the screen and its answer never comes.
  dialog.present("late.mp4", [&](std::optional<std::string> path) { answers.push_back(path); });
  ASSERT_TRUE(runUntil([&] { return fileChooserOver(GTK_WINDOW(window)) != nullptr; }));
  runUntil([] { return false; }, 300ms);
  dialog.dismiss();
  EXPECT_FALSE(dialog.isOpen());
  dialog.dismiss();  // nothing left to take away
  EXPECT_TRUE(runUntil([&] { return fileChooserOver(GTK_WINDOW(window)) == nullptr; }));
  runUntil([] { return false; }, 300ms);
  EXPECT_EQ(answers.size(), 2u);
  gtk_window_destroy(GTK_WINDOW(window));
}

// The import's open dialog is the desktop's too: it speaks the interface language, takes the three
// kinds of file, and gives the picked one or nothing.
TEST_F(AppTest, TheImportDialogIsTheDesktopsOwn) {
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  auto file = base_ / "drawing.svg";
  std::ofstream(file) << "<svg/>";
  chrome::SystemImportPicker picker;
  std::vector<chrome::PickedFile> picked;
  for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
    picker.open(GTK_WINDOW(window), "en", [&](chrome::PickedFile p) { picked.push_back(p); });
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(runUntil([&] { return (chooser = fileChooserOver(GTK_WINDOW(window))); }));
    EXPECT_STREQ(gtk_window_get_title(chooser), "Import");
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_TRUE(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "SVG, JSON, AEP");
    runUntil([] { return false; }, 300ms);  // on screen
    auto chosen = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
    ASSERT_TRUE(gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), chosen.get(), nullptr));
    EXPECT_TRUE(runUntil([&] {
      auto selected =
          GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
      return selected && g_file_equal(selected.get(), chosen.get());
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    EXPECT_TRUE(
        runUntil([&] { return picked.size() == (response == GTK_RESPONSE_ACCEPT ? 1u : 2u); }));
    EXPECT_TRUE(runUntil([&] { return fileChooserOver(GTK_WINDOW(window)) == nullptr; }));
  }
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0].outcome, chrome::PickedFile::Outcome::picked);
  EXPECT_EQ(picked[0].path, file.string());
  EXPECT_EQ(picked[1].outcome, chrome::PickedFile::Outcome::cancelled);
  gtk_window_destroy(GTK_WINDOW(window));
}
G_GNUC_END_IGNORE_DEPRECATIONS

TEST_F(AppTest, AMissingWebFolderIsSaidInTheWindow) {
  Shell shell({.applicationID = appID_, .paths = {(base_ / "nowhere").string(), ""}});
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.present();
  GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(app.window()));
  ASSERT_TRUE(ADW_IS_STATUS_PAGE(content));
  EXPECT_STREQ(adw_status_page_get_title(ADW_STATUS_PAGE(content)),
               "The app's web files are missing");
  EXPECT_NE(std::string(adw_status_page_get_description(ADW_STATUS_PAGE(content))).find("nowhere"),
            std::string::npos);
  EXPECT_FALSE(app.controller()->web());
  gtk_window_destroy(app.window());
}

// The renderer the app's window draws with. Each case is a process of its own, whose first
// window is the app's (GTK reads GSK_RENDERER once).
GskRenderer* presentAndGetRenderer(TrevolinApp& app) {
  if (!g_application_register(app.application(), nullptr, nullptr)) return nullptr;
  app.present();
  return gtk_native_get_renderer(GTK_NATIVE(app.window()));
}

// On a software rasteriser (Xvfb's OpenGL is Mesa's llvmpipe) the window draws with cairo, on a
// GPU with GTK's own choice.
TEST_F(AppTest, OnASoftwareRasteriserTheWindowDrawsWithCairo) {
  g_unsetenv("GSK_RENDERER");
  Shell shell({.applicationID = appID_, .paths = {(base_ / "web").string(), ""}});
  GskRenderer* renderer = presentAndGetRenderer(shell.app());
  ASSERT_TRUE(renderer);
  std::string gl = ui::glRendererOf(gdk_display_get_default());
  EXPECT_EQ(GSK_IS_CAIRO_RENDERER(renderer), gl.empty() || ui::isSoftwareRasterizer(gl))
      << "OpenGL: " << gl << ", renderer: " << G_OBJECT_TYPE_NAME(renderer);
  // The app asks without a context of its own (Mesa's driver, or GLX's renderer): the same answer.
  ui::GLDevice device = ui::glDeviceOf(gdk_display_get_default());
  if (!device.driver.empty()) {
    EXPECT_EQ(ui::isSoftwareDriver(device.driver), ui::isSoftwareRasterizer(gl)) << device.driver;
  }
  if (!device.renderer.empty()) {
    EXPECT_EQ(device.renderer, gl);
  }
  gtk_window_destroy(shell.app().window());
}

TEST_F(AppTest, TheRendererTheUserChoseHolds) {
  // GTK's GL renderer: "ngl" since GTK 4.14 removed the old one ("gl").
  g_setenv("GSK_RENDERER", GTK_CHECK_VERSION(4, 14, 0) ? "ngl" : "gl", TRUE);
  Shell shell({.applicationID = appID_, .paths = {(base_ / "web").string(), ""}});
  GskRenderer* renderer = presentAndGetRenderer(shell.app());
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(GSK_IS_CAIRO_RENDERER(renderer)) << G_OBJECT_TYPE_NAME(renderer);
  gtk_window_destroy(shell.app().window());
}

// The window opens at the size the user left it, whatever the file holds, and keeps the size
// it is closed at.
TEST_F(AppTest, TheWindowReopensAtItsLastSize) {
  struct Case {
    Json stored;
    int width, height;
  } cases[] = {{Json{{"width", 800}, {"height", 600}, {"maximized", false}}, 800, 600},
               {Json{{"width", 99999}, {"height", "600"}}, 1024, 720},
               {Json{{"width", -5}, {"height", 100}}, 1024, 720},
               {Json("garbage"), 1024, 720},
               {nullptr, 1024, 720}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    std::filesystem::create_directories(settingsFile().parent_path());
    Json file = Json::object();
    if (!c.stored.is_null()) file["trevolin.window-state.v1"] = c.stored;
    std::ofstream(settingsFile()) << file.dump();
    {
      Shell shell({.applicationID = appID_ + "W" + std::to_string(++n),
                   .paths = {(base_ / "nowhere").string(), ""}});
      TrevolinApp& app = shell.app();
      ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
      app.present();
      int width = 0, height = 0;
      gtk_window_get_default_size(app.window(), &width, &height);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      gtk_window_set_default_size(app.window(), 700 + n, 500 + n);
      gtk_window_close(app.window());
      EXPECT_TRUE(runUntil([&] { return app.window() == nullptr; }));
    }
    Json saved = Json::parse(testing::readFile(settingsFile()), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["trevolin.window-state.v1"],
              (Json{{"width", 700 + n}, {"height", 500 + n}, {"maximized", false}}));
  }
}

// What the command line says, and that a web folder that cannot serve stops the app before a
// window opens (a blank window would be all the user saw).
TEST_F(AppTest, TheCommandLineAnswersAndRefusesClearly) {
  std::filesystem::create_directories(base_ / "empty");
  std::ofstream(base_ / "file") << "not a folder";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // part of what is printed, on stdout when the status is 0, else stderr
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, std::string("trevolin ") + build::kVersion + "\n"},
      {{"--help"}, 0, "--web-root=DIR"},
      {{"--help"}, 0, "--inspect"},
      {{"--help"}, 0, "trevolin://plugins/ID"},
      {{"--help"}, 0, "G_MESSAGES_DEBUG=trevolin"},
      {{"--no-such-option"}, 1, "Unknown option --no-such-option"},
      {{"--web-root"}, 1, "Missing argument for --web-root"},
      {{"--web-root=" + (base_ / "nowhere").string()}, 1, "nowhere” does not exist"},
      {{"--web-root=" + (base_ / "file").string()}, 1, "file” is not a folder"},
      {{"--web-root=" + (base_ / "empty").string()}, 1, "empty” holds no readable index.html"},
      {{"--backend-ca=" + (base_ / "nowhere.pem").string()},
       1,
       "nowhere.pem” is not a readable file"},
      {{"--help"}, 0, "--backend-ca=FILE"},
  };
  for (const auto& c : cases) {
    auto finished = runToEnd(c.arguments);
    std::string shown = c.arguments.front();
    EXPECT_EQ(finished.status, c.status) << shown << "\n" << finished.err;
    const std::string& text = c.status == 0 ? finished.out : finished.err;
    EXPECT_NE(text.find(c.said), std::string::npos) << shown << " said:\n" << text;
  }
}

// The shortcuts of the window's sections (its search page holds copies of them), or of the
// phone's list (a row each, its keys in a shortcut label per alternative).
void collectShortcuts(GtkWidget* widget, std::vector<std::pair<std::string, std::string>>& found,
                      bool inSection = false) {
  inSection = inSection || GTK_IS_SHORTCUTS_SECTION(widget);
  if (inSection && GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
    GCharPtr title, accelerator;
    g_object_get(widget, "title", title.out(), "accelerator", accelerator.out(), nullptr);
    found.emplace_back(title.get(), accelerator.get());
  }
  if (!inSection && ADW_IS_ACTION_ROW(widget)) {
    std::string keys;
    std::function<void(GtkWidget*)> labels = [&](GtkWidget* w) {
      if (GTK_IS_SHORTCUT_LABEL(w)) {
        keys += (keys.empty() ? "" : " ");
        keys += gtk_shortcut_label_get_accelerator(GTK_SHORTCUT_LABEL(w));
      }
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        labels(c);
      }
    };
    labels(widget);
    found.emplace_back(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(widget)), keys);
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    collectShortcuts(child, found, inSection);
  }
}

bool holdsLabel(GtkWidget* widget, const char* text) {
  if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_label(GTK_LABEL(widget)), text) == 0) {
    return true;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (holdsLabel(child, text)) return true;
  }
  return false;
}

// Every key the shortcuts window shows is installed on its action, the window speaks the
// interface language of the moment it opens, and over a phone-size window it fits a phone.
TEST_F(AppTest, TheShortcutsWindowListsTheKeysTheAppHasInItsLanguage) {
  // A page that tells no preferences: the saving page's "en", arriving late on a busy machine,
  // would overturn the language the test sets.
  std::ofstream(base_ / "web/index.html") << "<!doctype html><title>quiet</title>";
  Shell shell({.applicationID = appID_, .paths = {(base_ / "web").string(), ""}});
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.present();
  const struct {
    const char* language;
    int width, height;
  } cases[] = {{"en", 1280, 800}, {"uk", 360, 740}};
  for (const auto& [language, width, height] : cases) {
    inside(*app.controller()).preferences.set({"system", language, "blue"});
    gtk_window_set_default_size(app.window(), width, height);
    // The default size counts the window's frame too: near enough to be on its side of 600 px.
    ASSERT_TRUE(runUntil([&, narrow = width <= 600] {
      int now = gtk_widget_get_width(GTK_WIDGET(app.window()));
      return now > 0 && (now <= 600) == narrow;
    }));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& group : chrome::shortcutGroups()) {
      for (const auto& shortcut : group.shortcuts) {
        expected.emplace_back(localized(shortcut.title, language), shortcut.accelerator);
        std::string action = shortcut.action;
        if (!group.beforeThePage) {
          // The chrome's keys run its actions, after the page (checked with the chrome).
          EXPECT_TRUE(g_action_group_has_action(app.chromeView()->actions().group(),
                                                action.substr(action.find('.') + 1).c_str()))
              << action;
          continue;
        }
        EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(app.application()),
                                              action.substr(action.find('.') + 1).c_str()))
            << action;
        GStrvPtr keys{gtk_application_get_accels_for_action(GTK_APPLICATION(app.application()),
                                                            shortcut.action.c_str())};
        ASSERT_TRUE(keys && keys.get()[0]) << action;
        EXPECT_STREQ(keys.get()[0], shortcut.accelerator);
      }
    }

    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "shortcuts", nullptr);
    GtkWindow* shown = gtk_application_get_active_window(GTK_APPLICATION(app.application()));
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
      auto window = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(windows, i)));
      if (GTK_IS_SHORTCUTS_WINDOW(window.get()) ||
          gtk_widget_get_name(GTK_WIDGET(window.get())) == std::string_view("shortcuts-list")) {
        shown = window.get();
      }
    }
    ASSERT_TRUE(GTK_IS_SHORTCUTS_WINDOW(shown) ||
                gtk_widget_get_name(GTK_WIDGET(shown)) == std::string_view("shortcuts-list"))
        << language;
    std::string title(localized(chrome::kShortcutsWindowTitle, language));
    EXPECT_STREQ(gtk_window_get_title(shown), title.c_str());
    EXPECT_TRUE(holdsLabel(GTK_WIDGET(shown), title.c_str()))
        << "the header is not in " << language;
    EXPECT_EQ(gtk_window_get_transient_for(shown), app.window());
    std::vector<std::pair<std::string, std::string>> found;
    collectShortcuts(GTK_WIDGET(shown), found);
    EXPECT_EQ(found, expected) << language;
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(shown)) > 0; }));
    runUntil([] { return false; }, 300ms);  // a few frames
    EXPECT_LE(gtk_widget_get_width(GTK_WIDGET(shown)), width) << language;
    EXPECT_TRUE(testing::saveScreenshot(
        shown, std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) /
                   ("shortcuts-" + std::string(language) + "-" + std::to_string(width) + ".png")));
    gtk_window_destroy(shown);
  }
  gtk_window_destroy(app.window());
}

TEST_F(AppTest, ClosingSavesFirstAndTheSaveSurvivesARestart) {
  std::string root = "--web-root=" + (base_ / "web").string();
  std::string id = "--gapplication-app-id=" + appID_;
  GPid first = spawn({root, id});
  ASSERT_TRUE(runUntil([&] { return storedTheme() == "light"; })) << "first session did not start";
  // Quit, as the user closing the window: the page saves (300 ms), then the app ends.
  quit();
  EXPECT_EQ(wait(first, 15s), 0);

  GPid second = spawn({root, id});
  EXPECT_TRUE(runUntil([&] { return storedTheme() == "dark"; }))
      << "the save made while closing was lost";
  kill(second, SIGTERM);
  wait(second, 5s);
}

// Opens the main menu once loaded (on a home screen that allows it), then tells the test by its
// theme; saves at once when asked.
constexpr char kMenuPage[] = R"(<!doctype html><script>
  const post = m => window.webkit.messageHandlers.kadrix.postMessage(m);
  window.addEventListener('kadrix-flush-request', e => window.dispatchEvent(
    new CustomEvent('kadrix-flush-result', {detail: {id: e.detail.id, ok: true}})));
  window.addEventListener('load', () => {
    post({operation: 'updateChrome', state: {version: 1,
      scopeID: '3F2504E0-4F89-11D3-9A0C-0305E82C3301', screen: 'home', page: 'home',
      title: 'Trevolin', modalOpen: false, closing: false, canUndo: false, canRedo: false,
      playing: false, loop: true, expanded: false, playbackVisible: false,
      activeTool: 'movement', communityTab: 'templates'}});
    post({operation: 'presentMainMenu', id: 'menu'});
    post({operation: 'setPreferences', id: 'p',
          preferences: {theme: 'light', language: 'en', accent: 'blue'}});
  });
</script>)";

// The web content processes the app started (its descendants named so), with their process
// groups.
std::vector<std::pair<pid_t, pid_t>> webProcessesOf(pid_t app) {
  struct Entry {
    std::string name;
    pid_t parent = 0, group = 0;
  };
  std::map<pid_t, Entry> all;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(dir.path().filename().c_str());
    if (pid <= 0) continue;
    std::string stat = testing::readFile(dir.path() / "stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    Entry entry{stat.substr(open + 1, close - open - 1)};
    char state = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &entry.parent, &entry.group);
    all[pid] = entry;
  }
  auto descends = [&](pid_t pid) {
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
      if (pid == app) return true;
      pid = all.count(pid) ? all[pid].parent : 0;
    }
    return false;
  };
  std::vector<std::pair<pid_t, pid_t>> found;
  for (const auto& [pid, entry] : all) {
    if (entry.name.starts_with("WebKitWebProces") && descends(pid)) {
      found.emplace_back(pid, entry.group);
    }
  }
  return found;
}

// Quitting with the main menu open ends cleanly. When the page cannot save because its web
// process is gone, the app says so and ends with status 1 rather than as if all was saved. A
// signal to the app's whole process group (Ctrl+C in its terminal) ends the web process too where
// WebKit keeps it in the app's group (WebKitGTK 2.50); from 2.52 its sandbox gives it a session of
// its own, so the page saves.
TEST_F(AppTest, QuittingSaysWhenThePageCouldNotSave) {
  std::filesystem::create_directories(base_ / "menu");
  std::ofstream(base_ / "menu/index.html") << kMenuPage;
  struct Case {
    const char* label;
    bool wholeGroup;
    bool webProcessKilled;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM to the app, with the main menu open", false, false, SIGTERM},
      {"Ctrl+C in its terminal", true, false, SIGINT},
      {"SIGTERM after the web process died", false, true, SIGTERM},
  };
  constexpr const char* kLost = "The page could not save its work";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(settingsFile());
    auto errors = base_ / "errors.txt";
    GPid app = spawn({"--web-root=" + (base_ / "menu").string(), "--gapplication-app-id=" + appID_},
                     testing::SpawnOptions{c.wholeGroup, errors});
    ASSERT_TRUE(runUntil([&] { return storedTheme() == "light"; })) << "the app did not start";
    runUntil([] { return false; }, 500ms);  // the menu is up
    auto web = webProcessesOf(app);
    ASSERT_FALSE(web.empty());
    bool pageGoes = c.webProcessKilled;
    for (const auto& [pid, group] : web) {
      if (c.webProcessKilled) kill(pid, SIGKILL);
      if (c.wholeGroup && group == app) pageGoes = true;
    }
    kill(c.wholeGroup ? -app : app, c.signal);
    EXPECT_EQ(wait(app, 15s), pageGoes ? 1 : 0);
    std::string said = withoutMissingPortal(testing::readFile(errors));
    if (pageGoes) {
      EXPECT_NE(said.find(kLost), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
      EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
    }
  }
}

// Starts an MP4 export of one red frame once loaded; with "#finish", finishes it too, which puts
// up the save dialog.
constexpr char kExportingPage[] =
    R"(<!doctype html><canvas id=c width=64 height=48></canvas><script>
  const post = m => window.webkit.messageHandlers.kadrix.postMessage(m);
  window.addEventListener('kadrix-flush-request', e => window.dispatchEvent(
    new CustomEvent('kadrix-flush-result', {detail: {id: e.detail.id, ok: true}})));
  window.addEventListener('kadrix-native-result', e => {
    const r = e.detail;
    if (r.operation === 'startVideo' && r.ok) {
      const canvas = document.getElementById('c');
      const context = canvas.getContext('2d');
      context.fillStyle = 'red';
      context.fillRect(0, 0, 64, 48);
      post({operation: 'addVideoFrame', id: 'v', index: 0, base64: canvas.toDataURL('image/png')});
    } else if (r.operation === 'addVideoFrame' && r.ok && FINISH) {
      post({operation: 'finishVideo', id: 'v', filename: 'clip.mp4'});
    }
  });
  window.addEventListener('load', () =>
    post({operation: 'startVideo', id: 'v', width: 64, height: 48, fps: 10}));
</script>)";

// Exports and files waiting for the save dialog never outlive their run: a run that is killed
// leaves them, and the next run to start removes them; a run asked to end (SIGTERM) with an
// export open and the save dialog up ends cleanly and leaves nothing.
TEST_F(AppTest, NothingOnItsWayOutlivesItsRun) {
  for (const char* finish : {"false", "true"}) {
    std::string page = kExportingPage;
    page.replace(page.find("FINISH"), 6, finish);
    std::filesystem::create_directories(base_ / finish);
    std::ofstream(base_ / finish / "index.html") << page;
  }
  auto scratch = std::filesystem::path(g_get_user_cache_dir()) / "trevolin/scratch";
  auto runs = [&] {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(scratch, error)) {
      if (entry.path().filename().string().rfind("run-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  };
  auto holds = [&](const std::string& prefix) {
    for (const auto& run : runs()) {
      std::error_code error;
      for (auto& entry : std::filesystem::directory_iterator(run, error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
      }
    }
    return false;
  };
  std::string id = "--gapplication-app-id=" + appID_;

  GPid first = spawn({"--web-root=" + (base_ / "false").string(), id});
  ASSERT_TRUE(runUntil([&] { return holds("export-"); })) << "the export did not start";
  auto killed = runs();
  ASSERT_EQ(killed.size(), 1u);
  kill(first, SIGKILL);
  wait(first, 5s);
  EXPECT_TRUE(std::filesystem::exists(killed[0]));

  GPid second = spawn({"--web-root=" + (base_ / "true").string(), id});
  ASSERT_TRUE(runUntil([&] { return holds("share-"); })) << "the save dialog did not come up";
  EXPECT_FALSE(std::filesystem::exists(killed[0])) << "the killed run's export was not swept";
  kill(second, SIGTERM);  // asked to end, as the session's service manager does
  EXPECT_EQ(wait(second, 15s), 0);
  EXPECT_TRUE(runs().empty());
}

// Switching to another app asks the page to save, once per switch, from the main window or any
// of the app's own: on Wayland the only sign that the app went to the background. The focus
// passing to one of the app's own windows does not.
// The desktop session around the app: each case runs alone (see tests/CMakeLists.txt).
class DesktopSessionTest : public AppTest {};

TEST_F(DesktopSessionTest, SwitchingToAnotherAppAsksThePageToSave) {
  std::filesystem::create_directories(base_ / "recorder");
  std::ofstream(base_ / "recorder/index.html") << testing::kRecorderPage;
  ShellOptions options;
  options.applicationID = appID_;
  options.paths = {(base_ / "recorder").string(), ""};
  options.limits.flushTimeout = 300ms;  // the page does not answer
  Shell shell(std::move(options));
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.present();
  auto active = [&] { return gtk_window_is_active(app.window()); };
  ASSERT_TRUE(runUntil([&] { return app.controller()->ready(); }));
  ASSERT_TRUE(runUntil(active));
  auto count = [&](const char* name) {
    int n = 0;
    for (const Json& e : testing::callScript(app.page()->view(), "return window.__events;")) {
      n += e["name"] == name;
    }
    return n;
  };
  auto anotherApp = [&] {
    std::vector<char*> argv = {const_cast<char*>(TREVOLIN_ANOTHER_APP), nullptr};
    GPid pid = 0;
    EXPECT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                              nullptr, &pid, nullptr));
    return pid;
  };
  auto comeBack = [&](GPid other) {
    kill(other, SIGTERM);
    wait(other, 5s);
    gtk_window_present(app.window());
    EXPECT_TRUE(runUntil(active));
  };

  // A window of the app's own takes the focus: no switch away.
  GtkWidget* own = gtk_window_new();
  gtk_window_set_transient_for(GTK_WINDOW(own), app.window());
  gtk_window_present(GTK_WINDOW(own));
  ASSERT_TRUE(runUntil([&] { return gtk_window_is_active(GTK_WINDOW(own)); }));
  runUntil([] { return false; }, 600ms);
  EXPECT_EQ(count("kadrix-flush-request"), 0);
  // From that window, the user switches to another app: that is going away too.
  GPid fromDialog = anotherApp();
  EXPECT_TRUE(runUntil([&] { return count("kadrix-flush-request") == 1; }));
  kill(fromDialog, SIGTERM);
  wait(fromDialog, 5s);
  gtk_window_destroy(GTK_WINDOW(own));
  gtk_window_present(app.window());
  ASSERT_TRUE(runUntil(active));

  // Another app takes it: one save request, however long the app stays away.
  for (int switches = 2; switches <= 3; ++switches) {
    GPid other = anotherApp();
    EXPECT_TRUE(runUntil([&] { return count("kadrix-flush-request") == switches; }));
    runUntil([] { return false; }, 800ms);
    EXPECT_EQ(count("kadrix-flush-request"), switches);
    comeBack(other);
  }
  EXPECT_GE(count("kadrix-native-active"), 2);
  gtk_window_destroy(app.window());
}

// When the session ends (logout, power off), the page saves first and the session waits for it:
// the app holds the logout back through the session manager until the save request has ended.
TEST_F(DesktopSessionTest, TheSessionEndsOnlyAfterThePageHasSaved) {
  testing::FakeSessionManager session;
  ASSERT_TRUE(session.waitUntilReady());
  std::string root = "--web-root=" + (base_ / "web").string();
  std::string id = "--gapplication-app-id=" + appID_;
  GPid app = spawn({root, id});
  ASSERT_TRUE(runUntil([&] { return storedTheme() == "light"; })) << "the app did not start";
  auto clients = session.registeredApps();  // the accessibility bus registers too
  EXPECT_NE(std::find(clients.begin(), clients.end(), appID_), clients.end());

  session.queryEndSession();
  ASSERT_TRUE(runUntil([&] {
    auto held = session.inhibitors();
    return !held.empty() && held[0].released;
  })) << "the logout was not held back for the save";
  auto held = session.inhibitors();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].appID, appID_);
  EXPECT_EQ(held[0].flags & 1u, 1u);  // logout
  EXPECT_EQ(held[0].reason, "Saving your work");
  auto responses = session.endSessionResponses();
  EXPECT_EQ(std::count(responses.begin(), responses.end(), false), 0);

  session.endSession();
  EXPECT_EQ(wait(app, 15s), 0);
  GPid again = spawn({root, id});
  EXPECT_TRUE(runUntil([&] { return storedTheme() == "dark"; }))
      << "the save made while the session ended was lost";
  kill(again, SIGTERM);
  wait(again, 5s);
}

}  // namespace
}  // namespace trevolin
