#pragma once

// The failure messages of the bridge itself: the intake's refusals, the dispatcher's, and the
// sheets'.
namespace trevolin::messages {

inline constexpr char kUnsupportedOperation[] = "Unsupported native operation";
inline constexpr char kInvalidCreatorSheet[] = "Invalid creator sheet request";
inline constexpr char kInvalidSheet[] = "Invalid sheet request";
inline constexpr char kInvalidPreferences[] = "Invalid interface preferences";
inline constexpr char kFinishDialogFirst[] = "Finish the current dialog first";
inline constexpr char kCreatorSheetUnavailable[] = "Creator sheet is no longer available";

}  // namespace trevolin::messages
