/*
 * Puts the current sheet request on screen and takes it off again, either as a dialog window or as
 * a layer in the main window's overlay. update() is the controller's entry: it compares the
 * request with shown_ and closes, rebuilds or presents. dismiss() is the user's entry, reached
 * from Escape, the scrim, the header pull and the close button. Both ways end in takeOffScreen(),
 * which cuts the signals at once and leaves the destruction to a later turn, while dismissedID_
 * keeps a request the user closed from coming back before its cancel arrives.
 */
#include "sheets/gtk_sheet_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sheets/gtk_creator_profile_sheet.h"
#include "sheets/gtk_creator_stats_sheet.h"
#include "sheets/gtk_new_project_sheet.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {
namespace {

// A sheet shows as a dialog window only when the window is wider and taller than these;
// otherwise it slides up inside the window (a separate window would not fit on a phone).
constexpr int kDialogWidthAbove = 450;
constexpr int kDialogHeightAbove = 360;

}  // namespace

namespace {

// The view of each kind of sheet the host shows (the main menu is the chrome's own dialog).
using MakeView = std::unique_ptr<SheetView> (*)(const std::weak_ptr<ViewPort>&,
                                                const NativeSheetRequest&, std::string_view);
template <typename View>
std::unique_ptr<SheetView> makeView(const std::weak_ptr<ViewPort>& port,
                                    const NativeSheetRequest& request, std::string_view language) {
  return std::make_unique<View>(port, request, language);
}
constexpr std::pair<NativeSheetRequest::Kind, MakeView> kSheetViews[] = {
    {NativeSheetRequest::Kind::newProject, makeView<NewProjectSheet>},
    {NativeSheetRequest::Kind::creatorProfile, makeView<CreatorProfileSheet>},
    {NativeSheetRequest::Kind::creatorStats, makeView<CreatorStatsSheet>},
};

}  // namespace

std::unique_ptr<SheetView> SheetView::make(const std::weak_ptr<ViewPort>& port,
                                           const NativeSheetRequest& request,
                                           std::string_view language) {
  for (auto [kind, make] : kSheetViews) {
    if (kind == request.kind) return make(port, request, language);
  }
  // A kind without a row, such as mainMenu, has no view; present() then leaves shown_ empty.
  return nullptr;
}

SheetHost::SheetHost(std::weak_ptr<ViewPort> port, GtkOverlay* layer, std::vector<GtkWidget*> inert)
    : port_(std::move(port)),
      layer_(GObjectPtr<GtkOverlay>::retain(layer)),
      inert_(std::move(inert)) {}

SheetHost::~SheetHost() {
  if (!shown_) return;
  shown_->closeRequest.disconnect();
  if (shown_->window) gtk_window_destroy(shown_->window.get());
  // Only a layer still in this overlay may be removed from it.
  if (shown_->layer && gtk_widget_get_parent(shown_->layer.get()) == GTK_WIDGET(layer_.get())) {
    gtk_overlay_remove_overlay(layer_.get(), shown_->layer.get());
  }
}

void SheetHost::update(const std::optional<NativeSheetRequest>& sheet, std::string_view language,
                       GtkWindow* window) {
  bool wanted = sheet && sheet->kind != NativeSheetRequest::Kind::mainMenu;
  // The memory of a dismissal lasts while the controller still offers that id: after closing "a",
  // updates with "a" show nothing, and the first one with "b" or no sheet clears it.
  if (!sheet || sheet->id != dismissedID_) dismissedID_.clear();
  if (shown_ && (!wanted || sheet->id != shown_->id)) closeLater();
  if (shown_ && window && dismissedID_.empty() &&
      (language != shown_->language || dialogFits(window) != static_cast<bool>(shown_->window))) {
    // Built again in the new language or presentation; the request stays open.
    std::shared_ptr<Shown> earlier(std::move(shown_));
    // The old sheet must leave before the new one enters: leaving makes the chrome usable again,
    // which in the other order would undo what a new inline sheet has just set. `earlier` keeps
    // the old view alive so that its input can still be read.
    takeOffScreen(earlier);
    present(*sheet, language, window, earlier->view.get());
    return;
  }
  if (wanted && !shown_ && sheet->id != dismissedID_ && window) present(*sheet, language, window);
}

bool SheetHost::dialogFits(int width, int height) {
  // Both limits are exclusive and both must be passed: 451 by 361 gives a dialog, 450 by 800 the
  // inline layer.
  return width > kDialogWidthAbove && height > kDialogHeightAbove;
}

bool SheetHost::dialogFits(GtkWindow* window) {
  return dialogFits(gtk_widget_get_width(GTK_WIDGET(window)),
                    gtk_widget_get_height(GTK_WIDGET(window)));
}

void SheetHost::present(const NativeSheetRequest& request, std::string_view language,
                        GtkWindow* window, const SheetView* earlier) {
  auto view = SheetView::make(port_, request, language);
  if (!view) return;
  if (earlier) view->adoptInput(*earlier);
  shown_ = std::make_unique<Shown>();
  shown_->id = request.id;
  shown_->language = language;
  shown_->view = std::move(view);
  // One of shown_->window and shown_->layer gets set, and update() reads the presentation back
  // from whether window is.
  if (dialogFits(window)) {
    presentInWindow(window);
  } else {
    presentInline(window);
  }
}

namespace {

gboolean onEscape(GtkWidget*, GVariant*, gpointer host) {
  static_cast<SheetHost*>(host)->dismiss();
  return TRUE;
}

GtkEventController* escapeCloses(SheetHost* host) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  // The controller takes over the shortcut, and the shortcut its trigger and action, so nothing
  // here is released by hand.
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_callback_action_new(onEscape, host, nullptr)));
  return keys;
}

void onScrimPressed(GtkGestureClick*, int, double, double, SheetHost* host) {
  host->dismiss();
}

// A sheet pulled down by its header this far (mostly downwards) goes, as Escape.
constexpr double kSwipeDismisses = 80;

void onHeaderDragged(GtkGestureDrag*, double dx, double dy, SheetHost* host) {
  // The offsets run from where the drag began: 100 down and 60 aside closes, 100 down and 120
  // aside does not, and an upward drag has a negative dy.
  if (dy >= kSwipeDismisses && std::abs(dx) < dy) host->dismiss();
}

}  // namespace

void SheetHost::presentInWindow(GtkWindow* parent) {
  int width = gtk_widget_get_width(GTK_WIDGET(parent));
  int height = gtk_widget_get_height(GTK_WIDGET(parent));
  ui::UiFile ui("sheets/sheet_window.ui");
  GtkWindow* window = GTK_WINDOW(ui.object("sheet-window"));
  ui.close();  // GTK keeps the window until it is destroyed
  gtk_window_set_title(window, shown_->view->title().c_str());
  gtk_window_set_transient_for(window, parent);
  // Keeps the dialog smaller than its parent: 800 by 600 gives 420 by 552, and the smallest parent
  // that gets a dialog, 451 by 361, gives 403 by 313.
  gtk_window_set_default_size(window, std::min(420, width - 48), std::min(640, height - 48));
  adw_window_set_content(ADW_WINDOW(window), shown_->view->widget());
  gtk_widget_add_controller(GTK_WIDGET(window), escapeCloses(this));
  shown_->window.reset(window);
  shown_->closeRequest = connect(window, "close-request", onCloseRequest, this);
  // The keyboard starts in the first field (not on Cancel, where Enter would discard it all).
  if (GtkWidget* field = shown_->view->firstField()) gtk_window_set_focus(window, field);
  gtk_window_present(window);
}

void SheetHost::presentInline(GtkWindow* parent) {
  ui::UiFile ui("sheets/sheet_layer.ui");
  GtkWidget* layer = ui.widget("sheet-layer");
  shown_->layer = GObjectPtr<GtkWidget>::retain(layer);
  shown_->scrim =
      connect(GTK_GESTURE_CLICK(ui.object("sheet-scrim-press")), "pressed", onScrimPressed, this);
  GtkWidget* surface = ui.widget("sheet-surface");
  gtk_accessible_update_property(GTK_ACCESSIBLE(surface), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 shown_->view->title().c_str(), -1);
  gtk_box_append(GTK_BOX(surface), shown_->view->widget());
  if (GtkWidget* header = shown_->view->header()) {
    GtkGesture* swipe = gtk_gesture_drag_new();
    gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(swipe), "sheet-swipe");
    shown_->swipe = connect(GTK_GESTURE_DRAG(swipe), "drag-end", onHeaderDragged, this);
    gtk_widget_add_controller(header, GTK_EVENT_CONTROLLER(swipe));
  }
  gtk_widget_add_controller(layer, escapeCloses(this));
  gtk_overlay_add_overlay(layer_.get(), layer);
  gtk_revealer_set_reveal_child(GTK_REVEALER(ui.object("sheet-revealer")), TRUE);
  ui.close();

  // Read before the chrome goes inert, since that takes the focus away from it; takeOffScreen()
  // gives it back to this widget if it still exists.
  shown_->previousFocus.reset(gtk_window_get_focus(parent));
  setChromeInert(true);
  if (GtkWidget* field = shown_->view->firstField()) gtk_widget_grab_focus(field);
}

void SheetHost::setChromeInert(bool inert) {
  for (GtkWidget* widget : inert_) {
    if (inert) ui::releaseFocus(widget);
    gtk_widget_set_can_target(widget, !inert);
    gtk_widget_set_can_focus(widget, !inert);
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, inert, -1);
  }
}

void SheetHost::dismiss() {
  if (!shown_ || !dismissedID_.empty()) return;
  auto port = port_.lock();
  if (!port) return;
  // Set before closeLater() empties shown_, so an update() that comes ahead of the cancel still
  // knows the id and does not show the sheet again.
  dismissedID_ = shown_->id;
  // As the platform would: the sheet goes now, the request is cancelled a turn later.
  port->later([id = shown_->id](ViewPort& later) { later.cancelSheet(id); });
  closeLater();
}

gboolean SheetHost::onCloseRequest(GtkWindow*, SheetHost* self) {
  self->dismiss();
  return TRUE;  // closeLater() destroys it
}

void SheetHost::closeLater() {
  // Shared rather than unique, because the view must live until the posted step has run: the
  // handler that asked for the closing may belong to its own widgets.
  std::shared_ptr<Shown> closing(std::move(shown_));
  takeOffScreen(closing);
}

void SheetHost::takeOffScreen(const std::shared_ptr<Shown>& closing) {
  closing->closeRequest.disconnect();
  closing->scrim.disconnect();
  closing->swipe.disconnect();
  // A dialog window is not even hidden here: GTK 4.8 may still paint a window hidden inside
  // one of its own handlers after it is destroyed. It goes as a whole, a turn later.
  if (closing->layer) {
    gtk_widget_set_visible(closing->layer.get(), FALSE);
    // Focusable again first, or the grab below would fail for a widget in the chrome.
    setChromeInert(false);
    if (closing->previousFocus) gtk_widget_grab_focus(closing->previousFocus.get());
  }
  auto port = port_.lock();
  // Holds the sheet and the overlay but not the host, so it can run after the host is gone.
  auto finish = [closing, layer = layer_] {
    if (closing->window) gtk_window_destroy(closing->window.get());
    GtkWidget* sheet = closing->layer.get();
    if (sheet && gtk_widget_get_parent(sheet) == GTK_WIDGET(layer.get())) {
      gtk_overlay_remove_overlay(layer.get(), sheet);
    }
  };
  if (port) {
    port->mainQueue().post(finish);
  } else {
    // With the port gone there is no queue to wait for, so the rest happens at once.
    finish();
  }
}

}  // namespace trevolin::sheets
