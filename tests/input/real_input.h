#pragma once

#include <string>
#include <vector>

struct _XDisplay;
struct _GDBusConnection;

// Input as a user gives it: key and pointer events made by the X server's XTest extension, which
// reach a window exactly as a keyboard's or a mouse's would (through the server, its focus and
// its grabs), and on a Wayland session on mutter key events of a remote desktop session's virtual
// keyboard, which come through the compositor the same way. Works from any process of the
// session, including one other than the app's.
namespace trevolin::testing {

class RealInput {
 public:
  // Opens the display of $DISPLAY, or without one a remote desktop session of the compositor of
  // $WAYLAND_DISPLAY; `available()` is false without an X server with XTest.
  RealInput();
  ~RealInput();
  RealInput(const RealInput&) = delete;
  RealInput& operator=(const RealInput&) = delete;

  bool available() const { return display_ != nullptr; }
  // Keys alone (tap, press, release) also work on a Wayland session on mutter: a virtual keyboard
  // of a remote desktop session of this process's own, through the compositor and its focus.
  // There the compositor gives the keyboard to the newest window; the focus calls only say
  // whether one could be asked for.
  bool keysAvailable() const { return display_ != nullptr || !session_.empty(); }
  // Why it is not (for a test's skip).
  static constexpr const char* kWhyNot =
      "needs an X server with XTest (real key and pointer events)";
  static constexpr const char* kWhyNoKeys =
      "needs an X server with XTest or a Wayland session on mutter (real key events)";

  // Presses and releases a key by its X keysym name ("Tab", "F6", "Escape"), holding the named
  // modifiers ("Shift_L", "Control_L") around it.
  void tap(const std::string& key, const std::vector<std::string>& modifiers = {});
  void press(const std::string& key);
  void release(const std::string& key);

  // The pointer in root-window (screen) coordinates, and its buttons (1 is the primary).
  void moveTo(int x, int y);
  void buttonDown(int button = 1);
  void buttonUp(int button = 1);

  // Gives the keyboard focus to the top-level window whose title is `title` (without a window
  // manager nobody else would); returns whether one was found.
  bool focusWindowTitled(const std::string& title);
  // The screen position of that window's top-left corner, if one is shown.
  bool windowOrigin(const std::string& title, int& x, int& y);

  // The same for the top-level window of the process `pid` (_NET_WM_PID, which GTK sets).
  bool focusWindowOf(int pid);
  bool windowOriginOf(int pid, int& x, int& y);

  // Waits until the server has handled every event sent.
  void sync();

 private:
  void key(const std::string& name, bool down);
  unsigned long findWindow(const std::string& title);
  unsigned long findWindow(int pid);
  bool focus(unsigned long window);

  ::_XDisplay* display_ = nullptr;
  ::_GDBusConnection* bus_ = nullptr;  // on Wayland
  std::string session_;                // the remote desktop session's path there
};

}  // namespace trevolin::testing
