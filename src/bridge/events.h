#pragma once

#include <string_view>

// The names of every event the shell raises in the page.
namespace trevolin::events {

// The answer to a request.
inline constexpr std::string_view kNativeResult = "kadrix-native-result";
// Taps on the native chrome.
inline constexpr std::string_view kChromeAction = "kadrix-chrome-action";
inline constexpr std::string_view kContentAction = "kadrix-content-action";
inline constexpr std::string_view kCommunitySearch = "kadrix-community-search";
// A plugin link the app was opened with.
inline constexpr std::string_view kOpenPlugin = "kadrix-open-plugin";
// The window became active.
inline constexpr std::string_view kNativeActive = "kadrix-native-active";
// Signed in, signed out, or a sign-in that failed.
inline constexpr std::string_view kAuthChanged = "kadrix-auth-changed";
// A file the user picked to import.
inline constexpr std::string_view kChromeImport = "kadrix-chrome-import";
// The save request before the app goes away, and the page's answer (both inside kFlushScript).
inline constexpr std::string_view kFlushRequest = "kadrix-flush-request";
inline constexpr std::string_view kFlushResult = "kadrix-flush-result";

// What a page subscribes to (the answers and the flush's own result are the client's business).
inline constexpr std::string_view kSubscribable[] = {
    kChromeAction, kContentAction, kCommunitySearch, kOpenPlugin,
    kNativeActive, kAuthChanged,   kChromeImport,    kFlushRequest,
};

}  // namespace trevolin::events
