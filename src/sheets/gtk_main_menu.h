#pragma once

#include <adwaita.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/view_port.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "sheets/gtk_sheet_view.h"
#include "ui/gtk_alert.h"

namespace trevolin::sheets {

// The page's main-menu request as an alert: four actions and Cancel.
class MainMenu final : public SheetAlert {
 public:
  MainMenu(std::weak_ptr<ViewPort> port, const NativeSheetRequest& request,
           std::string_view language, GtkWindow* parent);
  // Takes the alert away at once, if it is still up (its window may have taken it along).
  ~MainMenu() override;
  MainMenu(const MainMenu&) = delete;
  MainMenu& operator=(const MainMenu&) = delete;

  ui::Alert* dialog() const override { return dialog_.get(); }
  void translate(std::string_view language) override;
  void ended() override { response_.disconnect(); }

 private:
  static void onResponse(ui::Alert* dialog, const char* response, MainMenu* self);
  // The heading and every response in `language_`.
  void label();

  std::weak_ptr<ViewPort> port_;
  // The one on screen. GTK owns it, and its window takes it along when it goes.
  GObjectWatch<ui::Alert> dialog_;
  std::string requestID_;
  std::string language_;  // of the texts shown
  SignalConnection response_;
};

}  // namespace trevolin::sheets
