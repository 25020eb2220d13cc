#pragma once

#include <adwaita.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/view_port.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "ui/gtk_alert.h"

namespace trevolin::sheets {

// The content of one native sheet: its header bar (title, Cancel and the confirm button) and
// its form. Built for one request; the host shows it in a dialog window or inside the window.
class SheetView {
 public:
  virtual ~SheetView();
  SheetView(const SheetView&) = delete;
  SheetView& operator=(const SheetView&) = delete;

  GtkWidget* widget() const { return root_.get(); }
  const std::string& title() const { return title_; }
  // What takes the keyboard when the sheet opens.
  virtual GtkWidget* firstField() const { return confirm_; }
  GtkWidget* confirmButton() const { return confirm_; }
  GtkWidget* header() const { return header_; }

  // Takes over what the user typed into `earlier`, a view of the same request (built again in
  // another language or for another presentation).
  virtual void adoptInput(const SheetView& earlier) { (void)earlier; }

  // Builds the view for the request's kind (not the main menu, which is a dialog of its own).
  static std::unique_ptr<SheetView> make(const std::weak_ptr<ViewPort>& port,
                                         const NativeSheetRequest& request,
                                         std::string_view language);

 protected:
  SheetView(std::weak_ptr<ViewPort> port, NativeSheetRequest request, std::string_view language);
  // The frame (sheets/sheet_view.ui): the title, Cancel at the start (when `cancel` is given)
  // and the prominent confirm button at the end; then `form` below it, scrolling.
  void build(std::string_view title, std::string_view cancel, std::string_view confirm,
             GtkWidget* form);
  std::string text(std::string_view russian) const;
  // Enter in `field` (an entry row or an entry) confirms, while the confirm button is enabled.
  void confirmOnEnter(GtkWidget* field);
  virtual void confirmed() = 0;
  std::shared_ptr<ViewPort> port() const { return port_.lock(); }

  std::weak_ptr<ViewPort> port_;
  NativeSheetRequest request_;
  std::string language_;
  std::vector<SignalConnection> connections_;

 private:
  static void onCancel(GtkButton*, SheetView* self);
  static void onConfirm(GtkButton*, SheetView* self);
  static void onRowEnter(AdwEntryRow*, SheetView* self);
  static void onEntryEnter(GtkEntry*, SheetView* self);
  void confirmIfEnabled();

  GObjectPtr<GtkWidget> root_;  // this holds a reference
  GtkWidget* confirm_ = nullptr;
  GtkWidget* header_ = nullptr;
  std::string title_;
};

// A request shown as an alert over the window (the main menu) rather than as a sheet. Built for
// one request, it presents itself over its parent window; destroyed, it takes the alert away
// without an answer.
class SheetAlert {
 public:
  virtual ~SheetAlert() = default;
  // On screen until the user answers it, then none.
  virtual ui::Alert* dialog() const = 0;
  // Its texts in another interface language.
  virtual void translate(std::string_view language) = 0;
  // Its request ended some other way: it answers nothing more, and the host destroys it a turn
  // later (never inside the handler that ended the request).
  virtual void ended() = 0;
};

// Marks `field` as holding an unusable value, or not: the error style, and the invalid state
// for screen readers.
void markInvalid(GtkWidget* field, bool invalid);

}  // namespace trevolin::sheets
