/*
 * Binds the editor's header bar items and tool buttons from the UI file and keeps them in step
 * with each snapshot. Tool buttons and menu items trigger named actions, so no click handlers are
 * connected here. update first lets relabel rewrite the texts if the language changed, then takes
 * visibility, sensitivity and the active tool from a model of the chrome state and size class.
 */
#include "chrome/gtk_editor_toolbar.h"

namespace trevolin::chrome {
namespace {

std::string widgetName(std::string_view action) {
  // "editor.undo" → "editor-undo", "tool.pen" → "tool-pen"
  std::string name(action);
  for (auto& c : name) {
    if (c == '.') c = '-';
  }
  return name;
}

}  // namespace

// Members are initialised in the header's order, not in the order of this list: menuItems_ has to
// stay declared before menu_, whose button is built on that model.
EditorToolbar::EditorToolbar(const UiFile& ui)
    : back_(controlButton(ui, "editor-back", kEditorBack)),
      export_(controlButton(ui, "editor-export", kEditorExport)),
      compositions_(controlButton(ui, "editor-composition", kEditorCompositions)),
      settings_(controlButton(ui, "editor-workspace-settings", kWorkspaceSettings)),
      menuItems_(GObjectPtr<GMenu>::adopt(g_menu_new())),
      menu_(menuButton(ui, "editor-project-menu", kProjectMenu.symbol, menuItems_.get())),
      tools_(GObjectPtr<GtkWidget>::retain(ui.widget("editor-tools"))) {
  for (std::size_t i = 0; i < kProjectActions.size(); ++i) {
    actions_[i] =
        controlButton(ui, widgetName(kProjectActions[i].action).c_str(), kProjectActions[i]);
  }
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    // One action gives three widget names: "tool.pen" looks up "tool-pen", "tool-pen-caption" and
    // "tool-pen-icon", so renaming an action means renaming these in the UI file too.
    std::string name = widgetName(kTools[i].action);
    toolButtons_[i] = ui.widget(name);
    toolCaptions_[i] = ui.widget(name + "-caption");
    setSymbol(ui.widget(name + "-icon"), kTools[i].symbol);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(toolButtons_[i]),
                                   actionName(kTools[i].action).c_str());
  }
}

EditorToolbar::~EditorToolbar() = default;

void EditorToolbar::relabel(const ChromeSnapshot& snapshot) {
  // language_ starts empty, so the first snapshot that names a language fills in all the texts;
  // later ones with the same language cost one comparison.
  if (language_ == snapshot.language()) return;
  language_ = snapshot.language();
  setLabel(back_, snapshot.text(kEditorBack.label));
  for (std::size_t i = 0; i < kProjectActions.size(); ++i) {
    setLabel(actions_[i], snapshot.text(kProjectActions[i].label));
  }
  setLabel(menu_, snapshot.text(kProjectMenu.label));
  setLabel(export_, snapshot.text(kEditorExport.label));
  setLabel(compositions_, snapshot.text(kEditorCompositions.label));
  setLabel(settings_, snapshot.text(kWorkspaceSettings.label));
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    std::string caption = snapshot.text(kTools[i].label);
    gtk_label_set_text(GTK_LABEL(toolCaptions_[i]), caption.c_str());
    setAccessibleLabel(toolButtons_[i], caption);
  }
  // Undo and redo, then layers and plugins, on the same actions as the inline buttons.
  g_menu_remove_all(menuItems_.get());
  // The items hold their texts by value, so a new language means building them again in the same
  // model, which the button keeps. Start 0 takes actions 0 and 1, start 2 takes 2 and 3: the order
  // of kProjectActions decides the grouping.
  for (std::size_t first : {0u, 2u}) {
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (std::size_t i = first; i < first + 2; ++i) {
      g_menu_append(section.get(), snapshot.text(kProjectActions[i].label).c_str(),
                    actionName(kProjectActions[i].action).c_str());
    }
    // The menu takes its own reference on the section, so the local one may end with this pass.
    g_menu_append_section(menuItems_.get(), nullptr, G_MENU_MODEL(section.get()));
  }
}

void EditorToolbar::update(const ChromeSnapshot& snapshot, bool shown) {
  relabel(snapshot);
  EditorToolbarModel model = editorToolbarModel(snapshot.chrome, snapshot.sizeClass);
  setShown(back_, shown);
  // The inline buttons and the menu offer the same actions and exclude each other: inlineActions
  // shows one set and hides the other, and without `shown` both are hidden.
  for (GtkWidget* button : actions_) setShown(button, shown && model.inlineActions);
  setShown(menu_, shown && !model.inlineActions);
  gtk_widget_set_sensitive(menu_, model.menuEnabled);
  setShown(export_, shown);
  setShown(compositions_, shown);
  setShown(settings_, shown);
  setShown(tools_.get(), shown);
  std::string selected = snapshot.text(kSelectedValue);
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    // Each tool is written on every update, active or not, which also clears the mark from the
    // tool that was active before.
    bool active = model.activeTool == i;
    setCssClass(toolButtons_[i], "accent", active);
    setPressed(toolButtons_[i], active);
    setDescription(toolButtons_[i], active ? selected : "");
  }
}

}  // namespace trevolin::chrome
