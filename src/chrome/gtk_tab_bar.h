#pragma once

#include <gtk/gtk.h>

#include <array>

#include "chrome/chrome_layout.h"
#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// The home screen's four tabs, an icon over a caption each. A tab never keeps a selection of
// its own: the selected one is the page the chrome state names, and a tap only asks the page.
class TabBar {
 public:
  TabBar();
  ~TabBar();
  TabBar(const TabBar&) = delete;
  TabBar& operator=(const TabBar&) = delete;

  GtkWidget* widget() const { return box_.get(); }
  void update(const DrawnState& drawn);

 private:
  UiFile ui_;  // chrome/tab_bar.ui
  GObjectPtr<GtkWidget>
      box_;  // this holds a reference: the bar moves between header and bottom bar
  std::array<GtkWidget*, kTabs.size()> buttons_{};
  std::array<GtkWidget*, kTabs.size()> captions_{};
};

}  // namespace trevolin::chrome
