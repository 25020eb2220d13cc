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

// A flat icon button for `control`: its text is the tooltip and the accessible label, it
// activates the control's chrome action (when it has one) and is named `name` for tests.
GtkWidget* iconButton(const char* name, const Control& control, std::string_view language);
// An icon button that opens `items` (kept up to date by its owner).
GtkWidget* menuButton(const char* name, std::string_view symbol, GMenu* items);
// The shared helpers, by their short names.
using ui::UiFile;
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

}  // namespace trevolin::chrome
