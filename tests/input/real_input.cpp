/*
 * Sends synthetic key, pointer and button events over one of two routes chosen at construction: an
 * X display through XTest, or a mutter remote desktop session over D-Bus. At most one of display_
 * and session_ is set, and the methods test them to pick a route or do nothing. Keys go over
 * either; the pointer, the window searches and window positions need the X display. Focusing and
 * locating a window both build on the searches, whose 0 means either no match or no display.
 */
#include "input/real_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <functional>

#include "input/mutter_session.h"

namespace trevolin::testing {

using namespace mutter;

RealInput::RealInput() {
  const char* name = std::getenv("DISPLAY");
  if (name && *name) {
    if (Display* display = XOpenDisplay(name)) {
      int event = 0, error = 0, major = 0, minor = 0;
      if (XTestQueryExtension(display, &event, &error, &major, &minor)) {
        display_ = display;
        return;
      }
      XCloseDisplay(display);
    }
    // A non-empty DISPLAY settles the route: when it can't be opened or lacks XTest, Wayland is
    // not tried.
    return;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!wayland || !*wayland) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  std::string session = createRemoteDesktop(bus_);
  if (!session.empty() &&
      call(bus_, kRemoteDesktop, session, kRemoteDesktopSession, "Start", nullptr)) {
    // Kept only once Start has succeeded, so a non-empty session_ means a started session to every
    // other method.
    session_ = session;
  }
}

RealInput::~RealInput() {
  if (display_) XCloseDisplay(display_);
  // Stop goes out over bus_, so it must come before the unref.
  if (!session_.empty())
    call(bus_, kRemoteDesktop, session_, kRemoteDesktopSession, "Stop", nullptr);
  if (bus_) g_object_unref(bus_);
}

void RealInput::key(const std::string& name, bool down) {
  KeySym symbol = XStringToKeysym(name.c_str());
  if (symbol == NoSymbol) return;
  if (!session_.empty()) {
    call(bus_, kRemoteDesktop, session_, kRemoteDesktopSession, "NotifyKeyboardKeysym",
         g_variant_new("(ub)", static_cast<guint32>(symbol), down ? TRUE : FALSE));
    return;
  }
  if (!display_) return;
  // The keycode names a physical key, not a shift level: on a usual layout "A" and "a" give the
  // same one, so a capital needs "Shift_L" as a modifier.
  KeyCode code = XKeysymToKeycode(display_, symbol);
  if (code == 0) return;
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  XFlush(display_);
}

void RealInput::press(const std::string& key) {
  this->key(key, true);
}

void RealInput::release(const std::string& key) {
  this->key(key, false);
}

// Modifiers are released in reverse, so they nest: Tab with {"Control_L", "Shift_L"} ends with
// Tab, Shift_L, Control_L going up.
void RealInput::tap(const std::string& key, const std::vector<std::string>& modifiers) {
  for (const auto& modifier : modifiers) press(modifier);
  press(key);
  release(key);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) release(*it);
  sync();
}

void RealInput::moveTo(int x, int y) {
  if (!display_) return;
  // Screen -1 is the one the pointer is on now.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void RealInput::buttonDown(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  XFlush(display_);
}

void RealInput::buttonUp(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  XFlush(display_);
}

void RealInput::sync() {
  if (display_) XSync(display_, False);
}

// A depth-first walk of the root's children for a mapped window with that title (_NET_WM_NAME,
// which GTK sets, else WM_NAME).
unsigned long RealInput::findWindow(const std::string& title) {
  if (!display_) return 0;
  Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  auto titleOf = [&](Window window) {
    std::string found;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads up to 4096 bytes of title. A window without
    // the property yields null data and falls through to WM_NAME.
    if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      found.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    } else if (char* name = nullptr; XFetchName(display_, window, &name) && name) {
      found = name;
      XFree(name);
    }
    return found;
  };
  std::function<Window(Window)> search = [&](Window parent) -> Window {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
    Window result = 0;
    // XQueryTree lists children bottom to top, hence the countdown: three children are visited as
    // 2, 1, 0, until one matches.
    for (unsigned i = count; i-- > 0 && !result;) {  // the topmost first
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable && titleOf(children[i]) == title) {
        result = children[i];
      } else {
        result = search(children[i]);
      }
    }
    if (children) XFree(children);
    return result;
  };
  return search(DefaultRootWindow(display_));
}

unsigned long RealInput::findWindow(int pid) {
  if (!display_) return 0;
  Atom property = XInternAtom(display_, "_NET_WM_PID", False);
  auto pidOf = [&](Window window) {
    long found = -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      // Xlib hands out format 32 items as C longs, even where a long has 64 bits. Without a usable
      // property the result stays -1.
      if (count == 1 && format == 32) found = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return found;
  };
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count)) return 0;
  Window result = 0;
  for (unsigned i = count; i-- > 0 && !result;) {
    XWindowAttributes attributes;
    // Only the root's direct children are compared here; unlike the title search, this one does
    // not descend.
    if (XGetWindowAttributes(display_, children[i], &attributes) &&
        attributes.map_state == IsViewable && pidOf(children[i]) == pid) {
      result = children[i];
    }
  }
  if (children) XFree(children);
  return result;
}

bool RealInput::focusWindowOf(int pid) {
  // With a session this is true without any search, and pid goes unused.
  return !session_.empty() || focus(findWindow(pid));
}

bool RealInput::focusWindowTitled(const std::string& title) {
  return !session_.empty() || focus(findWindow(title));
}

bool RealInput::focus(unsigned long window) {
  if (!window) return false;
  XRaiseWindow(display_, window);
  // X refuses focus to a window that isn't viewable, which is why both searches accept only
  // IsViewable ones.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  sync();
  return true;
}

bool RealInput::windowOrigin(const std::string& title, int& x, int& y) {
  Window window = findWindow(title);
  if (!window) return false;
  Window child = 0;
  // Translating the window's own (0, 0) gives root coordinates even for a nested window, whose
  // attributes are relative to its parent.
  return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
}

bool RealInput::windowOriginOf(int pid, int& x, int& y) {
  Window window = findWindow(pid);
  if (!window) return false;
  Window child = 0;
  return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
}

}  // namespace trevolin::testing
