// The app entry as a program: single instance, links from a second process, closing with the
// page's save first, and the page's saved data across a restart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell.h"
#include "build_config.h"
#include "common/gobject_ptr.h"
#include "webhost/app_fixture.h"
#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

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

  std::string storedTheme() {
    std::ifstream in(settingsFile());
    std::stringstream text;
    text << in.rdbuf();
    Json value = Json::parse(text.str(), nullptr, false);
    if (!value.is_object() || !value.contains("trevolin.interface-preferences.v1")) return "";
    return value["trevolin.interface-preferences.v1"].value("theme", "");
  }
};

TEST_F(AppTest, ALinkFromASecondProcessReachesTheRunningInstance) {
  Shell shell({.applicationID = appID_, .paths = {(base_ / "web").string(), ""}});
  TrevolinApp& app = shell.app();
  ASSERT_TRUE(g_application_register(app.application(), nullptr, nullptr));
  app.present();
  ASSERT_TRUE(
      runUntil([&] { return app.controller()->ready && app.controller()->pluginLinksReady; }));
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

TEST_F(AppTest, TheSaveDialogIsTheDesktopsOwn) {
  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  GtkSaveDialog dialog([window] { return GTK_WINDOW(window); });
  EXPECT_TRUE(dialog.hasWindow());
  std::vector<std::optional<std::string>> answers;
  auto destination = base_ / "chosen.mp4";
  for (int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
    dialog.present("clip.mp4", [&](std::optional<std::string> path) { answers.push_back(path); });
    GtkFileChooserNative* chooser = dialog.current();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    GCharPtr name{gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser))};
    EXPECT_STREQ(name.get(), "clip.mp4");
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(chooser)), GTK_WINDOW(window));
    runUntil([] { return false; }, 300ms);  // on screen
    // The user picks a place (or backs out).
    auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(base_.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "chosen.mp4");
    runUntil([] { return false; }, 200ms);
    g_signal_emit_by_name(chooser, "response", response);
    EXPECT_EQ(dialog.current(), nullptr);
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], destination.string());
  EXPECT_EQ(answers[1], std::nullopt);
  gtk_window_destroy(GTK_WINDOW(window));
}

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
  EXPECT_FALSE(app.controller()->web);
  gtk_window_destroy(app.window());
}

TEST_F(AppTest, ClosingSavesFirstAndTheSaveSurvivesARestart) {
  std::string root = "--web-root=" + (base_ / "web").string();
  std::string id = "--gapplication-app-id=" + appID_;
  GPid first = spawn({root, id});
  ASSERT_TRUE(runUntil([&] { return storedTheme() == "light"; })) << "first session did not start";
  // Quit, as the user closing the window: the page saves (300 ms), then the app ends.
  std::string path = "/" + appID_;
  std::replace(path.begin(), path.end(), '.', '/');
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(bus);
  GErrorPtr error;
  GVariantPtr reply{
      g_dbus_connection_call_sync(bus.get(), appID_.c_str(), path.c_str(), "org.gtk.Actions",
                                  "Activate", g_variant_new("(sava{sv})", "quit", nullptr, nullptr),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out())};
  ASSERT_TRUE(reply) << (error ? error->message : "");
  EXPECT_EQ(wait(first, 15s), 0);

  GPid second = spawn({root, id});
  EXPECT_TRUE(runUntil([&] { return storedTheme() == "dark"; }))
      << "the save made while closing was lost";
  kill(second, SIGTERM);
  wait(second, 5s);
}

}  // namespace
}  // namespace trevolin
