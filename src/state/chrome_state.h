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

// What the page may publish in the state's named fields.
inline constexpr std::string_view kScreenNames[] = {"home", "editor"};
inline constexpr std::string_view kPageNames[] = {"home", "design", "feed", "community",
                                                  "settings"};
inline constexpr std::string_view kToolNames[] = {"shapes", "movement", "install", "pen",
                                                  "effects"};
inline constexpr std::string_view kCommunityTabNames[] = {"templates", "saved", "yours"};
inline constexpr std::string_view kCommunitySectionNames[] = {"works", "plugins", "addons", "kits"};
// The symbols a content button may carry.
inline constexpr std::string_view kContentSymbols[] = {"plus",
                                                       "checkmark",
                                                       "xmark",
                                                       "puzzlepiece",
                                                       "paperplane.fill",
                                                       "square.and.arrow.down",
                                                       "square.and.arrow.up",
                                                       "doc.on.doc",
                                                       "folder",
                                                       "trash",
                                                       "wand.and.stars",
                                                       "arrow.clockwise",
                                                       "arrow.down.circle",
                                                       "arrow.up.doc",
                                                       "link",
                                                       "gearshape",
                                                       "arrow.right",
                                                       "person.crop.circle",
                                                       "chart.bar"};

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
// When a chrome action may be sent, beyond a scope of the page's, no modal and no closing.
enum class ActionRule {
  anyTab,            // the home screen, any page
  homePage,          // the home page
  communityPage,     // the community page
  communitySection,  // the community page while it shows a section
  account,           // the home screen while the account button has a usable frame
  editor,            // the editor screen
  undo,              // the editor, while the page can undo
  redo,              // the editor, while the page can redo
  playback,          // the editor, while playback is shown
  playbackUndo,      // the editor, while playback is shown and the page can undo
  playbackRedo,      // the editor, while playback is shown and the page can redo
};

// Every chrome action the page may receive, one row each: its identifier, when it may be
// sent, and whether a control of the chrome sends it as its own action (the section picker and
// the filter menu send the ones they compute).
struct ChromeAction {
  std::string_view id;
  ActionRule rule;
  bool control = true;
};
inline constexpr ChromeAction kChromeActions[] = {
    {"page.home", ActionRule::anyTab},
    {"page.design", ActionRule::anyTab},
    {"page.feed", ActionRule::anyTab, false},
    {"page.community", ActionRule::anyTab},
    {"page.settings", ActionRule::anyTab},
    {"home.menu", ActionRule::homePage},
    {"home.create", ActionRule::homePage},
    {"home.import", ActionRule::homePage},
    {"account.connect", ActionRule::account},
    {"community.section.works", ActionRule::communitySection, false},
    {"community.section.plugins", ActionRule::communitySection, false},
    {"community.section.addons", ActionRule::communitySection, false},
    {"community.section.kits", ActionRule::communitySection, false},
    {"community.templates", ActionRule::communityPage, false},
    {"community.saved", ActionRule::communityPage, false},
    {"community.yours", ActionRule::communityPage, false},
    {"editor.back", ActionRule::editor},
    {"editor.undo", ActionRule::undo},
    {"editor.redo", ActionRule::redo},
    {"editor.layers", ActionRule::editor},
    {"editor.plugins", ActionRule::editor},
    {"editor.export", ActionRule::editor},
    {"editor.composition", ActionRule::editor},
    {"editor.workspace-settings", ActionRule::editor},
    {"tool.shapes", ActionRule::editor},
    {"tool.movement", ActionRule::editor},
    {"tool.install", ActionRule::editor},
    {"tool.pen", ActionRule::editor},
    {"tool.effects", ActionRule::editor},
    {"playback.expand", ActionRule::playback},
    {"playback.toggle", ActionRule::playback},
    {"playback.loop", ActionRule::playback},
    {"playback.previous", ActionRule::playbackUndo},
    {"playback.next", ActionRule::playbackRedo},
};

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
