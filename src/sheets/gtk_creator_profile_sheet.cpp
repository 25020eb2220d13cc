/*
 * Lets a person edit a creator's name, bio and channel and hands the trimmed result to the view
 * port. The widgets hold the only state: profile() reads them as typed, and refresh() works out
 * the counter, the marks and the confirm button from that after an edit. A sheet that replaces an
 * earlier one of its kind takes over the typed text through adoptInput(). On confirmation the
 * fields are read and trimmed once more before they are sent.
 */
#include "sheets/gtk_creator_profile_sheet.h"

#include "sheets/sheet_forms.h"
#include "state/localized.h"
#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {

CreatorProfileSheet::CreatorProfileSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                                         std::string_view language)
    : SheetView(std::move(port), std::move(request), language) {
  NativeCreatorProfile initial = request_.profile.value_or(NativeCreatorProfile{});
  ui::UiFile form("sheets/creator_profile_sheet.ui");
  form.translate(language_);
  name_ = form.widget("profile-name");
  bio_ = form.widget("profile-bio");
  buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(bio_));
  bioPlaceholder_ = form.widget("profile-bio-placeholder");
  counter_ = form.widget("profile-bio-counter");
  channel_ = form.widget("profile-channel");
  gtk_label_set_text(GTK_LABEL(form.widget("profile-channel-hint")),
                     channelHint(language_).c_str());
  build(N_("Профиль автора"), N_("Отмена"), N_("Сохранить"), form.widget("profile-form"));
  form.close();

  // Filled before the "changed" handlers are connected, so none of them runs on half-filled
  // fields; the refresh() at the end brings the sheet in line once.
  fill(initial);
  connections_.push_back(ui::capWhileTyping(GTK_EDITABLE(name_), &kNameMaxUnits));
  connections_.push_back(ui::capWhileTyping(buffer_, &kBioMaxUnits));
  connections_.push_back(ui::capWhileTyping(GTK_EDITABLE(channel_), &kChannelMaxUnits));
  confirmOnEnter(name_);
  confirmOnEnter(channel_);
  connections_.push_back(connect(GTK_EDITABLE(name_), "changed", onEdited, this));
  connections_.push_back(connect(GTK_EDITABLE(channel_), "changed", onEdited, this));
  connections_.push_back(connect(buffer_, "changed", onBioChanged, this));
  refresh();
}

NativeCreatorProfile CreatorProfileSheet::profile() const {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer_, &start, &end);
  // The buffer returns a newly allocated string, which GCharPtr frees; FALSE leaves out invisible
  // text.
  GCharPtr bio{gtk_text_buffer_get_text(buffer_, &start, &end, FALSE)};
  return NativeCreatorProfile{gtk_editable_get_text(GTK_EDITABLE(name_)), bio.get(),
                              gtk_editable_get_text(GTK_EDITABLE(channel_))};
}

void CreatorProfileSheet::fill(const NativeCreatorProfile& profile) {
  gtk_editable_set_text(GTK_EDITABLE(name_), profile.displayName.c_str());
  gtk_text_buffer_set_text(buffer_, profile.bio.c_str(), -1);
  gtk_editable_set_text(GTK_EDITABLE(channel_), profile.telegramChannel.c_str());
}

void CreatorProfileSheet::adoptInput(const SheetView& earlier) {
  // A sheet of another kind is ignored. The text passes over untrimmed, just as it was typed.
  if (const auto* sheet = dynamic_cast<const CreatorProfileSheet*>(&earlier)) {
    fill(sheet->profile());
    refresh();
  }
}

void CreatorProfileSheet::refresh() {
  NativeCreatorProfile typed = profile();
  // The counter and the placeholder follow the untrimmed text: a single space already hides the
  // placeholder.
  gtk_label_set_text(GTK_LABEL(counter_), bioCounter(typed.bio).c_str());
  gtk_widget_set_visible(bioPlaceholder_, typed.bio.empty());
  NativeCreatorProfile trimmed = typed.trimmed();
  // Each field is judged in a profile whose other fields are empty, so a bad channel does not mark
  // the name. This relies on isValid() accepting those empty fields.
  markInvalid(name_, !NativeCreatorProfile{trimmed.displayName, "", ""}.isValid());
  markInvalid(channel_, !NativeCreatorProfile{"", "", trimmed.telegramChannel}.isValid());
  gtk_widget_set_sensitive(confirmButton(), trimmed.isValid());
}

void CreatorProfileSheet::confirmed() {
  NativeCreatorProfile trimmed = profile().trimmed();
  auto c = port();
  // Validity is checked again here, whatever state the button is in; without a port nothing is
  // sent.
  if (c && trimmed.isValid()) c->finishSheet(trimmed, request_.id);
}

void CreatorProfileSheet::onEdited(GtkEditable*, CreatorProfileSheet* self) {
  self->refresh();
}

void CreatorProfileSheet::onBioChanged(GtkTextBuffer*, CreatorProfileSheet* self) {
  self->refresh();
}

}  // namespace trevolin::sheets
