// The sign-in window on screen: how each way of ending it is reported.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "account/gtk_sign_in_window.h"
#include "state/localized.h"
#include "webhost/screenshot.h"

namespace trevolin {
namespace {

const std::string kPage = "https://api.example/auth/google?platform=native&challenge=x";

// The count tells a missing report from a repeated one. `end` means something only once the count
// is above zero, because its initial value is an ordinary enum value.
struct Ending {
  int count = 0;
  WindowEnd end{};
  std::optional<std::string> link;
};

// Runs the default GLib loop for a fixed time, since GTK delivers closing and drawing work only
// while the loop turns. The iteration does not block, and the 2 ms sleep when nothing is pending
// keeps the wait from using a whole core.
void spin(std::chrono::milliseconds time) {
  auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Every row gets its own parent and window and takes one way out. Endings the user or the browser
// brings about are reported once; those that come from the app itself are silent, as the app
// already knows of them.
TEST(SignInWindowTest, ReportsEachEndingOnceAndLeavesNoWindow) {
  enum class Action { cancelButton, closeWindow, parentGoes, returnLink, appCancels };
  struct Case {
    const char* name;
    Action action;
    int completions;
    WindowEnd end;
  };
  const Case cases[] = {
      {"Cancel", Action::cancelButton, 1, WindowEnd::closedByUser},
      {"window closed", Action::closeWindow, 1, WindowEnd::closedByUser},
      {"app window gone", Action::parentGoes, 0, {}},  // the app quits; the attempt stays
      {"return link", Action::returnLink, 1, WindowEnd::returnedLink},
      {"attempt ended", Action::appCancels, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* parent = gtk_window_new();
    gtk_window_present(GTK_WINDOW(parent));
    std::vector<std::string> opened;
    auto session = std::make_shared<GtkSignInWindow>(
        kPage, GTK_WINDOW(parent),
        [&](const std::string& url) {
          opened.push_back(url);
          return true;
        },
        "en");
    Ending ending;
    session->setCompletion([&](WindowEnd end, std::optional<std::string> link) {
      ++ending.count;
      ending.end = end;
      ending.link = std::move(link);
    });
    ASSERT_TRUE(session->start());
    GtkWindow* window = session->window();
    ASSERT_TRUE(window);
    // Starting has already opened the page once, so the click on the reopen button below brings
    // the total to two.
    EXPECT_EQ(opened, std::vector<std::string>{kPage});
    EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(parent));
    EXPECT_TRUE(gtk_window_get_modal(window));
    EXPECT_STREQ(gtk_window_get_title(window), "Sign In");
    EXPECT_STREQ(gtk_button_get_label(session->cancelButton()), "Cancel");
    spin(std::chrono::milliseconds(100));
    // "Open Again" hands the page to the browser again and changes nothing else.
    g_signal_emit_by_name(session->reopenButton(), "clicked");
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(ending.count, 0);

    switch (c.action) {
      case Action::cancelButton:
        g_signal_emit_by_name(session->cancelButton(), "clicked");
        break;
      case Action::closeWindow:
        gtk_window_close(window);
        break;
      case Action::parentGoes:
        // The exchange leaves `parent` null, so the cleanup at the end of the loop does not
        // destroy the same window twice.
        gtk_window_destroy(GTK_WINDOW(std::exchange(parent, nullptr)));
        break;
      case Action::returnLink:
        session->finish("trevolin://auth?code=abc");
        break;
      case Action::appCancels:
        session->cancel();
        break;
    }
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(ending.count, c.completions);
    // In the silent rows `end` still has its initial value, so comparing it would say nothing.
    if (c.completions) {
      EXPECT_EQ(ending.end, c.end);
    }
    // A link accompanies the returned-link ending alone; for the others the optional stays empty.
    EXPECT_EQ(ending.link, c.action == Action::returnLink
                               ? std::optional<std::string>("trevolin://auth?code=abc")
                               : std::nullopt);
    EXPECT_FALSE(session->window());
    // Later endings are not reported again.
    session->cancel();
    // This holds for the silent rows as well: after the parent has gone or the app has cancelled,
    // a late link must leave the count at 0.
    session->finish("trevolin://auth?code=again");
    EXPECT_EQ(ending.count, c.completions);
    if (parent) gtk_window_destroy(GTK_WINDOW(parent));
  }
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

// The waiting window is the desktop's status page, in the interface language and style.
TEST(SignInWindowTest, WaitsOnAStatusPageInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    bool dark;
    const char* title;
    const char* cancel;
  };
  const Case cases[] = {{"ru", false, "Продолжите вход в браузере", "Отмена"},
                        {"en", true, "Continue in Your Browser", "Cancel"},
                        {"uk", false, "Продовжте вхід у браузері", "Скасувати"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The colour scheme belongs to the whole process, so it is set before the window is built and
    // put back to the default after the loop, for the tests that follow.
    adw_style_manager_set_color_scheme(
        adw_style_manager_get_default(),
        c.dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
    // Without a parent the window must still open and draw.
    auto session = std::make_shared<GtkSignInWindow>(
        kPage, nullptr, [](const std::string&) { return true; }, c.language);
    ASSERT_TRUE(session->start());
    GtkWidget* page = testing::findWidget(GTK_WIDGET(session->window()), "sign-in-status");
    // Checked with an assertion because the cast on the next line relies on the type.
    ASSERT_TRUE(ADW_IS_STATUS_PAGE(page));
    EXPECT_STREQ(adw_status_page_get_title(ADW_STATUS_PAGE(page)), c.title);
    EXPECT_STREQ(gtk_button_get_label(session->cancelButton()), c.cancel);
    // Gives the window time to be laid out and drawn; a capture taken at once could be empty.
    spin(std::chrono::milliseconds(300));
    // The dark English row, for example, is saved as "sign-in-dark-en.png".
    auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) /
                (std::string("sign-in-") + (c.dark ? "dark-" : "light-") + c.language + ".png");
    EXPECT_TRUE(testing::saveScreenshot(session->window(), file));
    // A blank window has very few colours, while drawn text and its smoothed edges give many, so
    // more than 8 shows that the content was really painted.
    EXPECT_GT(testing::distinctColours(file), 8);
    session->cancel();
  }
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

// When the opener returns false, `start()` fails after that one try and leaves no window waiting
// for a browser that never opened.
TEST(SignInWindowTest, WithoutABrowserNothingIsShown) {
  int launches = 0;
  auto session = std::make_shared<GtkSignInWindow>(
      kPage, nullptr,
      [&](const std::string&) {
        ++launches;
        return false;
      },
      "ru");
  EXPECT_FALSE(session->start());
  EXPECT_EQ(launches, 1);
  EXPECT_FALSE(session->window());
}

TEST(SignInWindowTest, TheDesktopsDefaultBrowserGetsThePage) {
  // A "browser" installed for this test process alone (its home is private), made the default
  // for https links: it writes down the page it was asked to open.
  std::filesystem::path data = g_get_user_data_dir(), config = g_get_user_config_dir();
  std::filesystem::path opened = data / "opened.txt", script = data / "browser.sh";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before it is made executable and run.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The entry claims the https scheme, and `%u` is replaced by the link, which reaches the script
  // as `$1`. The list written next makes this entry the default.
  std::ofstream(data / "applications/trevolin-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=trevolin-test-browser.desktop\n";

  ASSERT_TRUE(launchDefaultBrowser(kPage));
  std::string page;
  // The script runs in another process, so its file may be absent or still empty. An unsuccessful
  // read leaves `page` empty and the loop tries again, for about 5 s at most (500 rounds of 10
  // ms).
  for (int i = 0; i < 500 && page.empty(); ++i) {
    spin(std::chrono::milliseconds(10));
    std::ifstream in(opened);
    std::getline(in, page);
  }
  EXPECT_EQ(page, kPage);
  // No application takes this kind of link: the sign-in cannot start.
  EXPECT_FALSE(launchDefaultBrowser("trevolin-test-nothing://page"));
}

}  // namespace
}  // namespace trevolin
