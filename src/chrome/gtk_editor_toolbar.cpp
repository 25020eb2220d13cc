#include "chrome/gtk_editor_toolbar.h"

#include "chrome/chrome_constants.h"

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

EditorToolbar::EditorToolbar(AdwHeaderBar* bar)
    : back_(iconButton("editor-back", kEditorBack, "ru")),
      export_(iconButton("editor-export", kEditorExport, "ru")),
      compositions_(iconButton("editor-composition", kEditorCompositions, "ru")),
      settings_(iconButton("editor-workspace-settings", kWorkspaceSettings, "ru")),
      menuItems_(GObjectPtr<GMenu>::adopt(g_menu_new())),
      menu_(menuButton("editor-project-menu", kProjectMenu.symbol, menuItems_.get())),
      tools_(GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0))) {
  for (std::size_t i = 0; i < kProjectActions.size(); ++i) {
    actions_[i] =
        iconButton(widgetName(kProjectActions[i].action).c_str(), kProjectActions[i], "ru");
  }
  // The workspace settings stand apart from the project's own actions.
  gtk_widget_set_margin_start(settings_, kToolbarFixedSpace);

  adw_header_bar_pack_start(bar, back_);
  adw_header_bar_pack_end(bar, settings_);
  adw_header_bar_pack_end(bar, compositions_);
  adw_header_bar_pack_end(bar, export_);
  for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) adw_header_bar_pack_end(bar, *it);
  adw_header_bar_pack_end(bar, menu_);

  gtk_widget_set_name(tools_.get(), "editor-tools");
  gtk_box_set_homogeneous(GTK_BOX(tools_.get()), TRUE);
  gtk_widget_set_hexpand(tools_.get(), TRUE);
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_name(button, widgetName(kTools[i].action).c_str());
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_add_css_class(button, "chrome-tool");
    gtk_widget_set_hexpand(button, TRUE);
    GtkWidget* content = iconOverCaption(kTools[i].symbol, kTools[i].label);
    toolCaptions_[i] = gtk_widget_get_last_child(content);
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), actionName(kTools[i].action).c_str());
    gtk_box_append(GTK_BOX(tools_.get()), button);
    toolButtons_[i] = button;
  }
}

EditorToolbar::~EditorToolbar() = default;

void EditorToolbar::relabel(const ChromeSnapshot& snapshot) {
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
  for (std::size_t first : {0u, 2u}) {
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (std::size_t i = first; i < first + 2; ++i) {
      g_menu_append(section.get(), snapshot.text(kProjectActions[i].label).c_str(),
                    actionName(kProjectActions[i].action).c_str());
    }
    g_menu_append_section(menuItems_.get(), nullptr, G_MENU_MODEL(section.get()));
  }
}

void EditorToolbar::update(const ChromeSnapshot& snapshot, bool shown) {
  relabel(snapshot);
  EditorToolbarModel model = editorToolbarModel(snapshot.chrome, snapshot.sizeClass);
  setShown(back_, shown);
  for (GtkWidget* button : actions_) setShown(button, shown && model.inlineActions);
  setShown(menu_, shown && !model.inlineActions);
  gtk_widget_set_sensitive(menu_, model.menuEnabled);
  setShown(export_, shown);
  setShown(compositions_, shown);
  setShown(settings_, shown);
  setShown(tools_.get(), shown);
  std::string selected = snapshot.text(kSelectedValue);
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    bool active = model.activeTool == i;
    setCssClass(toolButtons_[i], "accent", active);
    setPressed(toolButtons_[i], active);
    setDescription(toolButtons_[i], active ? selected : "");
  }
}

}  // namespace trevolin::chrome
