// The GTK tests' entry: GTK and libadwaita set up once, animations off, and any warning GTK,
// libadwaita or GObject prints fails the test that caused it.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "webhost/screenshot.h"

namespace {

// What libadwaita's alert (1.5 and later) says about its own layout, which the alert handles:
// its heading bin measures the large heading at the width it has and, when that does not fit,
// shows its smaller wrapping heading instead; in a window shorter than the alert (a phone held
// sideways) the alert scrolls its text and says that its contents were cut.
bool alertsOwnLayout(const char* domain, const char* message) {
  if (std::strcmp(domain, "Adwaita") == 0) {
    return std::strstr(message, "exceeds AdwAlertDialog height") != nullptr;
  }
  const char* label = std::strstr(message, "Trying to measure GtkLabel 0x");
  if (std::strcmp(domain, "Gtk") != 0 || label != message) return false;
  auto* widget = reinterpret_cast<GtkWidget*>(std::strtoull(label + 27, nullptr, 16));
  if (!GTK_IS_LABEL(widget)) return false;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  return parent && gtk_widget_has_css_class(parent, "heading-bin");
}

GLogWriterOutput failOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer) {
  const char* domain = "";
  const char* message = "";
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      domain = static_cast<const char*>(fields[i].value);
    }
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = static_cast<const char*>(fields[i].value);
    }
  }
  bool watched = std::strcmp(domain, "Gtk") == 0 || std::strcmp(domain, "Adwaita") == 0 ||
                 std::strcmp(domain, "GLib-GObject") == 0 || std::strcmp(domain, "GLib") == 0 ||
                 std::strcmp(domain, "trevolin") == 0;
  if (watched && (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) &&
      !alertsOwnLayout(domain, message)) {
    ADD_FAILURE() << domain << ": " << message;
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

// In the sanitizer build: GTK keeps allocations until exit behind stacks the sanitizer cannot
// follow through the system's libraries, so leak checking is off for this process.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  g_log_set_writer_func(failOnWarnings, nullptr, nullptr);
  // Screen readers are reached through the accessibility tree in process; no bus is needed.
  g_setenv("GTK_A11Y", "test", TRUE);
  if (!trevolin::testing::initDisplay()) {
    fprintf(stderr, "No display: run the GTK tests under Xvfb\n");
    return 1;
  }
  adw_init();
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  return RUN_ALL_TESTS();
}
