/*
 * Drives the real chrome view in a GTK window under test, with a drawing area in place of the web
 * view. A published state reaches the view through the controller, and the drawing area outlines
 * the frames of that same state, so controls and frames can be compared in one coordinate space.
 * Both show() overloads end in pump(), which alternates GLib and the main queue until they are
 * idle and then waits for a painted frame; sizes and positions mean something only after that.
 * Teardown also fails a test in which a native text was met without a translation.
 */
#include "chrome/chrome_harness.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "bridge/events.h"
#include "common/signal.h"
#include "main_loop.h"
#include "media/files.h"
#include "state/localized.h"
#include "ui/gtk_appearance.h"
#include "webhost/screenshot.h"

namespace trevolin::testing {
namespace {

using namespace std::chrono_literals;

// The stand-in web view: a grid, and the frames of the current state drawn dashed.
void drawPage(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
  auto* harness = static_cast<ChromeHarness*>(data);
  bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
  double base = dark ? 0.14 : 0.97;
  cairo_set_source_rgb(cr, base, base, base);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1);
  double line = dark ? 0.24 : 0.88;
  cairo_set_source_rgb(cr, line, line, line);
  for (int x = 0; x < width; x += 20) {
    // The half pixel centres a stroke of width 1 on a pixel column, so the line is sharp instead
    // of smeared over two columns.
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5, height);
  }
  for (int y = 0; y < height; y += 20) {
    cairo_move_to(cr, 0, y + 0.5);
    cairo_line_to(cr, width, y + 0.5);
  }
  cairo_stroke(cr);
  // The grid alone is drawn when there is no controller to ask for frames.
  if (!harness->controller) return;
  const NativeChromeState& s = harness->controller->chrome();
  std::vector<NativeChromeFrame> frames;
  for (const auto* f :
       {&s.communityFrame, &s.communitySearchFrame, &s.accountFrame, &s.playbackFrame}) {
    // The outer star reads the pointer, giving an optional; a frame the state leaves out adds
    // nothing to the list.
    if (*f) frames.push_back(**f);
  }
  if (s.contentButtons) {
    for (const auto& b : *s.contentButtons) frames.push_back(b.frame);
  }
  const double dash[] = {4, 3};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
  for (const auto& f : frames) {
    // Insetting by half the line width keeps the stroke inside the frame. A frame of {16, 60, 328,
    // 44} gives a path from 16.5 to 343.5, whose ink covers exactly 16 to 344.
    cairo_rectangle(cr, f.x + 0.5, f.y + 0.5, f.width - 1, f.height - 1);
  }
  cairo_stroke(cr);
}

}  // namespace

ChromeHarness::ChromeHarness() {
  media::install(*controller, {});        // the import, as the app's
  page->appliesStyle = applyColorScheme;  // the colour scheme, as the app's page sets it
  // Comes after the style hook is set, so a colour scheme applied during this call already goes
  // through it.
  controller->applyPreferences();
  build();
}

void ChromeHarness::build() {
  // The factory passes `this` to the draw function, so the harness has to outlive the drawing
  // area. It also fills `web`, which bounds() and screenshot() use.
  view = chrome::NativeChromeView::create(controller, [this] {
    web = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(web), drawPage, this, nullptr);
    return web;
  });
  auto fake = std::make_unique<FakeImportPicker>();
  // Taken before the move, which leaves `fake` empty; the view owns the picker from then on.
  picker = fake.get();
  view->setImportPicker(std::move(fake));
  window = GTK_WINDOW(adw_window_new());
  // GTK holds its own reference to a toplevel and drops it on destroy. This one keeps `window`
  // valid until the harness releases it, so a caller of build() must let the previous window go
  // first.
  g_object_ref_sink(window);
  adw_window_set_content(ADW_WINDOW(window), view->widget());
}

ChromeHarness::~ChromeHarness() {
  if (window) {
    gtk_window_destroy(window);
    // Clearing the member as well makes the pump() below skip its wait for a frame, which a
    // destroyed window would not draw.
    g_object_unref(std::exchange(window, nullptr));
  }
  view.reset();
  pump();
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{}) << "native texts with no translation";
}

void ChromeHarness::pump() {
  auto drain = [this] {
    // The cap ends the case where GLib and the main queue keep giving each other work.
    for (int round = 0; round < 50; ++round) {
      settle();
      bool busy = false;
      while (g_main_context_iteration(nullptr, FALSE)) busy = true;
      // The main queue is run here only in a round where GLib had nothing to do; what it runs may
      // wake GLib, so only a round with both empty ends the loop.
      if (!busy && main.runPending() == 0) break;
    }
  };
  drain();
  // GTK lays widgets out on the window's next frame, which a busy machine may not have drawn
  // yet when GLib goes idle: wait for one, so what a test measures is what a user would see.
  if (window && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    bool drawn = false;
    // Declared after `drawn`, so it is destroyed before the flag its handler writes to.
    SignalConnection painted =
        connect(clock, "after-paint", [](GdkFrameClock*, bool* done) { *done = true; }, &drawn);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    // Running out of time is no failure here: the pump goes on with whatever was laid out.
    runMainLoopUntil([&] { return drawn; }, 1s);
    drain();
  }
}

void ChromeHarness::show(int width, int height) {
  GtkWidget* w = GTK_WIDGET(window);
  gtk_window_set_default_size(window, width, height);
  gtk_window_present(window);
  runMainLoopUntil([&] { return gtk_widget_get_width(w) > 0; });
  // The default size counts the window's frame too: grow it by what the frame takes.
  runMainLoopUntil([&] { return gtk_widget_get_width(w) == width; }, 300ms);
  if (gtk_widget_get_width(w) != width || gtk_widget_get_height(w) != height) {
    // Asks for the wanted size plus what was missing. If 360 was asked and 308 came out, the frame
    // took 52, so 2 * 360 - 308 = 412 is requested and 360 remains.
    gtk_window_set_default_size(window, 2 * width - gtk_widget_get_width(w),
                                2 * height - gtk_widget_get_height(w));
    runMainLoopUntil(
        [&] { return gtk_widget_get_width(w) == width && gtk_widget_get_height(w) == height; });
  }
  pump();
  // The size class follows one turn after the allocation.
  runMainLoopUntil([] { return false; }, 50ms);
  pump();
}

void ChromeHarness::show(const NativeChromeState& state) {
  publish(state);
  pump();
  // The condition is never true, so the loop runs for the whole 20 ms and short timers get to
  // fire.
  runMainLoopUntil([] { return false; }, 20ms);
  pump();
}

GtkWidget* ChromeHarness::find(const std::string& name) const {
  return findWidget(GTK_WIDGET(window), name);
}

bool ChromeHarness::onScreen(GtkWidget* widget) {
  return widget && gtk_widget_is_visible(widget) && gtk_widget_get_mapped(widget);
}

graphene_rect_t ChromeHarness::bounds(GtkWidget* widget) const {
  graphene_rect_t rect;
  graphene_rect_init(&rect, -1, -1, 0, 0);
  // There are no bounds when the two widgets share no ancestor. The failure is recorded without
  // stopping the test, and the caller still gets a rectangle.
  if (!gtk_widget_compute_bounds(widget, web, &rect)) ADD_FAILURE() << "no bounds";
  return rect;
}

std::vector<std::string> ChromeHarness::chromeActions() {
  std::vector<std::string> actions;
  // Events with other names are taken too and left out of the result, so a test interested in both
  // has to read the events itself.
  for (const auto& event : takeEvents()) {
    if (event.name == events::kChromeAction) actions.push_back(event.detail.value("action", ""));
  }
  return actions;
}

bool ChromeHarness::activate(const std::string& action, GVariant* parameter) {
  return gtk_widget_activate_action_variant(view->widget(), action.c_str(), parameter);
}

GtkEventController* ChromeHarness::controllerNamed(GtkWidget* widget, const char* name) {
  GtkEventController* found = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* each = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
    if (g_strcmp0(gtk_event_controller_get_name(each), name) == 0) found = each;
    // The list hands out a reference with each item. It can be dropped for the match too, since
    // the widget keeps its controllers alive.
    g_object_unref(each);
  }
  g_object_unref(controllers);
  return found;
}

bool ChromeHarness::respond(ui::Alert* alert, const char* response) {
  // Buttons are matched by their visible text, so the response is first turned into its label; an
  // empty label means there is nothing to look for.
  std::string label = ui::alertResponseLabel(alert, response);
  std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkWidget* {
    if (GTK_IS_BUTTON(widget)) {
      GtkWidget* child = gtk_button_get_child(GTK_BUTTON(widget));
      const char* text = GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : nullptr;
      // A button ends the search of its branch, whether it matches or not. The walk is depth
      // first, so of two buttons with the same text the earlier one is taken.
      return text && label == text ? widget : nullptr;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
      if (GtkWidget* found = find(child)) return found;
    }
    return nullptr;
  };
  GtkWidget* button = label.empty() ? nullptr : find(GTK_WIDGET(alert));
  if (!button) return false;
  // The keyboard is on it, as after the user's click or Tab there. Then "clicked" itself:
  // activating a button clicks it only after a quarter second's press.
  gtk_widget_grab_focus(button);
  g_signal_emit_by_name(button, "clicked");
  return true;
}

bool ChromeHarness::hasLabel(GtkWidget* widget, const std::string& text) {
  // GTK returns null when the property matches and otherwise a newly allocated message, which
  // becomes the failure text.
  GCharPtr error{gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget),
                                                    GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str())};
  if (error) ADD_FAILURE() << error.get();
  return !error;
}

bool ChromeHarness::hasDescription(GtkWidget* widget, const std::string& text) {
  GCharPtr error{gtk_test_accessible_check_property(
      GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str())};
  if (error) ADD_FAILURE() << error.get();
  return !error;
}

bool ChromeHarness::hasNoDescription(GtkWidget* widget) {
  return !gtk_test_accessible_has_property(GTK_ACCESSIBLE(widget),
                                           GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

bool ChromeHarness::screenshot(const std::string& name) {
  gtk_widget_queue_draw(web);
  runMainLoopUntil([] { return false; }, 100ms);
  auto file = std::filesystem::path(TREVOLIN_SCREENSHOT_DIR) / (name + ".png");
  // Writing the file is not enough: a blank or nearly blank picture has too few colours and counts
  // as failed.
  return saveScreenshot(window, file) && distinctColours(file) > 8;
}

// The frames suit a width of 360, leaving 16 on each side, and do not overlap: the picker ends at
// 104 and the search starts at 108, ending at 152 before the account button at 170.
NativeChromeState communityState() {
  NativeChromeState s = homeState("community");
  s.communityFrame = NativeChromeFrame{16, 60, 328, 44};
  s.communitySection = "works";
  s.communitySearchFrame = NativeChromeFrame{16, 108, 328, 44};
  s.accountFrame = NativeChromeFrame{16, 170, 328, 50};
  return s;
}

// Undo is on and redo off, so one state shows both an enabled and a disabled control. At a width
// of 360 the bar is centred, with 60 on either side.
NativeChromeState editorState() {
  NativeChromeState s = homeState();
  s.screen = "editor";
  s.title = "Intro";
  s.canUndo = true;
  s.canRedo = false;
  s.playbackVisible = true;
  s.playbackFrame = NativeChromeFrame{60, 560, 240, 52};
  return s;
}

}  // namespace trevolin::testing
