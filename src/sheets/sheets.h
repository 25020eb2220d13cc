#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/native_controller.h"
#include "common/observable.h"
#include "state/sheet_request.h"

// The native sheets: whether a request may be presented, the one open sheet, and the single
// reply each request gets. What differs between the kinds is in their rows
// (state/sheet_request.cpp); the views that show them are the sheet host's.
namespace trevolin::sheets {

// The subsystem's state, by the thread that owns it.
struct SheetsState {
  // Main thread only. The open sheet, which the controller publishes to the views.
  Observable<std::optional<NativeSheetRequest>> open{std::nullopt};
};

class Sheets final : public SheetOwner {
 public:
  // A request the intake read by its kind's row opens, or is refused (the chrome does not allow
  // it now, or another sheet is open).
  void present(NativeController& controller, NativeSheetRequest request);

  Observable<std::optional<NativeSheetRequest>>& openSheet() override { return state.open; }
  void cancelSheet(NativeController& controller, std::string id) override;
  // Ends the sheet with what the user chose, when its row's check accepts it and the chrome
  // still keeps the sheet; otherwise it stays.
  void finishSheet(NativeController& controller, const NativeSheetResult& result,
                   std::string id) override;
  void dropSheet() override { state.open.set(std::nullopt); }

  SheetsState state;
};

// Puts the subsystem together, registers every kind's operation with the intake and takes the
// ends of the open sheet that the views ask for.
std::shared_ptr<Sheets> install(NativeController& controller);

}  // namespace trevolin::sheets
