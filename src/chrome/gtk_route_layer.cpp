#include "chrome/gtk_route_layer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "chrome/chrome_constants.h"
#include "common/c_handle.h"
#include "common/signal.h"

G_DECLARE_FINAL_TYPE(TrevolinRouteLayer, trevolin_route_layer, TREVOLIN, ROUTE_LAYER, GtkWidget)

struct _TrevolinRouteLayer {
  GtkWidget parent;
  GtkWidget* child;
  trevolin::chrome::RouteLayerHooks* hooks;
  struct PageKeys* pageKeys;  // see onKeyPressed
};

// The key presses the page was given that may still come back (held, so that no other event
// takes their address meanwhile), each with whether the page handed the keyboard on since.
struct PageKey {
  trevolin::CHandle<GdkEvent, gdk_event_unref> event;
  bool handedOn = false;
};
struct PageKeys {
  static constexpr std::size_t kLimit = 16;  // the page answers in order: older ones are done
  std::deque<PageKey> keys;
  bool leaving = false;  // Tab from the page goes round the window's end
};

G_DEFINE_FINAL_TYPE(TrevolinRouteLayer, trevolin_route_layer, GTK_TYPE_WIDGET)

namespace {

void routeLayerMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                       int* natural, int* minimumBaseline, int* naturalBaseline) {
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  *minimum = *natural = 0;
  // Without a child, as before routeLayerNew sets one or after dispose, the layer asks for no
  // space.
  if (self->child) {
    gtk_widget_measure(self->child, orientation, forSize, minimum, natural, minimumBaseline,
                       naturalBaseline);
  }
}

void routeLayerAllocate(GtkWidget* widget, int width, int height, int baseline) {
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  if (self->child) gtk_widget_allocate(self->child, width, height, baseline, nullptr);
  // Hooks only schedule work: widgets must not change inside an allocation.
  if (self->hooks->allocated) self->hooks->allocated(width, height);
}

void routeLayerMap(GtkWidget* widget) {
  // The parent class maps first, so the hook finds the widget already mapped.
  GTK_WIDGET_CLASS(trevolin_route_layer_parent_class)->map(widget);
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  if (self->hooks->mapped) self->hooks->mapped();
}

void routeLayerDispose(GObject* object) {
  auto* self = TREVOLIN_ROUTE_LAYER(object);
  g_clear_pointer(&self->child, gtk_widget_unparent);
  self->pageKeys->keys.clear();
  G_OBJECT_CLASS(trevolin_route_layer_parent_class)->dispose(object);
}

void routeLayerFinalize(GObject* object) {
  delete TREVOLIN_ROUTE_LAYER(object)->hooks;
  delete TREVOLIN_ROUTE_LAYER(object)->pageKeys;
  G_OBJECT_CLASS(trevolin_route_layer_parent_class)->finalize(object);
}

using Regions = std::vector<std::vector<GtkWidget*>>;

bool holds(GtkWidget* widget, GtkWidget* focus) {
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// The regions, then whatever else the layer's child holds (an open sheet's layer), as one more.
Regions regionsOf(TrevolinRouteLayer* self) {
  Regions regions = self->hooks->regions ? self->hooks->regions() : Regions{};
  std::vector<GtkWidget*> rest;
  for (GtkWidget* child = gtk_widget_get_first_child(self->child); child;
       child = gtk_widget_get_next_sibling(child)) {
    bool listed = std::ranges::any_of(regions, [child](const auto& region) {
      return std::ranges::any_of(region, [child](GtkWidget* widget) {
        return holds(child, widget) || holds(widget, child);
      });
    });
    if (!listed) rest.push_back(child);
  }
  regions.push_back(std::move(rest));
  return regions;
}

// Moves the keyboard into `widget` (or on inside it) in `direction`; the page takes it whole.
bool enter(TrevolinRouteLayer* self, GtkWidget* widget, GtkDirectionType direction,
           bool holdsFocus) {
  if (widget != self->hooks->page) return gtk_widget_child_focus(widget, direction);
  if (holdsFocus || !gtk_widget_get_visible(widget) || !gtk_widget_is_sensitive(widget)) {
    return false;
  }
  return gtk_widget_grab_focus(widget);
}

GtkWidget* focusOf(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  return root ? gtk_root_get_focus(root) : nullptr;
}

// Tab and Shift+Tab through the regions' widgets as one list: the one holding the keyboard moves
// it on inside itself first, then the next ones are asked in turn. At either end the window goes
// round (GtkWindow starts again from the first).
gboolean routeLayerFocus(GtkWidget* widget, GtkDirectionType direction) {
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  if (!self->child || !self->hooks->regions ||
      (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)) {
    return GTK_WIDGET_CLASS(trevolin_route_layer_parent_class)->focus(widget, direction);
  }
  std::vector<GtkWidget*> order;
  for (const auto& region : regionsOf(self))
    order.insert(order.end(), region.begin(), region.end());
  if (direction == GTK_DIR_TAB_BACKWARD) std::ranges::reverse(order);
  GtkWidget* focus = focusOf(widget);
  if (!holds(widget, focus)) focus = nullptr;
  auto next = order.begin();
  if (focus) {
    auto current = std::ranges::find_if(order, [focus](GtkWidget* w) { return holds(w, focus); });
    if (current == order.end()) {
      return GTK_WIDGET_CLASS(trevolin_route_layer_parent_class)->focus(widget, direction);
    }
    if (enter(self, *current, direction, true)) return TRUE;
    next = current + 1;
  }
  // From the page on, or round the window's end (GtkWindow asks again from the start).
  PageKeys& pending = *self->pageKeys;
  bool fromPage = focus ? self->hooks->page && holds(self->hooks->page, focus) : pending.leaving;
  pending.leaving = false;
  for (; next != order.end(); ++next) {
    if (enter(self, *next, direction, false)) {
      if (fromPage) {
        for (PageKey& key : pending.keys) key.handedOn = true;
      }
      return TRUE;
    }
  }
  pending.leaving = fromPage;
  return FALSE;
}

// WebKit answers a key in two steps: the page gets it first, and a key the page did not use
// comes to the window again, the same event. At the page's last control (its first, with Shift)
// a Tab does both: the page hands the keyboard on through the window's order (here), and then
// the key comes back, which would move the keyboard once more. That second coming is dropped.
gboolean onKeyPressed(GtkEventControllerKey* keys, guint, guint, GdkModifierType,
                      TrevolinRouteLayer* self) {
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys));
  GtkWidget* page = self->hooks->page;
  if (!event || !page) return FALSE;
  bool inPage = holds(page, focusOf(GTK_WIDGET(self)));
  PageKeys& pending = *self->pageKeys;
  pending.leaving = false;
  auto back = std::ranges::find_if(
      pending.keys, [event](const PageKey& key) { return key.event.get() == event; });
  if (back != pending.keys.end()) {
    bool handedOn = back->handedOn;
    pending.keys.erase(back);
    return handedOn && !inPage;
  }
  if (inPage) {
    pending.keys.push_back({trevolin::CHandle<GdkEvent, gdk_event_unref>(gdk_event_ref(event))});
    if (pending.keys.size() > PageKeys::kLimit) pending.keys.pop_front();
  }
  return FALSE;
}

// libadwaita lays out with widgets of its own type AdwGizmo (a header bar's start and end, for
// one) and leaves some with GTK's default role, which GTK 4.8 reads out by that type's name.
// They are only layout: they get the generic role while no reader has met them (GTK takes a role
// only then), which is before the content is in a window.
void markLayout(GtkWidget* widget, GType gizmo) {
  if (gizmo && G_TYPE_CHECK_INSTANCE_TYPE(widget, gizmo) &&
      gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) == GTK_ACCESSIBLE_ROLE_WIDGET) {
    g_object_set(widget, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    markLayout(child, gizmo);
  }
}

}  // namespace

static void trevolin_route_layer_class_init(TrevolinRouteLayerClass* klass) {
  GTK_WIDGET_CLASS(klass)->measure = routeLayerMeasure;
  GTK_WIDGET_CLASS(klass)->size_allocate = routeLayerAllocate;
  GTK_WIDGET_CLASS(klass)->map = routeLayerMap;
  GTK_WIDGET_CLASS(klass)->focus = routeLayerFocus;
  G_OBJECT_CLASS(klass)->dispose = routeLayerDispose;
  G_OBJECT_CLASS(klass)->finalize = routeLayerFinalize;
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "routelayer");
  // Only layout: readers pass over it (without a role of its own, GTK 4.8 names it after its
  // class).
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_GENERIC);
}

static void trevolin_route_layer_init(TrevolinRouteLayer* self) {
  self->child = nullptr;
  self->hooks = new trevolin::chrome::RouteLayerHooks();
  self->pageKeys = new PageKeys();
}

namespace trevolin::chrome {

GtkWidget* routeLayerNew(GtkWidget* child) {
  auto* layer = TREVOLIN_ROUTE_LAYER(g_object_new(trevolin_route_layer_get_type(), nullptr));
  layer->child = child;
  markLayout(child, g_type_from_name("AdwGizmo"));
  gtk_widget_set_parent(child, GTK_WIDGET(layer));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connectObject(GTK_EVENT_CONTROLLER_KEY(keys), "key-pressed", onKeyPressed, layer);
  gtk_widget_add_controller(GTK_WIDGET(layer), keys);
  gtk_widget_set_hexpand(GTK_WIDGET(layer), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(layer), TRUE);
  return GTK_WIDGET(layer);
}

// Replaces both hooks together: one left empty in `hooks` is no longer called.
void routeLayerSetHooks(GtkWidget* layer, RouteLayerHooks hooks) {
  *TREVOLIN_ROUTE_LAYER(layer)->hooks = std::move(hooks);
}

bool routeLayerFocusRegion(GtkWidget* layer, bool forward) {
  auto* self = TREVOLIN_ROUTE_LAYER(layer);
  Regions regions = regionsOf(self);
  GtkWidget* focus = focusOf(layer);
  auto count = static_cast<std::ptrdiff_t>(regions.size());
  auto current = std::ranges::find_if(regions, [focus](const auto& region) {
    return std::ranges::any_of(region, [focus](GtkWidget* w) { return holds(w, focus); });
  });
  std::ptrdiff_t start =
      current == regions.end() ? (forward ? -1 : count) : current - regions.begin();
  for (std::ptrdiff_t step = 1; step <= count; ++step) {
    std::ptrdiff_t index = ((start + (forward ? step : -step)) % count + count) % count;
    if (index == start) continue;
    for (GtkWidget* widget : regions[static_cast<size_t>(index)]) {
      // A region is entered at its start, as Tab would enter it.
      if (!enter(self, widget, GTK_DIR_TAB_FORWARD, false)) continue;
      if (GtkRoot* root = gtk_widget_get_root(layer); GTK_IS_WINDOW(root)) {
        gtk_window_set_focus_visible(GTK_WINDOW(root), TRUE);
      }
      return true;
    }
  }
  return false;
}

FrameLayer::FrameLayer(GtkWidget* main)
    // Only layout, as the route layer: not read as "GtkOverlay".
    : overlay_(GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_new(
          GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr)))) {
  gtk_widget_set_name(overlay_.get(), "frame-layer");
  gtk_overlay_set_child(GTK_OVERLAY(overlay_.get()), main);
  childPosition_ =
      connect(GTK_OVERLAY(overlay_.get()), "get-child-position", onChildPosition, this);
}

FrameLayer::~FrameLayer() = default;

void FrameLayer::place(GtkWidget* child, const NativeChromeFrame& frame) {
  // A new child goes on top of the others. A known one keeps its place in the stack and at most
  // gets a new allocation, so changing the stacking takes a remove first.
  auto [it, added] = frames_.try_emplace(child, frame);
  if (added) {
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), child);
  } else if (!(it->second == frame)) {
    it->second = frame;
    gtk_widget_queue_allocate(overlay_.get());
  }
}

void FrameLayer::remove(GtkWidget* child) {
  // A child that was not placed erases nothing, and the overlay is left alone.
  if (frames_.erase(child)) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_.get()), child);
}

namespace {

// One axis of a placement: the frame's span, clipped to [low, high], and never shorter than
// `minimum` (then centred on what is left of the frame).
std::pair<int, int> placeSpan(double start, double length, int minimum, int low, int high) {
  // Start and length are rounded separately, so a size does not flicker as the frame moves: a
  // length of 20.4 is 20 pixels from 10.4 (10 to 30) and from 10.5 (11 to 31).
  int from = static_cast<int>(std::lround(start));
  int to = from + static_cast<int>(std::lround(length));
  int clippedFrom = std::max(from, low);
  int clippedTo = std::min(to, high);
  // Wholly off screen: it keeps its place there, at the least it can be drawn in.
  if (clippedTo < clippedFrom) clippedFrom = clippedTo = from;
  // With 10 to 30 in view and a minimum of 44, the span is 20 and the size 44; the start moves
  // back by 12 to -2, so the middle stays at 20.
  int span = clippedTo - clippedFrom;
  int size = std::max(span, minimum);
  return {clippedFrom - (size - span) / 2, size};
}

}  // namespace

GdkRectangle FrameLayer::position(const NativeChromeFrame& frame, int minWidth, int minHeight,
                                  int slotWidth, int slotHeight) {
  // Frames are valid (finite, within ±16384) by the time a state is accepted, but only the
  // slot and a margin around it can be seen: a control is never made larger than that, which
  // a huge frame would make cost gigabytes to draw.
  auto [x, width] =
      placeSpan(frame.x, frame.width, minWidth, -kPlacementMargin, slotWidth + kPlacementMargin);
  auto [y, height] =
      placeSpan(frame.y, frame.height, minHeight, -kPlacementMargin, slotHeight + kPlacementMargin);
  return {x, y, width, height};
}

gboolean FrameLayer::onChildPosition(GtkOverlay* overlay, GtkWidget* child,
                                     GdkRectangle* allocation, FrameLayer* self) {
  auto it = self->frames_.find(child);
  // FALSE leaves a child without a frame to the overlay's own alignment rules.
  if (it == self->frames_.end()) return FALSE;
  int slotWidth = gtk_widget_get_width(GTK_WIDGET(overlay));
  int slotHeight = gtk_widget_get_height(GTK_WIDGET(overlay));
  int minWidth = 0, minHeight = 0, natural = 0;
  // The height can depend on the width, so the width is settled first. For a frame 30 wide and a
  // minimum of 48, the height is measured for 48, the width the child will really get.
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natural, nullptr, nullptr);
  GdkRectangle wide = position(it->second, minWidth, 0, slotWidth, slotHeight);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, wide.width, &minHeight, &natural, nullptr,
                     nullptr);
  *allocation = position(it->second, minWidth, minHeight, slotWidth, slotHeight);
  return TRUE;
}

}  // namespace trevolin::chrome
