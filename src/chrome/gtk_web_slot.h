#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "bridge/view_port.h"
#include "chrome/slot_geometry.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// Where the one web view sits, and how the page learns how much of it the native bars cover.
// The web view never moves: the bars around it change with the route, and the route key,
// scope and window changes that would have moved it force a fresh publication instead.
class NativeWebSlot {
 public:
  NativeWebSlot(std::weak_ptr<ViewPort> port, GtkWidget* slot);
  ~NativeWebSlot();
  NativeWebSlot(const NativeWebSlot&) = delete;
  NativeWebSlot& operator=(const NativeWebSlot&) = delete;

  // The bars over the slot: the header, and the bottom bar (`tabsAtBottom`: it holds the tab
  // bar, which counts by where it lies).
  void setBars(GtkWidget* top, GtkWidget* bottom);
  void update(const NativeChromeState& chrome, bool tabsAtBottom);
  // The slot changed window, or the page reloaded: the page is told again.
  void invalidate();
  // Tells the page its insets once this turn of the main queue is over (many triggers, one
  // publication).
  void schedulePublication();

  const std::string& lastPublishedGeometry() const { return publication_.lastKey(); }

 private:
  void publishGeometry();
  Bar bar(GtkWidget* widget, Bar::Kind kind) const;

  std::weak_ptr<ViewPort> port_;
  GObjectPtr<GtkWidget> slot_;
  GtkWidget* top_ = nullptr;
  GtkWidget* bottom_ = nullptr;
  std::string route_;
  std::string scopeID_;
  bool tabsAtBottom_ = false;
  bool publicationScheduled_ = false;
  chrome::GeometryPublication publication_;
  std::shared_ptr<NativeWebSlot*> self_ = std::make_shared<NativeWebSlot*>(this);
};

}  // namespace trevolin::chrome
