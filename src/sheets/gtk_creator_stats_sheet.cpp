#include "sheets/gtk_creator_stats_sheet.h"

#include "sheets/sheet_forms.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {
namespace {

GtkWidget* label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* widget = gtk_label_new(text.c_str());  // page text: never markup
  gtk_label_set_xalign(GTK_LABEL(widget), 0);
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  for (const char* name : classes) gtk_widget_add_css_class(widget, name);
  return widget;
}

// A count: up to 2^53 − 1, "9 007 199 254 740 991", which has no place to break. It may break
// after a group separator (a zero-width space there), and between digits only as a last resort,
// rather than push the sheet past a phone's edge.
GtkWidget* countLabel(const std::string& text, std::initializer_list<const char*> classes) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    shown += text[i];
    bool separatorEnds =
        !g_ascii_isdigit(text[i]) && i + 1 < text.size() && g_ascii_isdigit(text[i + 1]);
    if (separatorEnds) shown += "\u200B";
  }
  GtkWidget* widget = label(shown, classes);
  gtk_label_set_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(widget, "numeric");
  return widget;
}

// One counter of a publication: read as one element, "Views: 1,234".
GtkWidget* cell(const CountRow& row) {
  GtkWidget* box =
      GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP,
                              "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 3, nullptr));
  ui::setAccessibleLabel(box, row.spoken());
  GtkWidget* value = countLabel(row.value, {"chrome-stat-value"});
  GtkWidget* name = label(row.label, {"caption", "dim-label"});
  for (GtkWidget* child : {value, name}) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    gtk_box_append(GTK_BOX(box), child);
  }
  gtk_widget_set_hexpand(box, TRUE);
  return box;
}

}  // namespace

CreatorStatsSheet::CreatorStatsSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                                     std::string_view language)
    : SheetView(std::move(port), std::move(request), language) {
  ui::UiFile form("sheets/creator_stats_sheet.ui");
  form.translate(language_);
  if (request_.stats) {
    const NativeCreatorStats& stats = *request_.stats;
    GtkWidget* totals = form.widget("stats-totals");
    for (const auto& total : summaryRows(stats.summary, language_)) {
      GtkWidget* row = adw_action_row_new();
      adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
      adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), total.label.c_str());
      GtkWidget* icon = gtk_image_new();
      ui::setSymbol(icon, total.symbol);
      adw_action_row_add_prefix(ADW_ACTION_ROW(row), icon);
      GtkWidget* value = countLabel(total.value, {"dim-label"});
      gtk_label_set_xalign(GTK_LABEL(value), 1);
      // Beside a short title the whole count fits on a phone: the title wraps first.
      gtk_label_set_wrap(GTK_LABEL(value), FALSE);
      adw_action_row_add_suffix(ADW_ACTION_ROW(row), value);
      ui::setAccessibleLabel(row, total.spoken());
      adw_preferences_group_add(ADW_PREFERENCES_GROUP(totals), row);
    }

    GtkListBox* list = GTK_LIST_BOX(form.object("stats-items"));
    if (!stats.items.empty()) {
      gtk_list_box_remove(list, gtk_widget_get_parent(form.widget("stats-empty")));
    }
    for (const auto& item : stats.items) {
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
      gtk_widget_set_margin_top(row, 8);
      gtk_widget_set_margin_bottom(row, 8);
      gtk_widget_set_margin_start(row, 12);
      gtk_widget_set_margin_end(row, 12);
      GtkWidget* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
      gtk_box_append(GTK_BOX(titles), label(item.title, {"heading"}));
      gtk_box_append(GTK_BOX(titles),
                     label(kindLabel(item.kind, language_), {"caption", "dim-label"}));
      // Cells share the width by what their counts need.
      GtkWidget* cells = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
      for (const auto& counter : itemCells(item, language_)) {
        gtk_box_append(GTK_BOX(cells), cell(counter));
      }
      gtk_box_append(GTK_BOX(row), titles);
      gtk_box_append(GTK_BOX(row), cells);
      gtk_list_box_append(list, row);
    }
    std::string since = trackingSinceLine(stats.trackingSince, language_);
    if (!since.empty()) {
      GtkWidget* line = form.widget("stats-tracking-since");
      gtk_label_set_text(GTK_LABEL(line), since.c_str());
      gtk_widget_set_visible(line, TRUE);
    }
  } else {
    gtk_widget_set_visible(form.widget("stats-form"), FALSE);
  }
  build(N_("Статистика автора"), "", N_("Готово"), form.widget("stats-form"));
  form.close();
}

void CreatorStatsSheet::confirmed() {
  // Done: the sheet has no result; the request ends as cancelled.
  if (auto c = port()) c->cancelSheet(request_.id);
}

}  // namespace trevolin::sheets
