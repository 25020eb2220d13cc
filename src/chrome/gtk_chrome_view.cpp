#include "chrome/gtk_chrome_view.h"

#include <sstream>

#include "chrome/shortcuts.h"
#include "ui/gtk_alert.h"

namespace trevolin::chrome {

std::shared_ptr<NativeChromeView> NativeChromeView::create(const std::shared_ptr<ViewPort>& port,
                                                           const WebWidget& webWidget) {
  std::shared_ptr<NativeChromeView> view(new NativeChromeView(port));
  view->build(webWidget);
  std::weak_ptr<NativeChromeView> weak = view;
  view->subscriptions_.push_back(port->watchViews([weak](const ViewState& state) {
    if (auto self = weak.lock()) self->render(state);
  }));
  view->render(port->viewState());
  return view;
}

NativeChromeView::NativeChromeView(const std::shared_ptr<ViewPort>& port) : port_(port) {}

NativeChromeView::~NativeChromeView() {
  subscriptions_.clear();
  // Widgets may outlive this in their window's teardown: nothing of theirs may call back.
  routeLayerSetHooks(layer_.get(), {});
  gtk_widget_insert_action_group(layer_.get(), "chrome", nullptr);
  // Before the views that built them go.
  layer_.reset();
  title_.reset();
}

void NativeChromeView::build(const WebWidget& webWidget) {
  actions_ = std::make_unique<ChromeActions>(ChromeActions::Receivers{
      .send = [this](const ChromeAction& row) { send(row); },
      .switchTab = [this](const ChromeAction& tab) { switchTab(tab); },
      .import = [this](const ChromeAction& row) { openImport(row); },
      .filter = [this](std::string_view tab) { filter(tab); },
      .findInCommunity = [this] { search_->focus(); },
      .focusRegion = [this](bool next) { routeLayerFocusRegion(layer_.get(), next); }});
  GtkWidget* web = webWidget();
  gtk_widget_set_name(web, "web-slot");
  frames_ = std::make_unique<FrameLayer>(web);
  slot_ = std::make_unique<NativeWebSlot>(port_, web);

  UiFile ui("chrome/chrome_view.ui");
  chromeLayer_ = ui.widget("chrome-layer");
  topBar_ = ui.widget("top-bar");
  bottomBar_ = ui.widget("bottom-bar");
  sideTitle_ = ui.widget("side-title");
  title_ = GObjectPtr<GtkWidget>::retain(ui.widget("title"));
  home_ = std::make_unique<HomeToolbar>(ui);
  editor_ = std::make_unique<EditorToolbar>(ui);
  tabs_ = std::make_unique<TabBar>();

  picker_ = std::make_unique<SectionPicker>(port_);
  search_ = std::make_unique<CommunitySearch>(port_);
  account_ = std::make_unique<AccountButton>();
  playback_ = std::make_unique<PlaybackControls>();
  contentButtons_ = std::make_unique<ContentButtons>(port_);

  // The bars float over the page, which keeps clear of them through the insets it is told.
  gtk_overlay_set_child(GTK_OVERLAY(chromeLayer_), frames_->widget());
  slot_->setBars(topBar_, bottomBar_);
  sheets_ = std::make_unique<sheets::SheetHost>(
      port_, GTK_OVERLAY(chromeLayer_),
      std::vector<GtkWidget*>{frames_->widget(), topBar_, bottomBar_});

  layer_ = GObjectPtr<GtkWidget>::retain(routeLayerNew(chromeLayer_));
  ui.close();  // the layer holds the tree; title_ and the tools bar are held by their views
  gtk_widget_insert_action_group(layer_.get(), "chrome", actions_->group());
  routeLayerSetHooks(layer_.get(), {[this](int width, int height) { onAllocated(width, height); },
                                    [this] { slot_->invalidate(); },
                                    [this, web] { return keyboardRegions(web); }, web});
  installShortcuts();
}

void NativeChromeView::installShortcuts() {
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_event_controller_set_name(shortcuts, "chrome-shortcuts");
  // After the page: WebKit hands the window the keys the page did not use, and the window
  // runs these then, also when no widget has the focus.
  gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_BUBBLE);
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_MANAGED);
  for (const auto& group : chrome::shortcutGroups()) {
    if (group.beforeThePage) continue;
    for (const auto& shortcut : group.shortcuts) {
      std::istringstream keys(shortcut.accelerator);
      std::string key;
      while (keys >> key) {
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(shortcuts),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(key.c_str()),
                             gtk_named_action_new(shortcut.action.c_str())));
      }
    }
  }
  gtk_widget_add_controller(chromeLayer_, shortcuts);
}

// The keyboard's order, as the eye reads the window: the header, the page and what is placed over
// it, the bottom bar (the tabs or the editor's tools), the playback bar.
std::vector<std::vector<GtkWidget*>> NativeChromeView::keyboardRegions(GtkWidget* web) const {
  GtkWidget* playback = playback_->widget();
  std::vector<GtkWidget*> page{web};
  for (GtkWidget* child = gtk_widget_get_first_child(frames_->widget()); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (child != web && child != playback) page.push_back(child);
  }
  std::vector<std::vector<GtkWidget*>> regions{{topBar_}, std::move(page), {bottomBar_}};
  if (frames_->holds(playback)) regions.push_back({playback});
  return regions;
}

void NativeChromeView::pageLoaded() {
  slot_->invalidate();
}

void NativeChromeView::onAllocated(int width, int height) {
  slot_->schedulePublication();
  // An open sheet moves between a dialog window and the window itself as the window is resized.
  bool dialogFits = sheets::SheetHost::dialogFits(width, height);
  if (dialogFits != dialogFits_ && sheets_->view()) {
    if (auto port = port_.lock()) {
      port->later(weak_from_this(), [](NativeChromeView& self) { self.rerender(); });
    }
  }
  dialogFits_ = dialogFits;
  SizeClass next = sizeClassFor(width);
  if (next == sizeClass_ || pendingSizeClass_ == next) return;
  // Widgets must not change inside an allocation: the new layout comes one turn later.
  pendingSizeClass_ = next;
  auto port = port_.lock();
  if (!port) return;
  port->later(weak_from_this(), [](NativeChromeView& self) {
    if (!self.pendingSizeClass_) return;
    self.sizeClass_ = *std::exchange(self.pendingSizeClass_, std::nullopt);
    self.rerender();
  });
}

void NativeChromeView::send(const ChromeAction& row) {
  if (auto port = port_.lock()) port->sendChromeAction(std::string(row.id));
}

void NativeChromeView::switchTab(const ChromeAction& tab) {
  auto port = port_.lock();
  if (!port) return;
  if (auto action = tabTap(port->viewState().chrome, tab)) {
    port->sendChromeAction(std::string(*action));
  }
}

void NativeChromeView::openImport(const ChromeAction& row) {
  auto port = port_.lock();
  if (!port) return;
  const NativeChromeState& chrome = port->viewState().chrome;
  // Checked again at the tap: a state that just disabled it opens nothing.
  if (chrome.allows(row.id) && !importingProject_) startImport(chrome.scopeID);
}

void NativeChromeView::filter(std::string_view tab) {
  if (auto port = port_.lock()) port->sendChromeAction("community." + std::string(tab));
}

GtkWindow* NativeChromeView::window() const {
  GtkRoot* root = gtk_widget_get_root(layer_.get());
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void NativeChromeView::startImport(const std::string& scopeID) {
  // The scope is the one of the tap, not of the moment the file is picked.
  importScopeID_ = scopeID;
  importingProject_ = true;
  auto port = port_.lock();
  std::string language = port ? port->viewState().preferences.language : "";
  importPicker_->open(window(), language, [weak = weak_from_this()](PickedFile picked) {
    if (auto self = weak.lock()) self->imported(std::move(picked));
  });
}

void NativeChromeView::imported(PickedFile picked) {
  importingProject_ = false;
  if (!importScopeID_) return;
  std::string scopeID = *std::exchange(importScopeID_, std::nullopt);
  auto port = port_.lock();
  if (!port) return;
  switch (picked.outcome) {
    case PickedFile::Outcome::picked:
      port->importDocument(std::move(picked.path), std::move(scopeID));
      break;
    case PickedFile::Outcome::cancelled:
      break;
    case PickedFile::Outcome::failed:
      if (!importAlert_) {
        importAlert_.reset(showImportFailed(window(), port->viewState().preferences.language,
                                            [weak = weak_from_this()] {
                                              if (auto self = weak.lock()) {
                                                self->importAlert_.reset();
                                              }
                                            }));
      }
      break;
  }
}

void NativeChromeView::placeBars(const DrawnState& drawn) {
  const NativeChromeState& chrome = drawn.chrome;
  bool editor = isEditor(chrome);
  bool tabsInHeader = !editor && drawn.sizeClass == SizeClass::regular;
  AdwHeaderBar* bar = ADW_HEADER_BAR(topBar_);

  // The tab bar sits in the header on a wide window and at the bottom on a narrow one.
  GtkWidget* tabs = tabs_->widget();
  GtkWidget* wantedTitle = tabsInHeader ? tabs : title_.get();
  if (adw_header_bar_get_title_widget(bar) != wantedTitle) {
    if (gtk_widget_get_parent(tabs) == bottomBar_) gtk_box_remove(GTK_BOX(bottomBar_), tabs);
    adw_header_bar_set_title_widget(bar, wantedTitle);
  }
  GtkWidget* bottom = editor ? editor_->toolsBar() : tabsInHeader ? nullptr : tabs;
  for (GtkWidget* child = gtk_widget_get_first_child(bottomBar_); child;) {
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    if (child != bottom) gtk_box_remove(GTK_BOX(bottomBar_), child);
    child = next;
  }
  // At the bottom the tabs share the whole width; in the header they keep to the middle.
  gtk_widget_set_halign(tabs, tabsInHeader ? GTK_ALIGN_CENTER : GTK_ALIGN_FILL);
  gtk_widget_set_hexpand(tabs, !tabsInHeader);
  if (bottom && gtk_widget_get_parent(bottom) != bottomBar_) {
    gtk_box_append(GTK_BOX(bottomBar_), bottom);
  }
  setShown(bottomBar_, bottom != nullptr);

  // A narrow window (a phone) keeps the header's room for the chrome: only the close button.
  const char* layout = drawn.sizeClass == SizeClass::compact ? ":close" : nullptr;
  bool compact = drawn.sizeClass == SizeClass::compact;
  setCssClass(topBar_, "compact", compact);
  if (static_cast<bool>(gtk_label_get_wrap(GTK_LABEL(title_.get()))) != compact) {
    gtk_label_set_wrap(GTK_LABEL(title_.get()), compact);
  }
  if (g_strcmp0(adw_header_bar_get_decoration_layout(bar), layout) != 0) {
    adw_header_bar_set_decoration_layout(bar, layout);
  }
  std::string title = headerTitle(chrome, drawn.language());
  if (title != gtk_label_get_text(GTK_LABEL(title_.get()))) {
    gtk_label_set_text(GTK_LABEL(title_.get()), title.c_str());
  }
  if (title != gtk_label_get_text(GTK_LABEL(sideTitle_))) {
    gtk_label_set_text(GTK_LABEL(sideTitle_), title.c_str());
  }
  setShown(sideTitle_, tabsInHeader);
  if (GtkRoot* root = gtk_widget_get_root(layer_.get()); GTK_IS_WINDOW(root)) {
    const char* current = gtk_window_get_title(GTK_WINDOW(root));
    if (!current || title != current) gtk_window_set_title(GTK_WINDOW(root), title.c_str());
  }
}

void NativeChromeView::placeOverlay(GtkWidget* widget, const PlacedOverlay& overlay) {
  if (!overlay.planned) {
    releaseFocus(widget);
    frames_->remove(widget);
    return;
  }
  frames_->place(widget, overlay.frame);
  // While a modal is open or the page closes: not drawn, not touchable, not read.
  setShown(widget, overlay.visible());
  gtk_widget_set_can_target(widget, overlay.takesInput);
}

void NativeChromeView::rerender() {
  if (auto port = port_.lock()) render(port->viewState());
}

void NativeChromeView::render(const ViewState& state) {
  const NativeChromeState& chrome = state.chrome;
  const NativePreferences& preferences = state.preferences;
  DrawnState drawn{chrome, preferences, sizeClass_};
  placeBars(drawn);
  bool editor = isEditor(chrome);
  home_->update(drawn, !editor);
  editor_->update(drawn, editor);
  tabs_->update(drawn);

  OverlayPlan plan = planOverlays(chrome);
  bool searchAppears = plan.search.planned && !frames_->holds(search_->widget());
  // A control that comes back goes on top: the content buttons are stacked over it again.
  bool added = false;
  for (auto [widget, overlay] :
       {std::pair{picker_->widget(), &plan.picker}, std::pair{search_->widget(), &plan.search},
        std::pair{account_->widget(), &plan.account},
        std::pair{playback_->widget(), &plan.playback}}) {
    added = added || (overlay->planned && !frames_->holds(widget));
  }
  if (plan.picker.planned) picker_->update(drawn);
  if (plan.search.planned) {
    search_->update(drawn, searchAppears);
  }
  if (plan.account.planned) account_->update(drawn);
  if (plan.playback.planned) playback_->update(drawn);
  placeOverlay(picker_->widget(), plan.picker);
  placeOverlay(search_->widget(), plan.search);
  placeOverlay(account_->widget(), plan.account);
  placeOverlay(playback_->widget(), plan.playback);
  contentButtons_->reconcile(plan, chrome, *frames_, added);

  bool sheetOpen = state.activeSheet.has_value();
  // Under a sheet, the main menu or the page's own modal, every control is off.
  bool controlsOff = sheetOpen || chrome.modalOpen;
  if (controlsOff && !controlsOff_) rememberKeyboard();
  actions_->update(chrome, plan.search.visible() && chrome.allowsCommunitySearch(), sheetOpen);
  sheets_->update(state.activeSheet, preferences.language, window());
  slot_->update(chrome, !editor && sizeClass_ == SizeClass::compact);
  if (!controlsOff && controlsOff_) giveKeyboardBack();
  controlsOff_ = controlsOff;
}

void NativeChromeView::rememberKeyboard() {
  GtkWindow* w = window();
  GtkWidget* focus = w ? gtk_window_get_focus(w) : nullptr;
  // A chrome control, or the page itself when a tap in it asked for the sheet.
  keyboardBeforeSheet_.reset(focus && gtk_widget_is_ancestor(focus, layer_.get()) ? focus
                                                                                  : nullptr);
}

void NativeChromeView::giveKeyboardBack(bool again) {
  GtkWidget* control = keyboardBeforeSheet_.get();
  GtkWindow* w = window();
  bool wanted = control && w && gtk_widget_is_ancestor(control, layer_.get());
  // Only where the keyboard went nowhere: a click elsewhere since keeps its own place. The main
  // menu drawn in the window (libadwaita 1.5 and later) may hold it as it goes: no such place.
  GtkWidget* focus = wanted ? gtk_window_get_focus(w) : nullptr;
  bool elsewhere = focus && !ui::inDialog(focus) && gtk_widget_get_mapped(focus) &&
                   gtk_widget_is_sensitive(focus);
  bool taken = wanted && !elsewhere && gtk_widget_get_mapped(control) &&
               gtk_widget_is_sensitive(control) && gtk_widget_grab_focus(control);
  // While that menu is open the window's other widgets take no keyboard: one the page ended goes
  // a turn later, and the control gets it then.
  auto port = port_.lock();
  if (wanted && !elsewhere && !taken && !again && port) {
    port->later(weak_from_this(), [](NativeChromeView& self) {
      if (!self.controlsOff_) self.giveKeyboardBack(true);
    });
    return;
  }
  keyboardBeforeSheet_.reset();
}

}  // namespace trevolin::chrome
