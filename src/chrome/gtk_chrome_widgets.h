#pragma once

#include <adwaita.h>

#include <string>
#include <string_view>

#include "chrome/chrome_layout.h"
#include "state/chrome_state.h"
#include "state/preferences.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

// What the chrome's views share: the state they are drawn from and the small widget helpers.
namespace trevolin::chrome {

// Everything a view is drawn from, handed to every view's update().
struct ChromeSnapshot {
  const NativeChromeState& chrome;
  const NativePreferences& preferences;
  SizeClass sizeClass = SizeClass::compact;

  std::string_view language() const { return preferences.language; }
  // A chrome text in the interface language.
  std::string text(std::string_view russian) const;
};

// "chrome." + action: the name the widgets activate.
std::string actionName(std::string_view action);

// The declared button `id` of `ui`, showing `control`'s symbol and activating its chrome action
// (when it has one). Its text (tooltip and accessible label) follows the language: setLabel.
GtkWidget* controlButton(const ui::UiFile& ui, const char* id, const Control& control);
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
