#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support.h"
#include "webhost/screenshot.h"

// In the sanitizer build: GTK and WebKit keep allocations until exit, behind stacks that the
// sanitizer cannot follow through the system's libraries, so leak checking is off for these
// processes and stays on for the logic tests.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // A home of its own for each test process (the settings file, web data, caches), set before
  // GLib first reads where they are; programs the tests start inherit it.
  gchar* home = g_dir_make_tmp("trevolin-test-XXXXXX", nullptr);
  if (!home) return 1;
  for (const auto& [variable, leaf] :
       {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
        std::pair{"XDG_CACHE_HOME", "cache"}}) {
    std::filesystem::path dir = std::filesystem::path(home) / leaf;
    std::filesystem::create_directories(dir);
    g_setenv(variable, dir.c_str(), TRUE);
  }
  if (!trevolin::testing::initDisplay()) {
    fprintf(stderr, "No display: run the WebKit tests under Xvfb\n");
    return 1;
  }
  adw_init();
  int result = RUN_ALL_TESTS();
  trevolin::testing::removeTree(home);
  g_free(home);
  return result;
}
