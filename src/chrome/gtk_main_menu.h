#pragma once

#include <adwaita.h>

#include <memory>
#include <string>

#include "bridge/view_port.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "ui/gtk_alert.h"

namespace trevolin::chrome {

// The page's main-menu request as an alert: four actions and Cancel. The dialog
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
  ui::Alert* dialog() const { return dialog_.get(); }

 private:
  static void onResponse(ui::Alert* dialog, const char* response, MainMenuDialog* self);

  std::weak_ptr<ViewPort> port_;
  // The one on screen. GTK owns it, and its window takes it along when it goes.
  GObjectWatch<ui::Alert> dialog_;
  std::string requestID_;
  std::string language_;  // of the texts shown

  // The heading and every response in `language_`.
  void label();
  SignalConnection response_;
};

}  // namespace trevolin::chrome
