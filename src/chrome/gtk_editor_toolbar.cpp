/*
 * Wires the editor's declared controls to their actions and redraws them from each new state. The
 * constructor finds the widgets once; update() then renews the texts if the language changed and
 * sets what is shown, enabled and marked as active. Activating a control goes through its named
 * action, so there are no click handlers here.
 */
#include "chrome/gtk_editor_toolbar.h"

namespace trevolin::chrome {

// The members are set up in the order the header declares them: menuItems_ has to stay ahead of
// menu_, which is built on it.
EditorToolbar::EditorToolbar(const UiFile& ui)
    : bar_(controlButtons(ui, actionsIn<Placement::editorBar>())),
      history_(controlButtons(ui, actionsIn<Placement::projectHistory>())),
      panels_(controlButtons(ui, actionsIn<Placement::projectPanels>())),
      menuItems_(GObjectPtr<GMenu>::adopt(g_menu_new())),
      menu_(menuButton(ui, "editor-project-menu", kProjectMenu.symbol, menuItems_.get())),
      tools_(GObjectPtr<GtkWidget>::retain(ui.widget("editor-tools"))) {
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    // Each tool is three declared widgets: for an id "a.b" they are "a-b", "a-b-caption" and
    // "a-b-icon".
    std::string name = widgetName(kTools[i]);
    toolButtons_[i] = ui.widget(name);
    toolCaptions_[i] = ui.widget(name + "-caption");
    setSymbol(ui.widget(name + "-icon"), kTools[i].symbol);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(toolButtons_[i]),
                                   actionName(kTools[i].id).c_str());
  }
}

EditorToolbar::~EditorToolbar() = default;

void EditorToolbar::relabel(const DrawnState& drawn) {
  if (language_ == drawn.language()) return;
  language_ = drawn.language();
  for (const auto* controls : {&bar_, &history_, &panels_}) {
    for (const auto& control : *controls) {
      setLabel(control.button, drawn.text(control.row.label));
    }
  }
  setLabel(menu_, drawn.text(kProjectMenu.label));
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    std::string caption = drawn.text(kTools[i].label);
    gtk_label_set_text(GTK_LABEL(toolCaptions_[i]), caption.c_str());
    setAccessibleLabel(toolButtons_[i], caption);
  }
  // Undo and redo, then layers and plugins, on the same actions as the inline buttons.
  g_menu_remove_all(menuItems_.get());
  // A GMenu item keeps the text it was made with, so a new language means new items. The GMenu
  // itself stays, and the menu button follows its changes.
  for (const auto* controls : {&history_, &panels_}) {
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const auto& control : *controls) {
      g_menu_append(section.get(), drawn.text(control.row.label).c_str(),
                    actionName(control.row.id).c_str());
    }
    g_menu_append_section(menuItems_.get(), nullptr, G_MENU_MODEL(section.get()));
  }
}

void EditorToolbar::update(const DrawnState& drawn, bool shown) {
  relabel(drawn);
  EditorToolbarModel model = editorToolbarModel(drawn.chrome, drawn.sizeClass);
  for (const auto& control : bar_) setShown(control.button, shown);
  for (const auto* controls : {&history_, &panels_}) {
    // The inline buttons and the menu take turns: with the editor up, inlineActions decides which
    // of the two is seen, and with it down neither is.
    for (const auto& control : *controls) setShown(control.button, shown && model.inlineActions);
  }
  setShown(menu_, shown && !model.inlineActions);
  gtk_widget_set_sensitive(menu_, model.menuEnabled);
  setShown(tools_.get(), shown);
  std::string selected = drawn.text(kSelectedValue);
  // All tools are written each time, so the one left behind is cleared too: when activeTool goes
  // from 0 to 2, the first button loses its accent, pressed state and description and the third
  // gains them.
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    bool active = model.activeTool == i;
    setCssClass(toolButtons_[i], "accent", active);
    setPressed(toolButtons_[i], active);
    setDescription(toolButtons_[i], active ? selected : "");
  }
}

}  // namespace trevolin::chrome
