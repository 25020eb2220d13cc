#pragma once

#include "sheets/gtk_sheet_view.h"

namespace trevolin::sheets {

// "Creator insights": the all-time totals, the recent publications with their three counters,
// the counting note and the date counting began. Read-only; Done ends it.
class CreatorStatsSheet final : public SheetView {
 public:
  CreatorStatsSheet(std::weak_ptr<ViewPort> port, NativeSheetRequest request,
                    std::string_view language);

 private:
  void confirmed() override;
};

}  // namespace trevolin::sheets
