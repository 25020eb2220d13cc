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
    auto session = std::make_shared<SignInWindow>(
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
    if (c.completions) {
      EXPECT_EQ(ending.end, c.end);
    }
    EXPECT_EQ(ending.link, c.action == Action::returnLink
                               ? std::optional<std::string>("trevolin://auth?code=abc")
                               : std::nullopt);
    EXPECT_FALSE(session->window());
    // Later endings are not reported again.
    session->cancel();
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
    adw_style_manager_set_color_scheme(
        adw_style_manager_get_default(),
        c.dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
    auto session = std::make_shared<SignInWindow>(
        kPage, nullptr, [](const std::string&) { return true; }, c.language);
    ASSERT_TRUE(session->start());
    GtkWidget* page = testing::findWidget(GTK_WIDGET(session->window()), "sign-in-status");
    ASSERT_TRUE(ADW_IS_STATUS_PAGE(page));
    EXPECT_STREQ(adw_status_page_get_title(ADW_STATUS_PAGE(page)), c.title);
    EXPECT_STREQ(gtk_button_get_label(session->cancelButton()), c.cancel);
    spin(std::chrono::milliseconds(300));
    auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) /
                (std::string("sign-in-") + (c.dark ? "dark-" : "light-") + c.language + ".png");
    EXPECT_TRUE(testing::saveScreenshot(session->window(), file));
    EXPECT_GT(testing::distinctColours(file), 8);
    session->cancel();
  }
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

// The system's keyring prompt, before the page is in the browser or after: the window says what
// it asks for and why, as an alert a screen reader reads out, for as long as it is up.
TEST(SignInWindowTest, SaysWhileTheKeyringAsksForItsPassword) {
  struct Case {
    const char* language;
    bool startedFirst;
    const char* title;  // while the prompt is up
    const char* note;
  };
  const Case cases[] = {
      {"en", false, "Keeping Your Sign-In Safe",
       "The system is asking for your keyring password to keep your sign-in safe on this "
       "computer."},
      {"uk", true, "Продовжте вхід у браузері",
       "Система запитує пароль в’язки ключів, щоб надійно зберегти вхід на цьому комп’ютері."},
      {"ru", false, "Система сохраняет вход",
       "Система запрашивает пароль связки ключей, чтобы надёжно сохранить вход на этом "
       "компьютере."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    int launches = 0;
    auto session = std::make_shared<SignInWindow>(
        kPage, nullptr,
        [&](const std::string&) {
          ++launches;
          return true;
        },
        c.language);
    Ending ending;
    session->setCompletion([&](WindowEnd end, std::optional<std::string>) {
      ++ending.count;
      ending.end = end;
    });
    session->showKeyringPrompt(false);  // no prompt: nothing to show yet
    EXPECT_FALSE(session->window());
    if (c.startedFirst) {
      ASSERT_TRUE(session->start());
    }
    session->showKeyringPrompt(true);
    ASSERT_TRUE(session->window());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(session->window())));
    GtkLabel* note = session->keyringNote();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(note)));
    EXPECT_STREQ(gtk_label_get_text(note), c.note);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(note)), GTK_ACCESSIBLE_ROLE_ALERT);
    // Nothing to continue in the browser until the browser has the page.
    auto* status =
        ADW_STATUS_PAGE(testing::findWidget(GTK_WIDGET(session->window()), "sign-in-status"));
    EXPECT_STREQ(adw_status_page_get_title(status), c.title);
    // Before its start no page is open, so there is none to open again.
    EXPECT_EQ(gtk_widget_get_visible(GTK_WIDGET(session->reopenButton())), c.startedFirst);
    EXPECT_EQ(launches, c.startedFirst ? 1 : 0);
    spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(testing::saveScreenshot(
        session->window(), std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) /
                               (std::string("sign-in-keyring-") + c.language + ".png")));
    session->showKeyringPrompt(false);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(note)));
    GtkWindow* shown = session->window();
    if (!c.startedFirst) {
      ASSERT_TRUE(session->start());  // the same window goes on
    }
    EXPECT_EQ(session->window(), shown);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(session->reopenButton())));
    EXPECT_STREQ(adw_status_page_get_title(status),
                 std::string(localized("Продолжите вход в браузере", c.language)).c_str());
    EXPECT_EQ(launches, 1);
    // Cancel while the keyring asks is the user's cancel as at any other time.
    session->showKeyringPrompt(true);
    g_signal_emit_by_name(session->cancelButton(), "clicked");
    EXPECT_EQ(ending.count, 1);
    EXPECT_EQ(ending.end, WindowEnd::closedByUser);
    EXPECT_FALSE(session->window());
    // An ended window shows again for nothing.
    session->showKeyringPrompt(true);
    EXPECT_FALSE(session->window());
  }
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{});
}

TEST(SignInWindowTest, WithoutABrowserNothingIsShown) {
  int launches = 0;
  auto session = std::make_shared<SignInWindow>(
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
