#pragma once

#include <adwaita.h>

#include <memory>
#include <string>
#include <vector>

#include "chrome/gtk_chrome_view.h"
#include "support.h"

namespace trevolin::testing {

// Answers the import picker in the user's place.
class FakeImportPicker final : public chrome::ImportPicker {
 public:
  void open(GtkWindow*, std::string_view, std::function<void(chrome::PickedFile)> done) override {
    opened.push_back(std::move(done));
  }
  std::vector<std::function<void(chrome::PickedFile)>> opened;
};

// The real chrome view over a stand-in for the web view (a grid with the page's frames drawn
// dashed, so misplaced controls show at a glance), on a controller with a recording page.
class ChromeHarness : public ControllerFixture {
 public:
  ChromeHarness();
  ~ChromeHarness() override;

  // A new window and view (the constructor's; after a test let the last ones go).
  void build();
  // Shows the window at this size (the window's own size, as GTK measures it).
  void show(int width, int height);
  // Runs the main queue and GLib until both are idle.
  void pump();
  // Publishes a state and lets the chrome follow it.
  void show(const NativeChromeState& state);

  GtkWidget* find(const std::string& name) const;
  // Visible and on screen (all ancestors visible too).
  static bool onScreen(GtkWidget* widget);
  // Where a widget is, in the web view's coordinates.
  graphene_rect_t bounds(GtkWidget* widget) const;
  // The chrome actions the page received since the last call.
  std::vector<std::string> chromeActions();
  bool activate(const std::string& action, GVariant* parameter = nullptr);
  // Accessible checks: the label, or the description, is `text`.
  static bool hasLabel(GtkWidget* widget, const std::string& text);
  // The event controller of `widget` named `name` (the widget holds it), or null.
  static GtkEventController* controllerNamed(GtkWidget* widget, const char* name);
  static bool hasDescription(GtkWidget* widget, const std::string& text);
  static bool hasNoDescription(GtkWidget* widget);
  bool screenshot(const std::string& name);
  // Clicks the button of an alert's response, as the user would (the keyboard on it first);
  // false when it has none.
  static bool respond(ui::Alert* alert, const char* response);

  std::shared_ptr<chrome::NativeChromeView> view;
  FakeImportPicker* picker = nullptr;  // owned by the view
  GtkWindow* window = nullptr;
  GtkWidget* web = nullptr;
};

// A state of the home screen with every frame the community page uses.
NativeChromeState communityState();
// A state of the editor with the playback bar.
NativeChromeState editorState();

}  // namespace trevolin::testing
