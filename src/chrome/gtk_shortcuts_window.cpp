#include "chrome/gtk_shortcuts_window.h"

#include <adwaita.h>

#include <string>
#include <string_view>

#include "chrome/chrome_constants.h"
#include "chrome/shortcuts.h"
#include "common/gobject_ptr.h"
#include "ui/gtk_ui_file.h"

namespace trevolin {
namespace {

// GTK 4.8 lets a shortcuts window be filled only through GtkBuilder, so the table becomes a
// builder description, every text escaped.
void property(std::string& ui, const char* name, std::string_view value) {
  GCharPtr escaped{g_markup_escape_text(value.data(), static_cast<gssize>(value.size()))};
  ui += "<property name=\"";
  ui += name;
  ui += "\">";
  ui += escaped.get();
  ui += "</property>";
}

std::string describe(std::string_view language) {
  std::string ui = "<interface><object class=\"GtkShortcutsWindow\" id=\"window\">";
  property(ui, "title", localized(chrome::kShortcutsWindowTitle, language));
  ui += "<child><object class=\"GtkShortcutsSection\">";
  property(ui, "section-name", "shortcuts");
  property(ui, "title", localized(chrome::kShortcutsWindowTitle, language));  // shown in the header
  for (const auto& group : chrome::shortcutGroups()) {
    ui += "<child><object class=\"GtkShortcutsGroup\">";
    property(ui, "title", localized(group.title, language));
    for (const auto& shortcut : group.shortcuts) {
      ui += "<child><object class=\"GtkShortcutsShortcut\">";
      property(ui, "title", localized(shortcut.title, language));
      property(ui, "accelerator", shortcut.accelerator);
      ui += "</object></child>";
    }
    ui += "</object></child>";
  }
  ui += "</object></child></object></interface>";
  return ui;
}

// A phone-size window gets the list on a page of its own (chrome/shortcuts_list.ui).
GtkWindow* buildShortcutsList(GtkWindow* parent, std::string_view language) {
  ui::UiFile ui("chrome/shortcuts_list.ui");
  ui.translate(language);
  GtkWindow* window = GTK_WINDOW(ui.object("shortcuts-list"));
  auto* page = ADW_PREFERENCES_PAGE(ui.object("shortcuts-list-page"));
  for (const auto& group : chrome::shortcutGroups()) {
    GtkWidget* rows = adw_preferences_group_new();
    // Group titles are markup: only the table's own texts go here, which hold none.
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(rows),
                                    std::string(localized(group.title, language)).c_str());
    for (const auto& shortcut : group.shortcuts) {
      GtkWidget* row = adw_action_row_new();
      adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
      adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row),
                                    std::string(localized(shortcut.title, language)).c_str());
      // One line per alternative ("Ctrl + Shift + Z / Ctrl + Y" on one is wider than a phone).
      GtkWidget* keys = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
      gtk_widget_set_valign(keys, GTK_ALIGN_CENTER);
      GStrvPtr alternatives{g_strsplit(shortcut.accelerator, " ", -1)};
      for (char** each = alternatives.get(); *each; ++each) {
        GtkWidget* label = gtk_shortcut_label_new(*each);
        gtk_widget_set_halign(label, GTK_ALIGN_END);
        gtk_box_append(GTK_BOX(keys), label);
      }
      adw_action_row_add_suffix(ADW_ACTION_ROW(row), keys);
      adw_preferences_group_add(ADW_PREFERENCES_GROUP(rows), row);
    }
    adw_preferences_page_add(page, ADW_PREFERENCES_GROUP(rows));
  }
  gtk_window_set_transient_for(window, parent);
  ui.close();
  return window;
}

// GTK titles the window's header with its own "Shortcuts" in the system's language; the
// interface language may differ, so that label gets the window's title.
void retitleHeader(GtkWidget* widget, const char* gtkTitle, const char* title) {
  if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_label(GTK_LABEL(widget)), gtkTitle) == 0) {
    gtk_label_set_label(GTK_LABEL(widget), title);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    retitleHeader(child, gtkTitle, title);
  }
}

}  // namespace

GtkWindow* buildShortcutsWindow(GtkWindow* parent, std::string_view language) {
  if (gtk_widget_get_width(GTK_WIDGET(parent)) <= chrome::kRegularWidthAbove) {
    return buildShortcutsList(parent, language);
  }
  auto builder =
      GObjectPtr<GtkBuilder>::adopt(gtk_builder_new_from_string(describe(language).c_str(), -1));
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder.get(), "window"));
  gtk_window_set_transient_for(window, parent);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  if (GtkWidget* header = gtk_window_get_titlebar(window)) {
    retitleHeader(header, g_dgettext("gtk40", "Shortcuts"), gtk_window_get_title(window));
  }
  return window;
}

void installShortcuts(GtkApplication* application) {
  for (const auto& group : chrome::shortcutGroups()) {
    if (!group.beforeThePage) continue;  // the chrome installs its own, after the page
    for (const auto& shortcut : group.shortcuts) {
      const char* keys[] = {shortcut.accelerator, nullptr};
      gtk_application_set_accels_for_action(application, shortcut.action.c_str(), keys);
    }
  }
}

}  // namespace trevolin
