#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace trevolin {

struct NativeSheetRequest;

// The scope id that means that no document is open.
inline constexpr std::string_view kNoScopeID = "00000000-0000-0000-0000-000000000000";

// A rectangle in the web view's coordinates where the page keeps room for a native control.
struct NativeChromeFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool isValidFrame() const;
  bool isUsable() const;
  bool operator==(const NativeChromeFrame&) const = default;
};

// A native button that the page asks to be drawn over its content.
struct NativeContentButton {
  std::string id;
  std::string label;
  std::optional<std::string> symbol;
  NativeChromeFrame frame;
  bool disabled = false;
  bool prominent = false;
  bool modal = false;

  bool isValid() const;
  bool operator==(const NativeContentButton&) const = default;
};

// The symbol names a content button may carry.
bool isAllowedSymbol(std::string_view symbol);

// What the native chrome shows, as published by the page.
struct NativeChromeState {
  int64_t version = 1;
  std::string scopeID;
  std::string screen;
  std::string page;
  std::string title;
  bool modalOpen = false;
  bool closing = false;
  bool canUndo = false;
  bool canRedo = false;
  bool playing = false;
  bool loop = false;
  bool expanded = false;
  bool playbackVisible = false;
  std::string activeTool;
  std::string communityTab;
  std::optional<NativeChromeFrame> playbackFrame;
  std::optional<NativeChromeFrame> communityFrame;
  std::optional<NativeChromeFrame> accountFrame;
  std::optional<std::string> communitySection;
  std::optional<std::string> communityQuery;
  std::optional<NativeChromeFrame> communitySearchFrame;
  std::optional<std::vector<NativeContentButton>> contentButtons;

  // The record accepted from the "state" member of an "updateChrome" message, or nothing.
  static std::optional<NativeChromeState> fromMessage(const Json& value);

  bool isValid() const;
  bool operator==(const NativeChromeState&) const = default;

  // Whether the chrome action with this identifier may be sent now.
  bool allows(std::string_view action) const;
  bool allowsCommunitySearch() const;
  bool allowsContentButton(std::string_view id) const;
  bool allowsCreatorSheet(std::string_view scopeID) const;
  // Whether an open sheet still belongs on screen under this state.
  bool keepsSheet(const NativeSheetRequest& sheet) const;
};

NativeChromeState defaultChromeState();

}  // namespace trevolin
