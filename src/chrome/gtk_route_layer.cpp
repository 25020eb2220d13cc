#include "chrome/gtk_route_layer.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

static void trevolin_route_layer_class_init(TrevolinRouteLayerClass* klass) {
  GTK_WIDGET_CLASS(klass)->measure = routeLayerMeasure;
  GTK_WIDGET_CLASS(klass)->size_allocate = routeLayerAllocate;
  GTK_WIDGET_CLASS(klass)->map = routeLayerMap;
  G_OBJECT_CLASS(klass)->dispose = routeLayerDispose;
  G_OBJECT_CLASS(klass)->finalize = routeLayerFinalize;
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "routelayer");
}

static void trevolin_route_layer_init(TrevolinRouteLayer* self) {
  self->child = nullptr;
  self->hooks = new trevolin::chrome::RouteLayerHooks();
}

namespace trevolin::chrome {

GtkWidget* routeLayerNew(GtkWidget* child) {
  auto* layer = TREVOLIN_ROUTE_LAYER(g_object_new(trevolin_route_layer_get_type(), nullptr));
  layer->child = child;
  gtk_widget_set_parent(child, GTK_WIDGET(layer));
  gtk_widget_set_hexpand(GTK_WIDGET(layer), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(layer), TRUE);
  return GTK_WIDGET(layer);
}

void routeLayerSetHooks(GtkWidget* layer, RouteLayerHooks hooks) {
  *TREVOLIN_ROUTE_LAYER(layer)->hooks = std::move(hooks);
}

FrameLayer::FrameLayer(GtkWidget* main) : overlay_(gtk_overlay_new()) {
  g_object_ref_sink(overlay_);
  gtk_widget_set_name(overlay_, "frame-layer");
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), main);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(onChildPosition), this);
}

FrameLayer::~FrameLayer() {
  g_signal_handlers_disconnect_by_data(overlay_, this);
  g_object_unref(overlay_);
}

void FrameLayer::place(GtkWidget* child, const NativeChromeFrame& frame) {
  auto [it, added] = frames_.try_emplace(child, frame);
  if (added) {
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), child);
  } else if (!(it->second == frame)) {
    it->second = frame;
    gtk_widget_queue_allocate(overlay_);
  }
}

void FrameLayer::remove(GtkWidget* child) {
  if (frames_.erase(child)) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), child);
}

GdkRectangle FrameLayer::position(const NativeChromeFrame& frame, int minWidth, int minHeight) {
  // Frames are valid (finite, within ±16384) by the time a state is accepted.
  int x = static_cast<int>(std::lround(frame.x));
  int y = static_cast<int>(std::lround(frame.y));
  int width = static_cast<int>(std::lround(frame.width));
  int height = static_cast<int>(std::lround(frame.height));
  int w = std::max(width, minWidth);
  int h = std::max(height, minHeight);
  return {x - (w - width) / 2, y - (h - height) / 2, w, h};
}

gboolean FrameLayer::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                     FrameLayer* self) {
  auto it = self->frames_.find(child);
  if (it == self->frames_.end()) return FALSE;
  int minWidth = 0, minHeight = 0, natural = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natural, nullptr, nullptr);
  int width = std::max(static_cast<int>(std::lround(it->second.width)), minWidth);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &minHeight, &natural, nullptr,
                     nullptr);
  *allocation = position(it->second, minWidth, minHeight);
  return TRUE;
}

}  // namespace trevolin::chrome
