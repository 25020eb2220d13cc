#include "sheets/gtk_sheet_view.h"

#include <algorithm>

#include "common/text.h"
#include "state/localized.h"

namespace trevolin::sheets {

SheetView::SheetView(std::weak_ptr<NativeController> controller, NativeSheetRequest request,
                     std::string_view language)
    : controller_(std::move(controller)), request_(std::move(request)), language_(language) {}

SheetView::~SheetView() {
  connections_.clear();
  if (root_) g_object_unref(root_);
}

std::string SheetView::text(std::string_view russian) const {
  return std::string(localized(russian, language_));
}

void SheetView::build(std::string_view title, std::string_view cancel, std::string_view confirm,
                      GtkWidget* body) {
  title_ = text(title);
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref_sink(root_);
  gtk_widget_set_name(root_, "sheet");
  GtkWidget* header = adw_header_bar_new();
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
  gtk_box_append(GTK_BOX(root_), header);
  gtk_box_append(GTK_BOX(root_), scroller);
}

void SheetView::onCancel(GtkButton*, SheetView* self) {
  // Cancel answers at once; the sheet closes when the request has ended.
  if (auto controller = self->controller()) controller->cancelSheet(self->request_.id);
}

void SheetView::onConfirm(GtkButton*, SheetView* self) {
  self->confirmed();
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

namespace {

// Set back while capping, so the cut text does not come round again.
bool* capping(GObject* object) {
  auto* flag = static_cast<bool*>(g_object_get_data(object, "trevolin-capping"));
  if (!flag) {
    flag = new bool(false);
    g_object_set_data_full(object, "trevolin-capping", flag,
                           [](gpointer data) { delete static_cast<bool*>(data); });
  }
  return flag;
}

void onEditableChanged(GtkEditable* editable, gpointer maxUnits) {
  bool* busy = capping(G_OBJECT(editable));
  if (*busy) return;
  std::string typed = gtk_editable_get_text(editable);
  std::string_view kept = text::capUtf16(typed, GPOINTER_TO_SIZE(maxUnits));
  if (kept.size() == typed.size()) return;
  int position = gtk_editable_get_position(editable);
  *busy = true;
  gtk_editable_set_text(editable, std::string(kept).c_str());
  *busy = false;
  gtk_editable_set_position(
      editable, std::min(position, static_cast<int>(g_utf8_strlen(kept.data(), kept.size()))));
}

void onBufferChanged(GtkTextBuffer* buffer, gpointer maxUnits) {
  bool* busy = capping(G_OBJECT(buffer));
  if (*busy) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* typed = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string_view all(typed);
  std::string_view kept = text::capUtf16(all, GPOINTER_TO_SIZE(maxUnits));
  if (kept.size() != all.size()) {
    *busy = true;
    gtk_text_buffer_set_text(buffer, kept.data(), static_cast<int>(kept.size()));
    *busy = false;
  }
  g_free(typed);
}

}  // namespace

void capWhileTyping(GtkEditable* editable, std::size_t maxUnits) {
  g_signal_connect(editable, "changed", G_CALLBACK(onEditableChanged), GSIZE_TO_POINTER(maxUnits));
}

void capWhileTyping(GtkTextBuffer* buffer, std::size_t maxUnits) {
  // Connected first, so the other handlers see the capped text.
  g_signal_connect(buffer, "changed", G_CALLBACK(onBufferChanged), GSIZE_TO_POINTER(maxUnits));
}

}  // namespace trevolin::sheets
