#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/chrome_state.h"

namespace trevolin::chrome {

// The window's content: holds one child filling it and reports every allocation and every
// map, which is where the size class and the page's insets are checked. It keeps the keyboard's
// order: Tab goes through the window's regions (`regions`, each a list of widgets, in order) one
// after the other, whatever order the layers are drawn in, and anything else in the layer (an
// open sheet) comes after them. The page (`page`, the web view) is one stop: the keyboard moves
// inside it by the page's own order, and once the page lets a key go on (it has nothing more to
// focus) the next stop takes it, never a widget of the web view's own.
struct RouteLayerHooks {
  std::function<void(int width, int height)> allocated;
  std::function<void()> mapped;
  std::function<std::vector<std::vector<GtkWidget*>>()> regions;
  GtkWidget* page = nullptr;
};
GtkWidget* routeLayerNew(GtkWidget* child);
void routeLayerSetHooks(GtkWidget* layer, RouteLayerHooks hooks);
// F6 and Shift+F6: the keyboard goes to the first control of the next (previous) region that has
// one, around the end, and the window shows where it is. Returns whether it moved.
bool routeLayerFocusRegion(GtkWidget* layer, bool forward);

// The overlay over the web view that holds the controls the page places: each sits at its
// frame in web-view coordinates, never smaller than it can be drawn (then centred on it) and
// never beyond what can be on screen.
class FrameLayer {
 public:
  explicit FrameLayer(GtkWidget* main);
  ~FrameLayer();
  FrameLayer(const FrameLayer&) = delete;
  FrameLayer& operator=(const FrameLayer&) = delete;

  GtkWidget* widget() const { return overlay_.get(); }
  // Adds `child` on top when it is not in the layer yet, and sets its frame.
  void place(GtkWidget* child, const NativeChromeFrame& frame);
  void remove(GtkWidget* child);
  bool holds(GtkWidget* child) const { return frames_.contains(child); }
  // Where a child goes for `frame`, given its minimum size and the slot's (exposed for tests):
  // the frame clipped to the slot and kPlacementMargin around it, never below the minimum.
  static GdkRectangle position(const NativeChromeFrame& frame, int minWidth, int minHeight,
                               int slotWidth, int slotHeight);

 private:
  static gboolean onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                  FrameLayer* self);

  GObjectPtr<GtkWidget> overlay_;  // owned by its parent; this holds a reference too
  SignalConnection childPosition_;
  std::unordered_map<GtkWidget*, NativeChromeFrame> frames_;
};

}  // namespace trevolin::chrome
