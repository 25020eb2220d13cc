#pragma once

// The failure messages of the bridge itself: the intake's refusals and the dispatcher's (a sheet
// kind's own are in its row, state/sheet_request.cpp).
namespace trevolin::messages {

inline constexpr char kUnsupportedOperation[] = "Unsupported native operation";
inline constexpr char kInvalidPreferences[] = "Invalid interface preferences";
// The preferences took effect but could not be written to disk.
inline constexpr char kPreferencesNotSaved[] =
    "Preferences apply now but could not be saved; they will be lost when the app closes";
// The worker's backlog is full: the page sent more than it waited for.
inline constexpr char kBusy[] = "Too many requests are waiting; send the next one after a reply";
// A message over the byte bound, answered unread.
inline constexpr char kMessageTooLarge[] = "Request is too large for the native bridge";
// "openExternal" past its rate: the desktop is not made to open link after link.
inline constexpr char kTooManyLinks[] = "Too many links opened at once; open the next one later";

}  // namespace trevolin::messages
