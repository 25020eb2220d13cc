/*
 * Measures the bars over the web view and sends the page the resulting insets as a script. Each
 * trigger ends in schedulePublication(), which leaves one task on the queue, and that task runs
 * publishGeometry(). publication_ remembers the geometry sent last and drops repeats, so a trigger
 * that must reach the page again invalidates it first.
 */
#include "chrome/gtk_web_slot.h"

#include "chrome/chrome_layout.h"

namespace trevolin::chrome {

NativeWebSlot::NativeWebSlot(std::weak_ptr<ViewPort> port, GtkWidget* slot)
    : port_(std::move(port)), slot_(GObjectPtr<GtkWidget>::retain(slot)) {}

NativeWebSlot::~NativeWebSlot() = default;

// The pointers are borrowed, and null is allowed: bar() then reports an invisible bar. Nothing is
// published from here; the next trigger uses the new bars.
void NativeWebSlot::setBars(GtkWidget* top, GtkWidget* bottom) {
  top_ = top;
  bottom_ = bottom;
}

void NativeWebSlot::update(const NativeChromeState& chrome, bool tabsAtBottom) {
  std::string route = routeKey(chrome);
  if (route != route_) {
    route_ = std::move(route);
    publication_.invalidate();
  }
  if (chrome.scopeID != scopeID_) {
    scopeID_ = chrome.scopeID;
    publication_.invalidate();
  }
  tabsAtBottom_ = tabsAtBottom;
  schedulePublication();
}

void NativeWebSlot::invalidate() {
  publication_.invalidate();
  schedulePublication();
}

void NativeWebSlot::schedulePublication() {
  auto port = port_.lock();
  if (publicationScheduled_ || !port) return;
  publicationScheduled_ = true;
  port->later(std::weak_ptr(self_), [](NativeWebSlot* self) {
    // Cleared before publishing, so that a trigger arriving during the publication can queue
    // another one.
    self->publicationScheduled_ = false;
    self->publishGeometry();
  });
}

Bar NativeWebSlot::bar(GtkWidget* widget, Bar::Kind kind) const {
  Bar bar;
  bar.kind = kind;
  graphene_rect_t bounds;
  // The bounds come out in the slot's coordinates; the call fails when the two widgets share no
  // common ancestor.
  if (!widget || !gtk_widget_get_mapped(widget) || gtk_widget_get_opacity(widget) <= 0 ||
      !gtk_widget_compute_bounds(widget, slot_.get(), &bounds)) {
    bar.visible = false;
    return bar;
  }
  bar.bounds = {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
  return bar;
}

void NativeWebSlot::publishGeometry() {
  auto port = port_.lock();
  int width = gtk_widget_get_width(slot_.get());
  int height = gtk_widget_get_height(slot_.get());
  // The page is shown whatever the route ("feed" has no tab but still shows the page).
  if (!port || !gtk_widget_get_mapped(slot_.get()) || width <= 0 || height <= 0) {
    return;
  }
  const Bar bars[] = {
      bar(top_, Bar::Kind::top),
      bar(bottom_, tabsAtBottom_ ? Bar::Kind::tabs : Bar::Kind::bottom),
  };
  // With a slot 800 high, a header from 0 to 47 and a bottom bar starting at 750 give insets of 47
  // and 50.
  chrome::Insets insets = chrome::insetsFor({0, 0, double(width), double(height)}, bars);
  auto script = publication_.publish(width, height, insets);
  if (!script) return;
  // The key is copied into the callback, since a newer geometry may have been published by the
  // time the page answers.
  bool sent = port->runInPage(
      *script, [weak = std::weak_ptr(self_), key = publication_.lastKey()](bool confirmed) {
        if (auto self = weak.lock()) (*self)->publication_.answered(key, confirmed);
      });
  // No page yet: it is told when one is there.
  if (!sent) publication_.invalidate();
}

}  // namespace trevolin::chrome
