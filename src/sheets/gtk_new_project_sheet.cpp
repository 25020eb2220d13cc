/*
 * Collects the title, size, duration, frame rate and transparency of a new project, with preset
 * rows that fill in several fields at once. An edit by hand leads through a signal handler to
 * refresh(), which reads the widgets back, ticks the matching presets and updates the marks and
 * the confirm button. Activating a preset goes through choose() and fill(), which sets the widgets
 * with the handlers held back and then refreshes once. The chosen preset is not stored: the ticks
 * are worked out from the fields. Confirming sends the settings only if the input converts to
 * valid ones.
 */
#include "sheets/gtk_new_project_sheet.h"

#include <utility>

#include "ui/gtk_ui_file.h"
#include "ui/gtk_widgets.h"

namespace trevolin::sheets {
NewProjectSheet::NewProjectSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                                 std::string_view language)
    : SheetView(std::move(port), std::move(request), language) {
  ui::UiFile form("sheets/new_project_sheet.ui");
  form.translate(language_);
  title_ = form.widget("new-project-title");
  width_ = form.widget("new-project-width");
  height_ = form.widget("new-project-height");
  duration_ = form.widget("new-project-duration");
  fps_ = form.widget("new-project-fps");
  transparent_ = form.widget("new-project-transparent");

  // The presets' rows come from their table.
  GtkWidget* presets = form.widget("new-project-presets");
  // checks_ and presetRows_ share their index with kPresets; markPreset() and onPreset() rely on
  // that.
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    const Preset& preset = kPresets[i];
    GtkWidget* row = adw_action_row_new();
    std::string name = "preset-" + std::string(preset.id);
    gtk_widget_set_name(row, name.c_str());
    // Without markup, a "&" or "<" in a title shows as written.
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), text(preset.label).c_str());
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), std::string(preset.subtitle).c_str());
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
    GtkWidget* icon = gtk_image_new();
    ui::setSymbol(icon, preset.symbol);
    gtk_widget_set_size_request(icon, 24, -1);
    adw_action_row_add_prefix(ADW_ACTION_ROW(row), icon);
    checks_[i] = gtk_image_new();
    ui::setSymbol(checks_[i], "checkmark");
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), checks_[i]);
    connections_.push_back(connect(ADW_ACTION_ROW(row), "activated", onPreset, this));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(presets), row);
    presetRows_[i] = row;
  }

  // Positions in this list match those in kFrameRates, which input() and fill() use to turn a
  // selection into a rate and back. The row takes its own reference to the model, so `rates` may
  // go out of scope.
  auto rates = GObjectPtr<GtkStringList>::adopt(gtk_string_list_new(nullptr));
  for (int64_t fps : kFrameRates)
    gtk_string_list_append(rates.get(), (std::to_string(fps) + " FPS").c_str());
  adw_combo_row_set_model(ADW_COMBO_ROW(fps_), G_LIST_MODEL(rates.get()));

  build(N_("Новая анимация"), N_("Отмена"), N_("Создать"), form.widget("new-project-form"));
  form.close();

  // The initial values, then the checks follow every change.
  NativeNewProjectInput initial = initialInput(request_.title);
  // The first preset supplies the starting values, so a new sheet opens with that row ticked.
  // fill() ends in refresh(), which touches the ticks and the confirm button, so the rows, the
  // rates and build() must come before it.
  applyPreset(initial, kPresets[0]);
  fill(initial);
  connections_.push_back(ui::capWhileTyping(GTK_EDITABLE(title_), &kTitleMaxUnits));
  for (GtkWidget* field : {title_, width_, height_, duration_}) {
    connections_.push_back(connect(field, "changed", onChanged, this));
    confirmOnEnter(field);
  }
  connections_.push_back(connect(G_OBJECT(fps_), "notify::selected", onNotify, this));
  connections_.push_back(connect(G_OBJECT(transparent_), "notify::active", onNotify, this));
  refresh();
}

NativeNewProjectInput NewProjectSheet::input() const {
  NativeNewProjectInput input;
  input.title = gtk_editable_get_text(GTK_EDITABLE(title_));
  input.width = gtk_editable_get_text(GTK_EDITABLE(width_));
  input.height = gtk_editable_get_text(GTK_EDITABLE(height_));
  input.duration = gtk_editable_get_text(GTK_EDITABLE(duration_));
  guint selected = adw_combo_row_get_selected(ADW_COMBO_ROW(fps_));
  // With nothing selected the position is GTK_INVALID_LIST_POSITION, far beyond the table, and the
  // rate becomes 0.
  input.fps = selected < kFrameRates.size() ? kFrameRates[selected] : 0;
  input.transparent = gtk_switch_get_active(GTK_SWITCH(transparent_));
  return input;
}

void NewProjectSheet::choose(std::size_t index) {
  // Starting from the current input keeps whatever applyPreset() does not set. `index` must be
  // within kPresets, as there is no check here.
  NativeNewProjectInput values = input();
  applyPreset(values, kPresets[index]);
  fill(values);
}

void NewProjectSheet::fill(const NativeNewProjectInput& values) {
  // Each field's change would refresh the sheet half-filled: once, at the end.
  const std::pair<GtkWidget*, const std::string*> texts[] = {{title_, &values.title},
                                                             {width_, &values.width},
                                                             {height_, &values.height},
                                                             {duration_, &values.duration}};
  for (const auto& [field, value] : texts) {
    GtkEditable* editable = GTK_EDITABLE(field);
    const char* text = value->c_str();
    withoutHandlers(field, this, [editable, text] { gtk_editable_set_text(editable, text); });
  }
  withoutHandlers(fps_, this, [&] {
    // A rate missing from kFrameRates, such as the 0 that input() gives for no selection, matches
    // nothing and leaves the current selection as it is.
    for (std::size_t i = 0; i < kFrameRates.size(); ++i) {
      if (kFrameRates[i] == values.fps) adw_combo_row_set_selected(ADW_COMBO_ROW(fps_), i);
    }
  });
  withoutHandlers(transparent_, this,
                  [&] { gtk_switch_set_active(GTK_SWITCH(transparent_), values.transparent); });
  refresh();
}

void NewProjectSheet::adoptInput(const SheetView& earlier) {
  // The raw texts are taken over, even invalid ones, and fill() refreshes the marks for them; a
  // sheet of another kind changes nothing.
  if (const auto* sheet = dynamic_cast<const NewProjectSheet*>(&earlier)) fill(sheet->input());
}

void NewProjectSheet::markPreset() {
  NativeNewProjectInput typed = input();
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    // The preset is applied to a copy of the input; if width, height, duration and rate come out
    // unchanged, it is already in effect. Title and transparency do not count. The sizes are
    // compared as text: against a preset width of "1080", a typed "01080" does not match. Presets
    // with equal values would be ticked together.
    NativeNewProjectInput preset = typed;
    applyPreset(preset, kPresets[i]);
    bool on = preset.width == typed.width && preset.height == typed.height &&
              preset.duration == typed.duration && preset.fps == typed.fps;
    gtk_widget_set_visible(checks_[i], on);
    // Tells assistive technology what the tick shows to the eye; -1 ends the argument list.
    gtk_accessible_update_state(GTK_ACCESSIBLE(presetRows_[i]), GTK_ACCESSIBLE_STATE_SELECTED, on,
                                -1);
  }
}

void NewProjectSheet::refresh() {
  markPreset();
  NativeNewProjectInput typed = input();
  auto problems = typed.problems();
  markInvalid(title_, problems.title);
  markInvalid(width_, problems.width);
  markInvalid(height_, problems.height);
  markInvalid(duration_, problems.duration);
  // The button depends on the same settings() conversion that confirmed() uses, so the two agree
  // on what can be sent.
  gtk_widget_set_sensitive(confirmButton(), typed.settings().has_value());
}

void NewProjectSheet::confirmed() {
  auto settings = input().settings();
  auto c = port();
  // The fields are read afresh, and nothing is sent if they do not convert or the port is gone.
  if (settings && c) c->finishSheet(*settings, request_.id);
}

void NewProjectSheet::onChanged(GtkWidget*, NewProjectSheet* self) {
  self->refresh();
}

void NewProjectSheet::onNotify(GObject*, GParamSpec*, NewProjectSheet* self) {
  self->refresh();
}

void NewProjectSheet::onPreset(AdwActionRow* row, NewProjectSheet* self) {
  // One handler serves all the rows, so the preset is found by comparing the row's pointer with
  // the stored ones.
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    if (GTK_WIDGET(row) == self->presetRows_[i]) self->choose(i);
  }
}

}  // namespace trevolin::sheets
