#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/gobject_ptr.h"

namespace trevolin::ui {

// The app's resource (views and style sheets), registered on first use.
void registerResources();
// "/com/kadrix/Trevolin/" + `path` (relative to src/, like "ui/style.css").
std::string resourcePath(std::string_view path);

// A view's widgets as its .ui file in the resource declares them. The file holds its texts in
// Russian, marked translatable="yes" (on an object with an id, or in its <accessibility>);
// translate() sets them in the interface language through the catalogues, so a view follows
// the page's language, not the process locale.
//
// What the file builds is held until close(): the view takes what it keeps (its root as a
// GObjectPtr, a window that GTK keeps until it is destroyed) and closes the file, as GtkBuilder
// wants (a builder holding a window keeps it past its end, pointing at a parent that went).
class UiFile {
 public:
  // A missing or malformed file, or a text on an object without id, is the program's fault:
  // it stops with the reason.
  explicit UiFile(std::string_view path);
  UiFile(const UiFile&) = delete;
  UiFile& operator=(const UiFile&) = delete;

  // An object the file declares, until close().
  GObject* object(const char* id) const;
  GtkWidget* widget(const char* id) const;
  GtkWidget* widget(const std::string& id) const { return widget(id.c_str()); }
  // Ends the hold on what the file built. The texts stay known (weakly).
  void close();
  // Sets every declared text still there in `language` (Russian: as written).
  void translate(std::string_view language);

 private:
  struct Text {
    GObjectWatch<GObject> object;
    std::string property;  // a GObject property, or "accessible-label" / "accessible-description"
    std::string source;
  };

  std::string path_;
  GObjectPtr<GtkBuilder> builder_;
  std::vector<std::unique_ptr<Text>> texts_;
  std::string language_ = "ru";
};

}  // namespace trevolin::ui
