#include "chrome/gtk_route_layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "chrome/chrome_constants.h"

G_DECLARE_FINAL_TYPE(TrevolinRouteLayer, trevolin_route_layer, TREVOLIN, ROUTE_LAYER, GtkWidget)

struct _TrevolinRouteLayer {
  GtkWidget parent;
  GtkWidget* child;
  trevolin::chrome::RouteLayerHooks* hooks;
};

G_DEFINE_FINAL_TYPE(TrevolinRouteLayer, trevolin_route_layer, GTK_TYPE_WIDGET)

namespace {

void routeLayerMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                       int* natural, int* minimumBaseline, int* naturalBaseline) {
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  *minimum = *natural = 0;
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
  GTK_WIDGET_CLASS(trevolin_route_layer_parent_class)->map(widget);
  auto* self = TREVOLIN_ROUTE_LAYER(widget);
  if (self->hooks->mapped) self->hooks->mapped();
}

void routeLayerDispose(GObject* object) {
  auto* self = TREVOLIN_ROUTE_LAYER(object);
  g_clear_pointer(&self->child, gtk_widget_unparent);
  G_OBJECT_CLASS(trevolin_route_layer_parent_class)->dispose(object);
}

void routeLayerFinalize(GObject* object) {
  delete TREVOLIN_ROUTE_LAYER(object)->hooks;
  G_OBJECT_CLASS(trevolin_route_layer_parent_class)->finalize(object);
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
}

namespace trevolin::chrome {

GtkWidget* routeLayerNew(GtkWidget* child) {
  auto* layer = TREVOLIN_ROUTE_LAYER(g_object_new(trevolin_route_layer_get_type(), nullptr));
  layer->child = child;
  markLayout(child, g_type_from_name("AdwGizmo"));
  gtk_widget_set_parent(child, GTK_WIDGET(layer));
  gtk_widget_set_hexpand(GTK_WIDGET(layer), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(layer), TRUE);
  return GTK_WIDGET(layer);
}

void routeLayerSetHooks(GtkWidget* layer, RouteLayerHooks hooks) {
  *TREVOLIN_ROUTE_LAYER(layer)->hooks = std::move(hooks);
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
  auto [it, added] = frames_.try_emplace(child, frame);
  if (added) {
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), child);
  } else if (!(it->second == frame)) {
    it->second = frame;
    gtk_widget_queue_allocate(overlay_.get());
  }
}

void FrameLayer::remove(GtkWidget* child) {
  if (frames_.erase(child)) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_.get()), child);
}

namespace {

// One axis of a placement: the frame's span, clipped to [low, high], and never shorter than
// `minimum` (then centred on what is left of the frame).
std::pair<int, int> placeSpan(double start, double length, int minimum, int low, int high) {
  int from = static_cast<int>(std::lround(start));
  int to = from + static_cast<int>(std::lround(length));
  int clippedFrom = std::max(from, low);
  int clippedTo = std::min(to, high);
  // Wholly off screen: it keeps its place there, at the least it can be drawn in.
  if (clippedTo < clippedFrom) clippedFrom = clippedTo = from;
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
  if (it == self->frames_.end()) return FALSE;
  int slotWidth = gtk_widget_get_width(GTK_WIDGET(overlay));
  int slotHeight = gtk_widget_get_height(GTK_WIDGET(overlay));
  int minWidth = 0, minHeight = 0, natural = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natural, nullptr, nullptr);
  GdkRectangle wide = position(it->second, minWidth, 0, slotWidth, slotHeight);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, wide.width, &minHeight, &natural, nullptr,
                     nullptr);
  *allocation = position(it->second, minWidth, minHeight, slotWidth, slotHeight);
  return TRUE;
}

}  // namespace trevolin::chrome
