#pragma once

#include <adwaita.h>

#include <string>
#include <string_view>

#include "chrome/chrome_layout.h"
#include "state/chrome_state.h"
#include "state/preferences.h"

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
// A button's icon for a symbol (a missing symbol shows nothing).
void setSymbol(GtkWidget* buttonOrImage, std::string_view symbol);
// Names each response button of `dialog` by its text, which libadwaita 1.2 keeps in a label
// inside: readers found unnamed buttons. Again after a response's label changes.
void nameResponses(AdwMessageDialog* dialog);
// The tooltip and accessible label of a control.
void setLabel(GtkWidget* widget, std::string_view text);
void setAccessibleLabel(GtkWidget* widget, std::string_view text);
// The accessible description, standing in for a value ("Selected", a filter's title).
void setDescription(GtkWidget* widget, std::string_view text);
void setPressed(GtkWidget* widget, bool pressed);
void setCssClass(GtkWidget* widget, const char* name, bool on);
// Icon above a caption, for tabs and tools.
GtkWidget* iconOverCaption(std::string_view symbol, std::string_view caption);

// Shows or hides a widget; a widget about to be hidden first gives up the keyboard focus if
// it or a child of it has it (a hidden widget would keep it).
void setShown(GtkWidget* widget, bool shown);
// Drops the window's focus when it is inside `widget`.
void releaseFocus(GtkWidget* widget);

}  // namespace trevolin::chrome
