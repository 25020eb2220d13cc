#include "sheets/gtk_sheet_host.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "sheets/gtk_creator_profile_sheet.h"
#include "sheets/gtk_creator_stats_sheet.h"
#include "sheets/gtk_main_menu.h"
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

// What shows each kind of request: a sheet's view, which the host puts into a dialog window or
// inside the window, or an alert that presents itself over the window.
using MakeView = std::unique_ptr<SheetView> (*)(const std::weak_ptr<ViewPort>&,
                                                const NativeSheetRequest&, std::string_view);
using MakeAlert = std::unique_ptr<SheetAlert> (*)(const std::weak_ptr<ViewPort>&,
                                                  const NativeSheetRequest&, std::string_view,
                                                  GtkWindow*);
template <typename View>
std::unique_ptr<SheetView> makeView(const std::weak_ptr<ViewPort>& port,
                                    const NativeSheetRequest& request, std::string_view language) {
  return std::make_unique<View>(port, request, language);
}
template <typename Alert>
std::unique_ptr<SheetAlert> makeAlert(const std::weak_ptr<ViewPort>& port,
                                      const NativeSheetRequest& request, std::string_view language,
                                      GtkWindow* parent) {
  return std::make_unique<Alert>(port, request, language, parent);
}
struct SheetViewRow {
  NativeSheetRequest::Kind kind;
  MakeView view = nullptr;
  MakeAlert alert = nullptr;
};
constexpr SheetViewRow kSheetViews[] = {
    {NativeSheetRequest::Kind::newProject, makeView<NewProjectSheet>},
    {NativeSheetRequest::Kind::mainMenu, nullptr, makeAlert<MainMenu>},
    {NativeSheetRequest::Kind::creatorProfile, makeView<CreatorProfileSheet>},
    {NativeSheetRequest::Kind::creatorStats, makeView<CreatorStatsSheet>},
};

const SheetViewRow* viewRow(NativeSheetRequest::Kind kind) {
  for (const auto& row : kSheetViews) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SheetView> SheetView::make(const std::weak_ptr<ViewPort>& port,
                                           const NativeSheetRequest& request,
                                           std::string_view language) {
  const SheetViewRow* row = viewRow(request.kind);
  return row && row->view ? row->view(port, request, language) : nullptr;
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
  updateAlert(sheet, language, window);
  const SheetViewRow* row = sheet ? viewRow(sheet->kind) : nullptr;
  bool wanted = row && row->view;
  if (!sheet || sheet->id != dismissedID_) dismissedID_.clear();
  if (shown_ && (!wanted || sheet->id != shown_->id)) closeLater();
  if (shown_ && window && dismissedID_.empty() &&
      (language != shown_->language || dialogFits(window) != static_cast<bool>(shown_->window))) {
    // Built again in the new language or presentation; the request stays open.
    std::shared_ptr<Shown> earlier(std::move(shown_));
    takeOffScreen(earlier);
    present(*sheet, language, window, earlier->view.get());
    return;
  }
  if (wanted && !shown_ && sheet->id != dismissedID_ && window) present(*sheet, language, window);
}

void SheetHost::updateAlert(const std::optional<NativeSheetRequest>& sheet,
                            std::string_view language, GtkWindow* window) {
  const SheetViewRow* row = sheet ? viewRow(sheet->kind) : nullptr;
  bool wanted = row && row->alert;
  // One the user answered is built again while its request stays open (an action the page's
  // state refused, until its cancel a turn later).
  if (alert_ && (!wanted || sheet->id != alertID_ || !alert_->dialog())) {
    // Its destructor takes the alert away, if its window has not taken it along meanwhile: a
    // turn later, once the task that holds it has run (before the chrome's keyboard, given back
    // by a task posted after this one, looks for the window's widgets).
    alert_->ended();
    std::shared_ptr<SheetAlert> gone(std::move(alert_));
    if (auto port = port_.lock()) port->mainQueue().post([gone] {});
  }
  if (alert_) {
    alert_->translate(language);
  } else if (wanted && window) {
    alert_ = row->alert(port_, *sheet, language, window);
    alertID_ = sheet->id;
  }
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

}  // namespace

// The in-window sheet pulled down by its header, as a hand pulls a phone's sheet: it follows the
// pointer or the finger, goes (as Escape) when let go far enough down and springs back short of
// that; a pull up or sideways moves nothing. The gesture is on the layer, which stays put while
// the sheet moves (the sheet's own coordinates would move with the finger), and it runs in the
// capture phase, before the header's own: a header bar is a window handle, which takes any drag
// past the threshold to move the whole window.
class SheetPull {
 public:
  SheetPull(GtkOverlay* layer, GtkWidget* sheet, GtkWidget* header, GtkWidget* scrim,
            SheetHost* host);
  ~SheetPull() { stop(); }
  SheetPull(const SheetPull&) = delete;
  SheetPull& operator=(const SheetPull&) = delete;

  // The sheet goes: nothing moves it any more.
  void stop();

 private:
  enum class State { idle, pressed, following, ignored };
  static void onBegin(GtkGestureDrag* gesture, double x, double y, SheetPull* self);
  static void onUpdate(GtkGestureDrag* gesture, double dx, double dy, SheetPull* self);
  static void onEnd(GtkGestureDrag*, double, double, SheetPull* self);
  static void onCancel(GtkGesture*, GdkEventSequence*, SheetPull* self);
  static gboolean onPlace(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, SheetPull* self);
  static void onAnimate(double offset, gpointer self);
  void moveTo(double offset);
  void springBack();
  double dismissesAt() const;

  GtkOverlay* layer_;  // the layer holds these
  GtkWidget* sheet_;
  GtkWidget* header_;
  GtkWidget* scrim_;
  SheetHost* host_;  // owns this
  State state_ = State::idle;
  double from_ = 0;    // how far down the sheet was when the press came
  double offset_ = 0;  // and is drawn now
  GObjectPtr<AdwAnimation> springBack_;
  std::vector<SignalConnection> connections_;
};

namespace {

// Let go this far down, the sheet goes (or a third of its height, on a short window).
constexpr double kPullDismisses = 160;
constexpr guint kSpringBackMs = 200;

}  // namespace

SheetPull::SheetPull(GtkOverlay* layer, GtkWidget* sheet, GtkWidget* header, GtkWidget* scrim,
                     SheetHost* host)
    : layer_(layer), sheet_(sheet), header_(header), scrim_(scrim), host_(host) {
  // Not limited to the mouse: a finger on a touch screen drags it as well.
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(drag), "sheet-pull");
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
  connections_.push_back(connect(GTK_GESTURE_DRAG(drag), "drag-begin", onBegin, this));
  connections_.push_back(connect(GTK_GESTURE_DRAG(drag), "drag-update", onUpdate, this));
  connections_.push_back(connect(GTK_GESTURE_DRAG(drag), "drag-end", onEnd, this));
  connections_.push_back(connect(drag, "cancel", onCancel, this));
  gtk_widget_add_controller(GTK_WIDGET(layer), GTK_EVENT_CONTROLLER(drag));
  connections_.push_back(connect(layer, "get-child-position", onPlace, this));
}

void SheetPull::stop() {
  connections_.clear();
  if (springBack_) adw_animation_pause(springBack_.get());
}

void SheetPull::onBegin(GtkGestureDrag* gesture, double x, double y, SheetPull* self) {
  GtkWidget* at = gtk_widget_pick(GTK_WIDGET(self->layer_), x, y, GTK_PICK_DEFAULT);
  if (!at || (at != self->header_ && !gtk_widget_is_ancestor(at, self->header_))) {
    // Anywhere else (a field, the scrim) the press is theirs.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  if (self->springBack_) adw_animation_pause(self->springBack_.get());  // caught on its way back
  self->from_ = self->offset_;
  self->state_ = State::pressed;
}

void SheetPull::onUpdate(GtkGestureDrag* gesture, double dx, double dy, SheetPull* self) {
  if (self->state_ == State::pressed) {
    // A press that does not move stays a click of the header's buttons. A drag is taken no later
    // than the window handle under it would take it, whichever way it goes.
    int threshold = 8;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(self->layer_)), "gtk-dnd-drag-threshold",
                 &threshold, nullptr);
    if (std::abs(dx) < threshold && std::abs(dy) < threshold) return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    self->state_ = dy > 0 && std::abs(dy) > std::abs(dx) ? State::following : State::ignored;
  }
  if (self->state_ == State::following) self->moveTo(std::max(0.0, self->from_ + dy));
}

void SheetPull::onEnd(GtkGestureDrag*, double, double, SheetPull* self) {
  State was = std::exchange(self->state_, State::idle);
  if (was == State::idle) return;
  if (was == State::following && self->offset_ >= self->dismissesAt()) {
    self->host_->dismiss();  // stops this
    return;
  }
  self->springBack();
}

void SheetPull::onCancel(GtkGesture*, GdkEventSequence*, SheetPull* self) {
  self->state_ = State::idle;
  self->springBack();
}

gboolean SheetPull::onPlace(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                            SheetPull* self) {
  if (child != self->sheet_ || self->offset_ <= 0) return FALSE;  // where the overlay puts it
  // The overlay's own place for it (the whole layer), moved down: the sheet keeps its size, so
  // nothing in it is laid out again.
  int width = 0;
  int height = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
  width = std::max(width, gtk_widget_get_width(GTK_WIDGET(self->layer_)));
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &height, nullptr, nullptr, nullptr);
  allocation->x = 0;
  allocation->y = static_cast<int>(std::lround(self->offset_));
  allocation->width = width;
  allocation->height = std::max(height, gtk_widget_get_height(GTK_WIDGET(self->layer_)));
  return TRUE;
}

void SheetPull::onAnimate(double offset, gpointer self) {
  static_cast<SheetPull*>(self)->moveTo(offset);
}

void SheetPull::moveTo(double offset) {
  offset_ = offset;
  // The scrim fades as the sheet leaves.
  double height = std::max(1, gtk_widget_get_height(sheet_));
  gtk_widget_set_opacity(scrim_, 1.0 - std::min(1.0, offset_ / height));
  gtk_widget_queue_allocate(GTK_WIDGET(layer_));
}

void SheetPull::springBack() {
  if (offset_ <= 0) return;
  if (springBack_) adw_animation_pause(springBack_.get());
  // Honours gtk-enable-animations: without them it is back at once.
  springBack_ = GObjectPtr<AdwAnimation>::adopt(
      adw_timed_animation_new(GTK_WIDGET(layer_), offset_, 0, kSpringBackMs,
                              adw_callback_animation_target_new(onAnimate, this, nullptr)));
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(springBack_.get()), ADW_EASE_OUT_CUBIC);
  adw_animation_play(springBack_.get());
}

double SheetPull::dismissesAt() const {
  return std::min(kPullDismisses, gtk_widget_get_height(sheet_) / 3.0);
}

SheetHost::Shown::Shown() = default;

SheetHost::Shown::~Shown() {
  closeRequest.disconnect();
}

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
    shown_->pull = std::make_unique<SheetPull>(GTK_OVERLAY(layer), ui.widget("sheet-revealer"),
                                               header, ui.widget("sheet-scrim"), this);
  }
  gtk_widget_add_controller(layer, escapeCloses(this));
  gtk_overlay_add_overlay(layer_.get(), layer);
  gtk_revealer_set_reveal_child(GTK_REVEALER(ui.object("sheet-revealer")), TRUE);
  ui.close();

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
  if (closing->pull) closing->pull->stop();
  // A dialog window is not even hidden here: GTK 4.8 may still paint a window hidden inside
  // one of its own handlers after it is destroyed. It goes as a whole, a turn later.
  if (closing->layer) {
    gtk_widget_set_visible(closing->layer.get(), FALSE);
    setChromeInert(false);
    if (closing->previousFocus) gtk_widget_grab_focus(closing->previousFocus.get());
  }
  auto port = port_.lock();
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
    finish();
  }
}

}  // namespace trevolin::sheets
