#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/view_port.h"
#include "chrome/gtk_chrome_widgets.h"
#include "chrome/gtk_route_layer.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"

namespace trevolin::chrome {

// The page's own buttons, each at its frame above everything else over the page. Widgets
// are kept by id across states, so a button being pressed is not replaced under the pointer.
class ContentButtons {
 public:
  explicit ContentButtons(std::weak_ptr<ViewPort> port);
  ~ContentButtons();
  ContentButtons(const ContentButtons&) = delete;
  ContentButtons& operator=(const ContentButtons&) = delete;

  // Brings the layer's buttons in line with `plan`, in its order (later ones on top);
  // `restack` puts them all on top again (a control came into the layer under them).
  void reconcile(const OverlayPlan& plan, const NativeChromeState& chrome, FrameLayer& layer,
                 bool restack = false);
  std::size_t size() const { return buttons_.size(); }

 private:
  // A button and the scope of the state it was drawn for (what a tap reports).
  // What a button shows apart from its place: a button that only moved is only moved.
  struct Look {
    std::string label;
    std::optional<std::string> symbol;
    bool prominent = false;
    bool enabled = false;
    bool operator==(const Look&) const = default;
  };
  struct Entry {
    GObjectPtr<GtkWidget> button;
    std::optional<Look> look;  // as last applied
    GtkWidget* image = nullptr;
    GtkWidget* label = nullptr;
    std::string id;
    std::string scopeID;
    ContentButtons* owner = nullptr;
    SignalConnection clicked;
  };
  static void onClicked(GtkButton* button, Entry* entry);
  Entry& make(const NativeContentButton& item);
  void apply(Entry& entry, const NativeContentButton& item, bool enabled);

  std::weak_ptr<ViewPort> port_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> buttons_;
  std::vector<std::string> order_;  // ids in the layer, bottom to top
};

}  // namespace trevolin::chrome
