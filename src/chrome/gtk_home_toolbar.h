#pragma once

#include <adwaita.h>

#include <string>
#include <vector>

#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// The header bar items of the home tab (menu, import, create) and of the community tab (the
// publication filter), declared in chrome/chrome_view.ui. The design and settings tabs have
// none.
class HomeToolbar {
 public:
  explicit HomeToolbar(const UiFile& ui);

  // `shown`: the home screen is up (each tab shows its own items).
  void update(const DrawnState& drawn, bool shown);

 private:
  void relabel(const DrawnState& drawn);

  std::vector<ActionControl> controls_;  // the rows shown in the home tab's header
  GObjectPtr<GMenu> filterItems_;
  GtkWidget* filter_;
  std::string language_;
};

}  // namespace trevolin::chrome
