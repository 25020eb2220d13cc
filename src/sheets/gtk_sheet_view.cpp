/*
 * Builds the frame shared by the sheets and routes its signals to the subclass. A subclass calls
 * build() with its form first, as that sets confirm_, which the Enter handlers read. The confirm
 * button and Enter both end in confirmed(), while Cancel goes straight to the port and leaves the
 * closing to the host.
 */
#include "sheets/gtk_sheet_view.h"

#include <algorithm>
#include <cstring>

#include "common/gobject_ptr.h"
#include "common/text.h"
#include "state/localized.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {

SheetView::SheetView(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                     std::string_view language)
    : port_(std::move(port)), request_(std::move(request)), language_(language) {}

SheetView::~SheetView() {
  // Handlers hold this view as a raw pointer, and a GTK parent may keep the widgets alive after
  // root_ lets go, so the connections go first; by default root_ would, being declared after them.
  connections_.clear();
  root_.reset();
}

std::string SheetView::text(std::string_view russian) const {
  return std::string(localized(russian, language_));
}

void SheetView::build(std::string_view title, std::string_view cancel, std::string_view confirm,
                      GtkWidget* form) {
  ui::UiFile frame("sheets/sheet_view.ui");
  title_ = text(title);
  // Retained because `frame` goes at the end of build(); confirm_ and header_ are plain pointers
  // that rely on this reference.
  root_ = GObjectPtr<GtkWidget>::retain(frame.widget("sheet"));
  header_ = frame.widget("sheet-header");
  adw_window_title_set_title(ADW_WINDOW_TITLE(frame.object("sheet-title")), title_.c_str());
  GtkWidget* cancelButton = frame.widget("sheet-cancel");
  if (cancel.empty()) {
    gtk_widget_set_visible(cancelButton, FALSE);
  } else {
    gtk_button_set_label(GTK_BUTTON(cancelButton), text(cancel).c_str());
    connections_.push_back(connect(GTK_BUTTON(cancelButton), "clicked", onCancel, this));
  }
  confirm_ = frame.widget("sheet-confirm");
  gtk_button_set_label(GTK_BUTTON(confirm_), text(confirm).c_str());
  connections_.push_back(connect(GTK_BUTTON(confirm_), "clicked", onConfirm, this));
  adw_clamp_set_child(ADW_CLAMP(frame.object("sheet-clamp")), form);
}

void SheetView::onCancel(GtkButton*, SheetView* self) {
  // Cancel answers at once; the sheet closes when the request has ended.
  if (auto port = self->port()) port->cancelSheet(self->request_.id);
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
  // A disabled button sends no clicks, but Enter in a field still arrives, so the state is checked
  // here.
  if (gtk_widget_is_sensitive(confirm_)) confirmed();
}

void SheetView::onRowEnter(AdwEntryRow*, SheetView* self) {
  self->confirmIfEnabled();
}

void SheetView::onEntryEnter(GtkEntry*, SheetView* self) {
  self->confirmIfEnabled();
}

void markInvalid(GtkWidget* field, bool invalid) {
  // The style class doubles as the stored state, so setting the same value again sends screen
  // readers no update.
  if (gtk_widget_has_css_class(field, "error") == invalid) return;
  ui::setCssClass(field, "error", invalid);
  gtk_accessible_update_state(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_STATE_INVALID,
                              invalid ? GTK_ACCESSIBLE_INVALID_TRUE : GTK_ACCESSIBLE_INVALID_FALSE,
                              -1);
}

}  // namespace trevolin::sheets
