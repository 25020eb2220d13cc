#pragma once

#include "sheets/gtk_sheet_view.h"

namespace trevolin::sheets {

// "Creator profile": the name, the bio with its live counter and the Telegram channel. Save is
// enabled exactly while the trimmed profile is valid, and sends the trimmed values.
class CreatorProfileSheet final : public SheetView {
 public:
  CreatorProfileSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                      std::string_view language);
  GtkWidget* firstField() const override { return name_; }
  // The fields as typed.
  NativeCreatorProfile profile() const;
  void adoptInput(const SheetView& earlier) override;

 private:
  void confirmed() override;
  void refresh();
  void fill(const NativeCreatorProfile& profile);
  static void onEdited(GtkEditable*, CreatorProfileSheet* self);
  static void onBioChanged(GtkTextBuffer*, CreatorProfileSheet* self);

  // In the form, which the sheet's root holds.
  GtkWidget* name_ = nullptr;
  GtkWidget* bio_ = nullptr;
  GtkTextBuffer* buffer_ = nullptr;  // bio_'s
  GtkWidget* bioPlaceholder_ = nullptr;
  GtkWidget* counter_ = nullptr;
  GtkWidget* channel_ = nullptr;
};

}  // namespace trevolin::sheets
