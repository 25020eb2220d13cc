#include "sheets/gtk_sheet_view.h"

#include <algorithm>
#include <cstring>

#include "common/gobject_ptr.h"
#include "common/text.h"
#include "state/localized.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {

SheetView::SheetView(std::weak_ptr<NativeController> controller, NativeSheetRequest request,
                     std::string_view language)
    : controller_(std::move(controller)), request_(std::move(request)), language_(language) {}

SheetView::~SheetView() {
  connections_.clear();
  root_.reset();
}

std::string SheetView::text(std::string_view russian) const {
  return std::string(localized(russian, language_));
}

void SheetView::build(std::string_view title, std::string_view cancel, std::string_view confirm,
                      GtkWidget* body) {
  title_ = text(title);
  root_ = GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_widget_set_name(root_.get(), "sheet");
  GtkWidget* header = header_ = adw_header_bar_new();
  adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
  adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), FALSE);
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(header),
                                  adw_window_title_new(title_.c_str(), nullptr));
  gtk_widget_add_css_class(header, "flat");
  if (!cancel.empty()) {
    GtkWidget* button = gtk_button_new_with_label(text(cancel).c_str());
    gtk_widget_set_name(button, "sheet-cancel");
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), button);
    connections_.push_back(connect(GTK_BUTTON(button), "clicked", onCancel, this));
  }
  confirm_ = gtk_button_new_with_label(text(confirm).c_str());
  gtk_widget_set_name(confirm_, "sheet-confirm");
  gtk_widget_add_css_class(confirm_, "suggested-action");
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), confirm_);
  connections_.push_back(connect(GTK_BUTTON(confirm_), "clicked", onConfirm, this));

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 600);
  gtk_widget_set_margin_top(body, 12);
  gtk_widget_set_margin_bottom(body, 24);
  gtk_widget_set_margin_start(body, 12);
  gtk_widget_set_margin_end(body, 12);
  adw_clamp_set_child(ADW_CLAMP(clamp), body);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  gtk_box_append(GTK_BOX(root_.get()), header);
  gtk_box_append(GTK_BOX(root_.get()), scroller);
}

void SheetView::onCancel(GtkButton*, SheetView* self) {
  // Cancel answers at once; the sheet closes when the request has ended.
  if (auto controller = self->controller()) controller->cancelSheet(self->request_.id);
}

void SheetView::onConfirm(GtkButton*, SheetView* self) {
  self->confirmed();
}

void SheetView::confirmOnEnter(GtkWidget* field) {
  if (ADW_IS_ENTRY_ROW(field)) {
    connections_.push_back(connect(ADW_ENTRY_ROW(field), "entry-activated", onRowEnter, this));
  } else if (GTK_IS_ENTRY(field)) {
    connections_.push_back(connect(GTK_ENTRY(field), "activate", onEntryEnter, this));
  }
}

void SheetView::confirmIfEnabled() {
  if (gtk_widget_is_sensitive(confirm_)) confirmed();
}

void SheetView::onRowEnter(AdwEntryRow*, SheetView* self) {
  self->confirmIfEnabled();
}

void SheetView::onEntryEnter(GtkEntry*, SheetView* self) {
  self->confirmIfEnabled();
}

void markInvalid(GtkWidget* field, bool invalid) {
  if (gtk_widget_has_css_class(field, "error") == invalid) return;
  ui::setCssClass(field, "error", invalid);
  gtk_accessible_update_state(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_STATE_INVALID,
                              invalid ? GTK_ACCESSIBLE_INVALID_TRUE : GTK_ACCESSIBLE_INVALID_FALSE,
                              -1);
}

GtkWidget* formGroup(std::string_view title, GtkWidget** rows) {
  GtkWidget* group = adw_preferences_group_new();
  if (!title.empty()) {
    // Group titles are markup: only the app's own texts go here, which hold none.
    std::string heading(title);
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), heading.c_str());
  }
  for (; rows && *rows; ++rows) adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), *rows);
  return group;
}

GtkWidget* footerLabel(std::string_view text) {
  std::string copy(text);
  GtkWidget* label = gtk_label_new(copy.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_add_css_class(label, "dim-label");
  gtk_widget_add_css_class(label, "caption");
  return label;
}

}  // namespace trevolin::sheets
