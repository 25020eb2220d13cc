#pragma once

#include <adwaita.h>

#include <array>
#include <string>
#include <vector>

#include "chrome/gtk_chrome_widgets.h"
#include "common/gobject_ptr.h"

namespace trevolin::chrome {

// The editor's header bar items (back; undo, redo, layers and plugins inline on a wide window
// or in a menu otherwise; export, compositions and, apart, workspace settings) and its tools
// bar (five tools spread across the bottom bar), declared in chrome/chrome_view.ui.
class EditorToolbar {
 public:
  explicit EditorToolbar(const UiFile& ui);
  ~EditorToolbar();
  EditorToolbar(const EditorToolbar&) = delete;
  EditorToolbar& operator=(const EditorToolbar&) = delete;

  GtkWidget* toolsBar() const { return tools_.get(); }
  // `shown`: the editor screen is up.
  void update(const DrawnState& drawn, bool shown);

 private:
  void relabel(const DrawnState& drawn);

  std::vector<ActionControl> bar_;  // back, export, compositions, workspace settings
  // The project actions' inline buttons: the history (undo, redo), then the panels (layers,
  // plugins), each a section of the menu that stands for them on a narrow window.
  std::vector<ActionControl> history_;
  std::vector<ActionControl> panels_;
  GObjectPtr<GMenu> menuItems_;
  GtkWidget* menu_;
  GObjectPtr<GtkWidget> tools_;  // this holds a reference until the bottom bar takes it
  std::array<GtkWidget*, kTools.size()> toolButtons_{};  // in the order of kTools
  std::array<GtkWidget*, kTools.size()> toolCaptions_{};
  std::string language_;
};

}  // namespace trevolin::chrome
