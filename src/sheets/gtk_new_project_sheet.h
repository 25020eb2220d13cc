#pragma once

#include <array>

#include "sheets/gtk_sheet_view.h"
#include "sheets/sheet_forms.h"

namespace trevolin::sheets {

// "New animation": the title, a format preset or the size typed, the duration, the frame rate
// and a transparent background. Create is enabled exactly while the values make settings.
class NewProjectSheet final : public SheetView {
 public:
  NewProjectSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                  std::string_view language);
  GtkWidget* firstField() const override { return title_; }
  // The values as typed.
  NativeNewProjectInput input() const;
  void adoptInput(const SheetView& earlier) override;

 private:
  void confirmed() override;
  void refresh();
  void choose(std::size_t preset);
  void fill(const NativeNewProjectInput& values);
  // Marks the preset the values are (none once the size is typed by hand).
  void markPreset();
  static void onChanged(GtkWidget*, NewProjectSheet* self);
  static void onPreset(AdwActionRow* row, NewProjectSheet* self);
  static void onNotify(GObject*, GParamSpec*, NewProjectSheet* self);

  // In the form, which the sheet's root holds.
  GtkWidget* title_ = nullptr;
  GtkWidget* width_ = nullptr;
  GtkWidget* height_ = nullptr;
  GtkWidget* duration_ = nullptr;
  GtkWidget* fps_ = nullptr;
  GtkWidget* transparent_ = nullptr;
  std::array<GtkWidget*, kPresets.size()> presetRows_{};
  std::array<GtkWidget*, kPresets.size()> checks_{};
};

}  // namespace trevolin::sheets
