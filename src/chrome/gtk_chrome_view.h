#pragma once

#include <adwaita.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/view_port.h"
#include "chrome/gtk_account_button.h"
#include "chrome/gtk_chrome_actions.h"
#include "chrome/gtk_community_search.h"
#include "chrome/gtk_content_buttons.h"
#include "chrome/gtk_editor_toolbar.h"
#include "chrome/gtk_home_toolbar.h"
#include "chrome/gtk_import.h"
#include "chrome/gtk_playback_controls.h"
#include "chrome/gtk_route_layer.h"
#include "chrome/gtk_section_picker.h"
#include "chrome/gtk_tab_bar.h"
#include "chrome/gtk_web_slot.h"
#include "common/gobject_ptr.h"
#include "common/observable.h"
#include "sheets/gtk_sheet_host.h"
#include "ui/gtk_appearance.h"

namespace trevolin::chrome {

// The window's content: the page with the native chrome drawn over it, following the chrome
// state, the preferences and the open sheet the port hands over with each publish. Views never
// change that state; user actions go to the page (or to the port's operations) and the page
// answers.
class NativeChromeView : public std::enable_shared_from_this<NativeChromeView> {
 public:
  // Builds the web widget on first use (the web view, or a stand-in in tests).
  using WebWidget = std::function<GtkWidget*()>;
  static std::shared_ptr<NativeChromeView> create(const std::shared_ptr<ViewPort>& port,
                                                  const WebWidget& webWidget);
  ~NativeChromeView();
  NativeChromeView(const NativeChromeView&) = delete;
  NativeChromeView& operator=(const NativeChromeView&) = delete;

  GtkWidget* widget() const { return layer_.get(); }
  // The page (re)loaded: it is told its insets again.
  void pageLoaded();
  // The file picker of the home tab's import (tests answer in the user's place).
  void setImportPicker(std::unique_ptr<ImportPicker> picker) { importPicker_ = std::move(picker); }
  ui::Alert* importFailedAlert() const { return importAlert_.get(); }
  sheets::SheetHost& sheets() { return *sheets_; }

  ChromeActions& actions() { return *actions_; }
  NativeWebSlot& slot() { return *slot_; }
  SizeClass sizeClass() const { return sizeClass_; }

 private:
  explicit NativeChromeView(const std::shared_ptr<ViewPort>& port);
  void build(const WebWidget& webWidget);
  // Draws `state`: every view follows it.
  void render(const ViewState& state);
  // Draws the state of the moment again (the window's size changed).
  void rerender();
  // What the chrome's actions do, one for each kind of row (ChromeActions::Receivers).
  void send(const ChromeAction& row);
  void switchTab(const ChromeAction& tab);
  void openImport(const ChromeAction& row);
  void filter(std::string_view tab);
  void onAllocated(int width, int height);
  void placeBars(const DrawnState& drawn);
  void rememberKeyboard();
  // Gives it back; `again` a turn later, when the control could not take it at once.
  void giveKeyboardBack(bool again = false);
  void placeOverlay(GtkWidget* widget, const PlacedOverlay& overlay);
  std::vector<std::vector<GtkWidget*>> keyboardRegions(GtkWidget* web) const;
  void installShortcuts();
  void startImport(const std::string& scopeID);
  void imported(PickedFile picked);
  GtkWindow* window() const;

  std::weak_ptr<ViewPort> port_;
  Appearance appearance_;
  GObjectPtr<GtkWidget> layer_;  // this holds a reference; the window holds another
  GtkWidget* chromeLayer_ = nullptr;
  GtkWidget* topBar_ = nullptr;
  GObjectPtr<GtkWidget> title_;
  // The page's title at the header's start while the tabs hold its middle (a wide window).
  GtkWidget* sideTitle_ = nullptr;
  bool dialogFits_ = false;  // whether the window was last large enough for dialog windows
  GtkWidget* bottomBar_ = nullptr;
  std::unique_ptr<FrameLayer> frames_;
  std::unique_ptr<ChromeActions> actions_;
  std::unique_ptr<NativeWebSlot> slot_;
  std::unique_ptr<TabBar> tabs_;
  std::unique_ptr<HomeToolbar> home_;
  std::unique_ptr<EditorToolbar> editor_;
  std::unique_ptr<SectionPicker> picker_;
  std::unique_ptr<CommunitySearch> search_;
  std::unique_ptr<AccountButton> account_;
  std::unique_ptr<PlaybackControls> playback_;
  std::unique_ptr<ContentButtons> contentButtons_;
  std::unique_ptr<sheets::SheetHost> sheets_;
  std::unique_ptr<ImportPicker> importPicker_ = std::make_unique<SystemImportPicker>();
  bool importingProject_ = false;
  std::optional<std::string> importScopeID_;
  GObjectWatch<ui::Alert> importAlert_;  // while the import failure is shown
  // What had the keyboard when the controls went off (a sheet, the main menu or the page's own
  // modal opened): GTK lets the keyboard go with a control that goes off, so it is given back.
  GObjectWatch<GtkWidget> keyboardBeforeSheet_;
  bool controlsOff_ = false;
  SizeClass sizeClass_ = SizeClass::compact;
  std::optional<SizeClass> pendingSizeClass_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace trevolin::chrome
