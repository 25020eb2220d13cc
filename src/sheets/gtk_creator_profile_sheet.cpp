#include "sheets/gtk_creator_profile_sheet.h"

#include "sheets/sheet_forms.h"
#include "state/localized.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {

CreatorProfileSheet::CreatorProfileSheet(std::weak_ptr<NativeController> controller,
                                         NativeSheetRequest request, std::string_view language)
    : SheetView(std::move(controller), std::move(request), language) {
  NativeCreatorProfile initial = request_.profile.value_or(NativeCreatorProfile{});
  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);

  std::string nameLabel = text("Имя в Trevolin");
  name_ = adw_entry_row_new();
  gtk_widget_set_name(name_, "profile-name");
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(name_), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(name_), nameLabel.c_str());
  adw_entry_row_set_input_purpose(ADW_ENTRY_ROW(name_), GTK_INPUT_PURPOSE_NAME);
  GtkWidget* nameRows[] = {name_, nullptr};
  gtk_box_append(GTK_BOX(body), formGroup(nameLabel, nameRows));

  // The bio: 3 to 6 lines, a placeholder while empty, the counter and the notes below.
  std::string bioLabel = text("О себе");
  bio_ = gtk_text_view_new();
  gtk_widget_set_name(bio_, "profile-bio");
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(bio_), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(bio_), 10);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(bio_), 10);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(bio_), 12);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(bio_), 12);
  ui::setAccessibleLabel(bio_, bioLabel);
  buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(bio_));
  GtkWidget* lines = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(lines), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(lines), 3 * 22 + 20);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(lines), 6 * 22 + 20);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(lines), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(lines), bio_);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), lines);
  bioPlaceholder_ = gtk_label_new(bioLabel.c_str());
  gtk_widget_add_css_class(bioPlaceholder_, "dim-label");
  gtk_widget_set_halign(bioPlaceholder_, GTK_ALIGN_START);
  gtk_widget_set_valign(bioPlaceholder_, GTK_ALIGN_START);
  gtk_widget_set_margin_start(bioPlaceholder_, 12);
  gtk_widget_set_margin_top(bioPlaceholder_, 10);
  gtk_widget_set_can_target(bioPlaceholder_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(bioPlaceholder_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bioPlaceholder_);
  gtk_widget_add_css_class(overlay, "card");
  gtk_widget_set_overflow(overlay, GTK_OVERFLOW_HIDDEN);
  GtkWidget* bioBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* bioTitle = gtk_label_new(bioLabel.c_str());
  gtk_widget_add_css_class(bioTitle, "heading");
  gtk_widget_set_halign(bioTitle, GTK_ALIGN_START);
  counter_ = footerLabel("");
  gtk_widget_set_name(counter_, "profile-bio-counter");
  gtk_widget_add_css_class(counter_, "numeric");
  gtk_box_append(GTK_BOX(bioBox), bioTitle);
  gtk_box_append(GTK_BOX(bioBox), overlay);
  gtk_box_append(GTK_BOX(bioBox), counter_);
  gtk_box_append(GTK_BOX(bioBox),
                 footerLabel(text("Имя и описание будут видны рядом с вашими публикациями. "
                                  "Профиль Telegram не изменится.")));
  gtk_box_append(GTK_BOX(bioBox),
                 footerLabel(text("Оставьте имя пустым, чтобы использовать имя из Telegram.")));
  gtk_box_append(GTK_BOX(body), bioBox);

  // The channel: its own accessible name, which is not the placeholder.
  std::string channelLabel = text("Канал Telegram");
  channel_ = gtk_entry_new();
  gtk_widget_set_name(channel_, "profile-channel");
  gtk_entry_set_placeholder_text(GTK_ENTRY(channel_), "@username");
  gtk_entry_set_input_purpose(GTK_ENTRY(channel_), GTK_INPUT_PURPOSE_URL);
  gtk_entry_set_input_hints(GTK_ENTRY(channel_), GTK_INPUT_HINT_NO_SPELLCHECK);
  ui::setAccessibleLabel(channel_, channelLabel);
  GtkWidget* channelBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* channelTitle = gtk_label_new(channelLabel.c_str());
  gtk_widget_add_css_class(channelTitle, "heading");
  gtk_widget_set_halign(channelTitle, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(channelBox), channelTitle);
  gtk_box_append(GTK_BOX(channelBox), channel_);
  gtk_box_append(GTK_BOX(channelBox), footerLabel(channelHint(language_)));
  gtk_box_append(GTK_BOX(body), channelBox);

  build(N_("Профиль автора"), N_("Отмена"), N_("Сохранить"), body);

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
  char* bio = gtk_text_buffer_get_text(buffer_, &start, &end, FALSE);
  NativeCreatorProfile profile{gtk_editable_get_text(GTK_EDITABLE(name_)), bio,
                               gtk_editable_get_text(GTK_EDITABLE(channel_))};
  g_free(bio);
  return profile;
}

void CreatorProfileSheet::fill(const NativeCreatorProfile& profile) {
  gtk_editable_set_text(GTK_EDITABLE(name_), profile.displayName.c_str());
  gtk_text_buffer_set_text(buffer_, profile.bio.c_str(), -1);
  gtk_editable_set_text(GTK_EDITABLE(channel_), profile.telegramChannel.c_str());
}

void CreatorProfileSheet::adoptInput(const SheetView& earlier) {
  if (const auto* sheet = dynamic_cast<const CreatorProfileSheet*>(&earlier)) {
    fill(sheet->profile());
    refresh();
  }
}

void CreatorProfileSheet::refresh() {
  NativeCreatorProfile typed = profile();
  gtk_label_set_text(GTK_LABEL(counter_), bioCounter(typed.bio).c_str());
  gtk_widget_set_visible(bioPlaceholder_, typed.bio.empty());
  NativeCreatorProfile trimmed = typed.trimmed();
  markInvalid(name_, !NativeCreatorProfile{trimmed.displayName, "", ""}.isValid());
  markInvalid(channel_, !NativeCreatorProfile{"", "", trimmed.telegramChannel}.isValid());
  gtk_widget_set_sensitive(confirmButton(), trimmed.isValid());
}

void CreatorProfileSheet::confirmed() {
  NativeCreatorProfile trimmed = profile().trimmed();
  auto c = controller();
  if (c && trimmed.isValid()) c->finishCreatorProfile(trimmed, request_.id);
}

void CreatorProfileSheet::onEdited(GtkEditable*, CreatorProfileSheet* self) {
  self->refresh();
}

void CreatorProfileSheet::onBioChanged(GtkTextBuffer*, CreatorProfileSheet* self) {
  self->refresh();
}

}  // namespace trevolin::sheets
