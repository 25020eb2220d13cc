#include "input/touch_input.h"

#include <chrono>
#include <string_view>

#include "input/mutter_session.h"
#include "main_loop.h"

namespace trevolin::testing {

using namespace mutter;

namespace {

constexpr auto kLimit = std::chrono::seconds(5);

}  // namespace

TouchInput::TouchInput(GtkWindow* window) : window_(window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // Touch comes only through a Wayland compositor's seat, and only once the seat can touch: on one
  // that gains touch with this session's touchscreen the first touch would be lost
  // (trevolin_wayland_seat keeps a touchscreen on the seat for the whole session).
  if (std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkWaylandDisplay") return;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (!seat || !(gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_TOUCH)) return;
  gtk_window_present(window);
  if (!runMainLoopUntil([window] { return gtk_window_is_active(window); }, kLimit)) return;
  if (!open()) return;
  // On the window in the capture phase: it counts each event before any widget inside can take it.
  watch_ = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(watch_, GTK_PHASE_CAPTURE);
  g_signal_connect(watch_, "event", G_CALLBACK(onEvent), this);
  gtk_widget_add_controller(GTK_WIDGET(window), watch_);
}

TouchInput::~TouchInput() {
  if (watch_ && window_) gtk_widget_remove_controller(GTK_WIDGET(window_.get()), watch_);
  // The touchscreen goes with the session (and the session with this connection, or with the
  // window's screen cast when the window went first).
  if (bus_ && !session_.empty() && window_) {
    call(bus_.get(), kRemoteDesktop, session_, kRemoteDesktopSession, "Stop", nullptr, nullptr);
  }
}

// A remote desktop session with a screen cast of the focused window: its points are the window's
// surface coordinates.
bool TouchInput::open() {
  GErrorPtr error;
  bus_ =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus_) return false;
  GDBusConnection* bus = bus_.get();
  std::string session = createRemoteDesktop(bus);
  if (session.empty()) return false;
  std::string stream = castFor(bus, session, "RecordWindow", g_variant_new("(a{sv})", nullptr));
  if (stream.empty() ||
      !call(bus, kRemoteDesktop, session, kRemoteDesktopSession, "Start", nullptr, nullptr)) {
    return false;
  }
  session_ = session;
  stream_ = stream;
  return true;
}

gboolean TouchInput::onEvent(GtkEventControllerLegacy*, GdkEvent* event, TouchInput* self) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_TOUCH_BEGIN:
      ++self->begun_;
      break;
    case GDK_TOUCH_UPDATE:
      ++self->updated_;
      break;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      ++self->ended_;
      break;
    default:
      break;
  }
  return FALSE;
}

// Sends one touch event and waits until the window has had it: the compositor hands it on from
// its input thread, after the call has returned.
bool TouchInput::notify(const char* method, GVariant* parameters, const int& seen) {
  GVariantPtr sunk{g_variant_ref_sink(parameters)};
  if (!available() || !window_) return false;
  int before = seen;
  if (!call(bus_.get(), kRemoteDesktop, session_, kRemoteDesktopSession, method, sunk.get(),
            nullptr)) {
    return false;
  }
  return runMainLoopUntil([&] { return seen != before; }, kLimit);
}

bool TouchInput::down(double x, double y) {
  if (!window_) return false;
  double dx = 0;
  double dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_.get()), &dx, &dy);
  return notify("NotifyTouchDown", g_variant_new("(sudd)", stream_.c_str(), 0U, x + dx, y + dy),
                begun_);
}

bool TouchInput::moveTo(double x, double y) {
  if (!window_) return false;
  double dx = 0;
  double dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_.get()), &dx, &dy);
  return notify("NotifyTouchMotion", g_variant_new("(sudd)", stream_.c_str(), 0U, x + dx, y + dy),
                updated_);
}

bool TouchInput::up() {
  return notify("NotifyTouchUp", g_variant_new("(u)", 0U), ended_);
}

}  // namespace trevolin::testing
