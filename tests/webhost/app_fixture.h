#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace trevolin::testing {

// How a test starts the app.
struct SpawnOptions {
  // In a process group of its own (which a terminal's Ctrl+C would signal as a whole).
  bool ownGroup = false;
  // Where its standard error goes (none: the test's).
  std::filesystem::path errors = {};
  // Set in its environment, over the test's.
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// A web folder for the app, its own application id on the session bus, and the built program to
// start as a second process. (The test process has a home of its own: see webkit_main.cpp.)
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Iterates the main loop until `done` or the time-out; returns `done()`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Starts the built program; returns its process id.
  GPid spawn(const std::vector<std::string>& arguments);
  GPid spawn(const std::vector<std::string>& arguments, const SpawnOptions& options);
  // Waits for a spawned program to end, running the main loop meanwhile; returns its exit
  // status, or -1 on time-out (it is killed then).
  int wait(GPid pid, std::chrono::milliseconds limit);

  // Runs the built program to its end (killed after 20 s); returns its exit status.
  struct Finished {
    int status = -1;
    std::string out, err;
  };
  static Finished runToEnd(const std::vector<std::string>& arguments);

  // The app's user defaults, as saved.
  static std::filesystem::path settingsFile();

  // What a started program wrote to its standard error, without the warning of the web process's
  // GDK under Wayland when the session runs no desktop portal (the tests' session runs none; a
  // desktop does): inside WebKit's sandbox GDK reads its settings from the portal.
  static std::string withoutMissingPortal(const std::string& said);

  std::filesystem::path base_;
  std::string appID_;
};

}  // namespace trevolin::testing
