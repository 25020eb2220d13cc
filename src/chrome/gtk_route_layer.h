#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <unordered_map>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/chrome_state.h"

namespace trevolin::chrome {

// The window's content: holds one child filling it and reports every allocation and every
// map, which is where the size class and the page's insets are checked.
struct RouteLayerHooks {
  std::function<void(int width, int height)> allocated;
  std::function<void()> mapped;
};
GtkWidget* routeLayerNew(GtkWidget* child);
void routeLayerSetHooks(GtkWidget* layer, RouteLayerHooks hooks);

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
