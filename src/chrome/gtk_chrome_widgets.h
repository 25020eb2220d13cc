#pragma once

#include <adwaita.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/chrome_layout.h"
#include "state/chrome_state.h"
#include "state/preferences.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

// What the chrome's views share: the state they are drawn from and the small widget helpers.
namespace trevolin::chrome {

// Everything a view is drawn from, handed to every view's update().
struct DrawnState {
  const NativeChromeState& chrome;
  const NativePreferences& preferences;
  SizeClass sizeClass = SizeClass::compact;

  std::string_view language() const { return preferences.language; }
  // A chrome text in the interface language.
  std::string text(std::string_view russian) const;
};

// "chrome." + action: the name the widgets activate.
std::string actionName(std::string_view action);

// The name of `row`'s control in its `.ui` file: the identifier with dashes for dots.
std::string widgetName(const ChromeAction& row);
// The declared button of `row` in `ui`, showing its symbol and activating its action. Its text
// (tooltip and accessible label) follows the language: setLabel.
GtkWidget* controlButton(const ui::UiFile& ui, const ChromeAction& row);
// A declared control for each row, in the rows' order.
struct ActionControl {
  ChromeAction row;
  GtkWidget* button = nullptr;
};
std::vector<ActionControl> controlButtons(const ui::UiFile& ui, std::span<const ChromeAction> rows);
// The declared menu button `id` of `ui`, showing `symbol` and opening `items` (kept up to date
// by its owner).
GtkWidget* menuButton(const ui::UiFile& ui, const char* id, std::string_view symbol, GMenu* items);
// The shared helpers, by their short names.
using ui::iconOverCaption;
using ui::nameResponses;
using ui::releaseFocus;
using ui::setAccessibleLabel;
using ui::setCssClass;
using ui::setDescription;
using ui::setLabel;
using ui::setPressed;
using ui::setShown;
using ui::setSymbol;
using ui::UiFile;

}  // namespace trevolin::chrome
