#pragma once

#include <gtk/gtk.h>

#include <string>

#include "common/gobject_ptr.h"

// Touch as a finger gives it: a touchscreen of mutter's remote desktop (a session of this
// process's own), its points given on a screen cast of one window, so they land at that window's
// own coordinates wherever the compositor placed it. The events come through the compositor and
// its seat, as a real touchscreen's would. Only a Wayland session on mutter makes touch (Xvfb has
// no touch device, and XTest makes none).
namespace trevolin::testing {

class TouchInput {
 public:
  // Touches `window`, which is shown: the compositor casts the window it has focused, so this
  // waits until `window` is the active one.
  explicit TouchInput(GtkWindow* window);
  ~TouchInput();
  TouchInput(const TouchInput&) = delete;
  TouchInput& operator=(const TouchInput&) = delete;

  bool available() const { return !stream_.empty(); }
  // Why it is not (for a test's skip).
  static constexpr const char* kWhyNot =
      "needs a Wayland session on mutter whose seat has a touchscreen (in_wayland_session, with "
      "PipeWire for the remote desktop's screen cast)";

  // One finger, at points in the window's coordinates (as gtk_widget_compute_point to the window
  // gives them). Each returns once the window has had the event, false if it never came.
  bool down(double x, double y);
  bool moveTo(double x, double y);
  bool up();

 private:
  static gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, TouchInput* self);
  bool open();
  bool notify(const char* method, GVariant* parameters, const int& seen);

  GObjectWatch<GtkWindow> window_;
  GObjectPtr<GDBusConnection> bus_;
  GtkEventController* watch_ = nullptr;  // the window's, counting what reached it
  std::string session_;
  std::string stream_;
  int begun_ = 0;
  int updated_ = 0;
  int ended_ = 0;
};

}  // namespace trevolin::testing
