#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "state/localized.h"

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

// Where the shortcuts window lists a key, and which keys run before the page sees them (the
// titles and the order are the shortcut table's, chrome/shortcuts.h).
enum class KeyGroup { none, application, window, home, community, tabs, editor };

// Where the chrome shows a chrome action's control. A bar's control is the `.ui` button named as
// the identifier with dashes for dots ("editor.undo" → "editor-undo"); a tab's is "tab-" + its
// page, and the account button is "account-button".
enum class Placement {
  none,            // no control of its own
  tabs,            // the home screen's tab bar
  homeBar,         // the header of the home tab
  editorBar,       // the editor's header
  projectHistory,  // the editor's header on a wide window, else the first section of its menu
  projectPanels,   // ...the second section of that menu
  tools,           // the editor's bottom bar
  playback,        // the playback controls over the page
  account,         // the account button over the page
};

// What activating a chrome action does; the chrome view has one callback for each.
enum class Activation {
  send,      // sends the identifier to the page
  tab,       // sends it unless the page it names is already shown
  import,    // opens the file picker (the picked file is imported, nothing is sent)
  computed,  // no action of its own: the section picker and the filter menu send it
};

// Every chrome action the page may receive, one row each, carrying all the chrome needs: when it
// may be sent, its control's text (Russian, marked for the catalogues and shown through
// `localized`; the shortcuts window's title too) and symbol, its keys (GTK's accelerator
// syntax, alternatives separated by spaces), where it is shown and what activating it does.
// `allows`, the chrome's action group, the bars' controls and the shortcuts are made from it.
struct ChromeAction {
  std::string_view id;
  ActionRule rule = ActionRule::anyTab;
  Placement shownIn = Placement::none;
  Activation activation = Activation::send;
  std::string_view label = {};
  std::string_view symbol = {};
  std::string_view keys = {};
  KeyGroup keyGroup = KeyGroup::none;
};
// The order is the protocol's (the page's list of identifiers follows it). Each row: identifier,
// availability, where it is shown, what activating it does, label, symbol, keys, key group.
inline constexpr ChromeAction kChromeActions[] = {
    {"page.home", ActionRule::anyTab, Placement::tabs, Activation::tab, N_("Главная"), "house",
     "<Alt>1", KeyGroup::tabs},
    {"page.design", ActionRule::anyTab, Placement::tabs, Activation::tab, N_("Дизайн"),
     "pencil.tip.crop.circle", "<Alt>2", KeyGroup::tabs},
    {"page.feed", ActionRule::anyTab, Placement::none, Activation::computed},
    {"page.community", ActionRule::anyTab, Placement::tabs, Activation::tab, N_("Комьюнити"),
     "person.2", "<Alt>3", KeyGroup::tabs},
    {"page.settings", ActionRule::anyTab, Placement::tabs, Activation::tab, N_("Настройки"),
     "gearshape", "<Alt>4", KeyGroup::tabs},
    {"home.menu", ActionRule::homePage, Placement::homeBar, Activation::send, N_("Меню"),
     "line.3.horizontal", "F10", KeyGroup::home},
    {"home.create", ActionRule::homePage, Placement::homeBar, Activation::send,
     N_("Создать проект"), "plus", "<Control>n", KeyGroup::home},
    {"home.import", ActionRule::homePage, Placement::homeBar, Activation::import,
     N_("Импортировать"), "square.and.arrow.down", "<Control>o", KeyGroup::home},
    {"account.connect", ActionRule::account, Placement::account, Activation::send,
     N_("Войти в аккаунт"), "person.crop.circle"},
    {"community.section.works", ActionRule::communitySection, Placement::none,
     Activation::computed},
    {"community.section.plugins", ActionRule::communitySection, Placement::none,
     Activation::computed},
    {"community.section.addons", ActionRule::communitySection, Placement::none,
     Activation::computed},
    {"community.section.kits", ActionRule::communitySection, Placement::none, Activation::computed},
    {"community.templates", ActionRule::communityPage, Placement::none, Activation::computed},
    {"community.saved", ActionRule::communityPage, Placement::none, Activation::computed},
    {"community.yours", ActionRule::communityPage, Placement::none, Activation::computed},
    {"editor.back", ActionRule::editor, Placement::editorBar, Activation::send, N_("Назад"),
     "chevron.backward", "<Alt>Left", KeyGroup::editor},
    {"editor.undo", ActionRule::undo, Placement::projectHistory, Activation::send, N_("Отменить"),
     "arrow.uturn.backward", "<Control>z", KeyGroup::editor},
    {"editor.redo", ActionRule::redo, Placement::projectHistory, Activation::send, N_("Повторить"),
     "arrow.uturn.forward", "<Control><Shift>z <Control>y", KeyGroup::editor},
    {"editor.layers", ActionRule::editor, Placement::projectPanels, Activation::send, N_("Слои"),
     "square.3.layers.3d"},
    {"editor.plugins", ActionRule::editor, Placement::projectPanels, Activation::send,
     N_("Плагины"), "puzzlepiece"},
    {"editor.export", ActionRule::editor, Placement::editorBar, Activation::send,
     N_("Экспортировать"), "square.and.arrow.up", "<Control>e", KeyGroup::editor},
    {"editor.composition", ActionRule::editor, Placement::editorBar, Activation::send,
     N_("Композиции"), "rectangle.stack"},
    {"editor.workspace-settings", ActionRule::editor, Placement::editorBar, Activation::send,
     N_("Настройки рабочего пространства"), "gearshape"},
    {"tool.shapes", ActionRule::editor, Placement::tools, Activation::send, N_("Фигуры"),
     "square.on.circle"},
    {"tool.movement", ActionRule::editor, Placement::tools, Activation::send, N_("Анимация"),
     "diamond"},
    {"tool.install", ActionRule::editor, Placement::tools, Activation::send, N_("Импорт"),
     "square.and.arrow.down"},
    {"tool.pen", ActionRule::editor, Placement::tools, Activation::send, N_("Перо"), "pencil.tip"},
    {"tool.effects", ActionRule::editor, Placement::tools, Activation::send, N_("Эффекты"),
     "wand.and.stars"},
    // The playback buttons change their face with the page's flags (chrome::playbackModel); the
    // label here names the action in the shortcuts window.
    {"playback.expand", ActionRule::playback, Placement::playback, Activation::send,
     N_("Развернуть холст"), "arrow.up.left.and.arrow.down.right"},
    {"playback.toggle", ActionRule::playback, Placement::playback, Activation::send,
     N_("Воспроизвести или пауза"), "play.fill", "<Control>space", KeyGroup::editor},
    {"playback.loop", ActionRule::playback, Placement::playback, Activation::send, N_("Повторять"),
     "repeat"},
    {"playback.previous", ActionRule::playbackUndo, Placement::playback, Activation::send,
     N_("Отменить"), "arrow.uturn.backward"},
    {"playback.next", ActionRule::playbackRedo, Placement::playback, Activation::send,
     N_("Повторить"), "arrow.uturn.forward"},
};

// The row of the chrome action `id`, or null.
const ChromeAction* chromeAction(std::string_view id);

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
