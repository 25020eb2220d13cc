#include <adwaita.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display; running them does.
  if (!::testing::GTEST_FLAG(list_tests) && !gtk_init_check()) {
    fprintf(stderr, "No display: run the WebKit tests under Xvfb\n");
    return 1;
  }
  if (!::testing::GTEST_FLAG(list_tests)) adw_init();
  return RUN_ALL_TESTS();
}
