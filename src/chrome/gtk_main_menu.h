#pragma once

#include <adwaita.h>

#include <memory>
#include <string>

#include "bridge/view_port.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "ui/gtk_ui_file.h"

namespace trevolin::chrome {

// The page's main-menu request as a message dialog: four actions and Cancel. The dialog
// follows the active request: it opens for a main-menu request and goes (without answering)
// when the request ends some other way.
class MainMenuDialog {
 public:
  explicit MainMenuDialog(std::weak_ptr<ViewPort> port);
  ~MainMenuDialog();
  MainMenuDialog(const MainMenuDialog&) = delete;
  MainMenuDialog& operator=(const MainMenuDialog&) = delete;

  // Opens or closes the dialog for the active request; `parent` is the app's window.
  void update(const std::optional<NativeSheetRequest>& sheet, std::string_view language,
              GtkWindow* parent);
  AdwMessageDialog* dialog() const { return dialog_.get(); }

 private:
  static void onResponse(AdwMessageDialog* dialog, const char* response, MainMenuDialog* self);

  std::weak_ptr<ViewPort> port_;
  // The one on screen. GTK owns it, and its window takes it along when it goes.
  GObjectWatch<AdwMessageDialog> dialog_;
  std::string requestID_;
  std::string language_;               // of the texts shown
  std::unique_ptr<ui::UiFile> texts_;  // the dialog's file, closed: its heading

  // The heading and every response in `language_`.
  void label();
  SignalConnection response_;
};

}  // namespace trevolin::chrome
