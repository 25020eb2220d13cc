#pragma once

#include <string_view>

#include "bridge/protocol.h"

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

// What a page subscribes to, by the name the client module gives it, and each detail's fields
// (the answers and the flush's own result are the client's business).
struct Event {
  std::string_view key;
  std::string_view name;
  protocol::Fields detail;
  std::string_view about;
};

namespace detail {
using protocol::choice;
using protocol::Field;
using protocol::kFlag;
using protocol::kText;
using protocol::literal;
using protocol::Presence;

inline constexpr Field kScope[] = {
    {"version", literal("1")},
    {"scopeID", kText, Presence::required, "the scope the chrome showed"},
};
inline constexpr Field kChromeAction[] = {
    kScope[0], kScope[1], {"action", choice("ChromeActionID")}};
inline constexpr Field kContentAction[] = {
    kScope[0], kScope[1], {"id", kText, Presence::required, "the content button's id"}};
inline constexpr Field kCommunitySearch[] = {
    kScope[0],
    kScope[1],
    {"value", kText, Presence::required,
     "the search text as typed, at most 200 UTF-16 code units"}};
inline constexpr Field kChromeImport[] = {
    kScope[0],
    kScope[1],
    {"filename", kText, Presence::optional, "the file's name, on success"},
    {"text", kText, Presence::optional, "an SVG or JSON file's text"},
    {"base64", kText, Presence::optional, "an AEP file's bytes in Base64"},
    {"error", kText, Presence::optional, "why the file could not be read"},
};
inline constexpr Field kOpenPlugin[] = {
    {"id", kText, Presence::required, "the plugin's id from the link"},
    {"origin", kText, Presence::required, "the project site's origin"},
};
inline constexpr Field kAuthChanged[] = {
    {"ok", kFlag, Presence::required, "signed in"},
    {"error", kText, Presence::optional, "why the sign-in ended without a session"},
};
inline constexpr Field kFlushRequest[] = {
    {"id", kText, Presence::required, "answer with kadrix-flush-result carrying it and \"ok\""},
};
}  // namespace detail

inline constexpr Event kSubscribable[] = {
    {"chromeAction", kChromeAction, detail::kChromeAction,
     "A control of the native chrome was used."},
    {"contentAction", kContentAction, detail::kContentAction, "A content button was tapped."},
    {"communitySearch", kCommunitySearch, detail::kCommunitySearch,
     "The native community search changed."},
    {"chromeImport", kChromeImport, detail::kChromeImport,
     "The user picked a file to import (SVG, JSON project or AEP)."},
    {"openPlugin", kOpenPlugin, detail::kOpenPlugin,
     "The app was opened with a plugin link; sent after pluginLinksReady."},
    {"nativeActive", kNativeActive, {}, "The window became active again."},
    {"authChanged", kAuthChanged, detail::kAuthChanged, "A sign-in ended."},
    {"flushRequest", kFlushRequest, detail::kFlushRequest,
     "Save now: the app is about to close. Unanswered after 8 seconds counts as not saved."},
};

}  // namespace trevolin::events
