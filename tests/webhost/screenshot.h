#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string_view>

namespace trevolin::testing {

// What a window shows, rendered by its own renderer into a PNG file. Returns false when it
// could not be rendered or written.
bool saveScreenshot(GtkWindow* window, const std::filesystem::path& file);

// How many distinct colours a PNG holds (a blank or failed render holds one or two).
int distinctColours(const std::filesystem::path& file);

// Initialises GTK on the display, trying a few times: a busy X server may refuse a connection
// now and then. False when there is no display.
bool initDisplay();

// The first widget named `name` under `root` (popovers are children of their menu button).
GtkWidget* findWidget(GtkWidget* root, std::string_view name);

}  // namespace trevolin::testing
