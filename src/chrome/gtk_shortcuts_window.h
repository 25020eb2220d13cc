#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace trevolin {

// The keyboard-shortcuts window (Ctrl+?) listing the shell's shortcuts in the interface
// language: GTK's shortcuts window, or over a phone-size `parent` a list as narrow as it. GTK
// owns the returned toplevel; it is destroyed when closed.
GtkWindow* buildShortcutsWindow(GtkWindow* parent, std::string_view language);

// Gives each action of the shortcut table its key.
void installShortcuts(GtkApplication* application);

}  // namespace trevolin
