// Gives a headless mutter's seat a keyboard, then runs a command on it and ends with its status:
//   trevolin_wayland_seat COMMAND...
// With no input device the compositor moves its focus between windows but never tells them (GTK
// counts a window active once the keyboard enters it), so no window of the tests would ever be
// active. The keyboard is the virtual one of a remote desktop session of mutter's, which lasts as
// long as this program: one for the whole session, so no test's end takes it from another.
// Where PipeWire runs (a remote desktop gives touch points on a screen cast, which needs it), the
// seat gets a touchscreen the same way, for the whole session too: a test's own touchscreen
// (tests/input/touch_input.h) on a seat that had none would lose its first touch, which comes
// before the window has heard that the seat can touch.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "common/gobject_ptr.h"
#include "input/mutter_session.h"

namespace {

using trevolin::GErrorPtr;
using trevolin::GObjectPtr;

constexpr guint32 kLeftShift = 42;  // evdev's KEY_LEFTSHIFT: pressing it alone does nothing

struct Run {
  GPid child = 0;
  int status = -1;
  bool ended = false;
};

// A keyboard device of the seat's own (its capabilities always name the keyboard GDK stands in).
bool hasKeyboard() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (!seat) return false;
  GList* keyboards = gdk_seat_get_devices(seat, GDK_SEAT_CAPABILITY_KEYBOARD);
  bool found = keyboards != nullptr;
  g_list_free(keyboards);
  return found;
}

bool hasTouch() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_TOUCH);
}

// Runs the main loop until `done` holds, for at most ten seconds.
template <typename Done>
bool waitFor(Done done) {
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10000);
  }
  return done();
}

// A remote desktop session whose virtual keyboard has pressed a key: mutter adds the device on
// the first key, and with it the seat's keyboard. The session ends with the bus connection.
bool addKeyboard(GDBusConnection* bus) {
  using namespace trevolin::testing::mutter;
  std::string session = createRemoteDesktop(bus);
  if (session.empty() ||
      !call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "Start", nullptr)) {
    return false;
  }
  for (gboolean pressed : {gboolean{TRUE}, gboolean{FALSE}}) {
    if (!call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "NotifyKeyboardKeycode",
              g_variant_new("(ub)", kLeftShift, pressed))) {
      return false;
    }
  }
  return true;
}

// A remote desktop session whose touchscreen has touched the monitor once, before any window is
// on it: mutter adds the device on the first touch. Its points need a screen cast of the monitor,
// which needs PipeWire; without it the seat has no touchscreen, and says so.
bool addTouchscreen(GDBusConnection* bus) {
  using namespace trevolin::testing::mutter;
  std::string session = createRemoteDesktop(bus);
  if (session.empty()) return false;
  std::string stream =
      castFor(bus, session, "RecordMonitor", g_variant_new("(sa{sv})", "", nullptr));
  return !stream.empty() &&
         call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "Start", nullptr) &&
         call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "NotifyTouchDown",
              g_variant_new("(sudd)", stream.c_str(), 0U, 0.0, 0.0)) &&
         call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "NotifyTouchUp",
              g_variant_new("(u)", 0U));
}

void onChildEnded(GPid, int wait, gpointer data) {
  auto* run = static_cast<Run*>(data);
  run->status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  run->ended = true;
}

// A signal to this program (a time-out, Ctrl+C) ends the command too.
gboolean onSignal(gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->child) kill(run->child, SIGTERM);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: %s COMMAND...\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check()) {
    g_printerr("%s: no display\n", argv[0]);
    return 1;
  }
  GErrorPtr error;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    g_printerr("%s: no session bus: %s\n", argv[0], error->message);
    return 1;
  }
  if (!hasKeyboard() && !addKeyboard(bus.get())) return 1;
  if (!waitFor(hasKeyboard)) {
    g_printerr("%s: the compositor's seat has no keyboard\n", argv[0]);
    return 1;
  }
  if (!hasTouch() && !(addTouchscreen(bus.get()) && waitFor(hasTouch))) {
    g_printerr("%s: the compositor's seat has no touchscreen: touch tests skip\n", argv[0]);
  }
  // Nothing of this program's stays on the display.
  gdk_display_close(gdk_display_get_default());

  Run run;
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                        G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_async(nullptr, argv + 1, nullptr, flags, nullptr, nullptr, &run.child,
                     error.out())) {
    g_printerr("%s: %s\n", argv[0], error->message);
    return 127;
  }
  g_child_watch_add(run.child, onChildEnded, &run);
  for (int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, onSignal, &run);
  while (!run.ended) g_main_context_iteration(nullptr, TRUE);
  return run.status;
}
