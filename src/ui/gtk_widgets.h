#pragma once

#include <adwaita.h>

#include <cstddef>
#include <string_view>

#include "common/signal.h"

// The small widget helpers the chrome and the sheets share.
namespace trevolin::ui {

// A button's icon for a symbol (a missing symbol shows nothing).
void setSymbol(GtkWidget* buttonOrImage, std::string_view symbol);
// Names each response button of an alert by its text, which libadwaita 1.2 keeps in a label
// inside: readers found unnamed buttons. Again after a response's label changes.
void nameResponses(GtkWidget* alert);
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

// Keeps what is typed or pasted within `*maxUnits` UTF-16 units, cutting between characters (a
// constant that outlives the connection). Text already there when it is connected stays.
[[nodiscard]] SignalConnection capWhileTyping(GtkEditable* editable, const std::size_t* maxUnits);
[[nodiscard]] SignalConnection capWhileTyping(GtkTextBuffer* buffer, const std::size_t* maxUnits);

}  // namespace trevolin::ui
