#pragma once

#include <adwaita.h>

#include <functional>
#include <string>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "ui/gtk_alert.h"

namespace trevolin::chrome {

// What the file picker of the home tab's import gave.
struct PickedFile {
  enum class Outcome { picked, cancelled, failed };
  Outcome outcome = Outcome::cancelled;
  std::string path;  // when picked: a local path
};

// The file picker for importing a project (SVG, JSON or AEP). Tests answer in its place.
class ImportPicker {
 public:
  virtual ~ImportPicker() = default;
  // The dialog speaks `language`, the interface language, where GTK lets it (its title and
  // buttons).
  virtual void open(GtkWindow* parent, std::string_view language,
                    std::function<void(PickedFile)> done) = 0;
};

// The desktop's open dialog with one filter for the three kinds of file. A file with no local
// path (a remote place) cannot be read and is a failure.
class SystemImportPicker final : public ImportPicker {
 public:
  void open(GtkWindow* parent, std::string_view language,
            std::function<void(PickedFile)> done) override;
};

// "Could not open file": the import-failure alert, one OK button.
ui::Alert* showImportFailed(GtkWindow* parent, std::string_view language,
                            std::function<void()> dismissed);

}  // namespace trevolin::chrome
