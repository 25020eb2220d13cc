#pragma once

#include <adwaita.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/view_port.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "sheets/gtk_sheet_view.h"

namespace trevolin::sheets {

class SheetPull;

// Shows the active sheet request as its kind's row of kSheetViews (gtk_sheet_host.cpp) says: a
// sheet, or an alert over the window (the main menu), built for the request and ended with it. A
// sheet ends the way the user does. On a window wider than 450 and taller than 360 px it is a
// modal dialog window; on a smaller one (a phone) it slides up inside the window over a scrim,
// and the chrome under it takes no pointer, no keyboard and is hidden from screen readers until
// it closes.
//
// The user's dismissals (Escape, the scrim, the window's close button, the in-window sheet pulled
// down by its header) cancel the request one turn of the main queue later; a sheet the controller
// ends closes a turn later and says nothing.
class SheetHost {
 public:
  // `layer` is the overlay over the whole window the inline sheet goes into; `inert` are the
  // widgets under it.
  SheetHost(std::weak_ptr<ViewPort> port, GtkOverlay* layer, std::vector<GtkWidget*> inert);
  ~SheetHost();
  SheetHost(const SheetHost&) = delete;
  SheetHost& operator=(const SheetHost&) = delete;

  // Shows, keeps or ends the sheet; an open one follows the interface language and the
  // window's size (a dialog window on a large window, inside a small one) with what the user
  // typed kept.
  void update(const std::optional<NativeSheetRequest>& sheet, std::string_view language,
              GtkWindow* window);
  // Whether a window this large shows a sheet in a dialog window of its own.
  static bool dialogFits(int width, int height);

  // What is on screen (tests).
  SheetView* view() const { return shown_ ? shown_->view.get() : nullptr; }
  ui::Alert* alert() const { return alert_ ? alert_->dialog() : nullptr; }
  GtkWindow* dialog() const { return shown_ ? shown_->window.get() : nullptr; }
  GtkWidget* inlineSheet() const { return shown_ ? shown_->layer.get() : nullptr; }
  // The user's dismissal, as Escape, the scrim, the close button or the pull give it.
  void dismiss();

 private:
  struct Shown {
    Shown();
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    ~Shown();

    std::string id;
    std::string language;  // of the view's texts
    std::unique_ptr<SheetView> view;
    GObjectWatch<GtkWindow> window;         // the dialog window, while GTK keeps it
    GObjectPtr<GtkWidget> layer;            // inline: scrim and sheet, in the overlay
    GObjectWatch<GtkWidget> previousFocus;  // while it exists
    SignalConnection closeRequest;
    SignalConnection scrim;           // inside the window: a tap beside the sheet
    std::unique_ptr<SheetPull> pull;  // and the header's pull down
  };
  // Opens, relabels or ends the alert of a request its row shows as one.
  void updateAlert(const std::optional<NativeSheetRequest>& sheet, std::string_view language,
                   GtkWindow* window);
  void present(const NativeSheetRequest& request, std::string_view language, GtkWindow* window,
               const SheetView* earlier = nullptr);
  static bool dialogFits(GtkWindow* window);
  void presentInWindow(GtkWindow* parent);
  void presentInline(GtkWindow* parent);
  void setChromeInert(bool inert);
  // Takes the sheet off screen a turn later (never inside one of its own handlers).
  void closeLater();
  void takeOffScreen(const std::shared_ptr<Shown>& closing);
  static gboolean onCloseRequest(GtkWindow*, SheetHost* self);

  std::weak_ptr<ViewPort> port_;
  GObjectPtr<GtkOverlay> layer_;
  std::vector<GtkWidget*> inert_;
  std::unique_ptr<Shown> shown_;
  std::unique_ptr<SheetAlert> alert_;
  std::string alertID_;
  // A request the user dismissed, whose cancel is on its way: not shown again meanwhile.
  std::string dismissedID_;
};

}  // namespace trevolin::sheets
