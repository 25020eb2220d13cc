#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/chrome_state.h"
#include "state/localized.h"

// What the native chrome shows for a chrome state, as plain data. The GTK views feed these
// functions and apply what they return; nothing here knows a widget.
namespace trevolin::chrome {

// How much room the window has across.
enum class SizeClass { compact, regular };
SizeClass sizeClassFor(int windowWidth);

// A control that is no row of kChromeActions (a menu button), or the face a control takes
// from the state (the playback buttons): the action it sends, its text in its Russian wording
// (looked up with `localized`) and its symbol.
struct Control {
  std::string_view action;
  std::string_view label;
  std::string_view symbol;
};

// The rows of kChromeActions shown in `place`, in the table's order.
template <Placement place>
constexpr auto actionsIn() {
  constexpr auto count =
      static_cast<std::size_t>(std::ranges::count(kChromeActions, place, &ChromeAction::shownIn));
  std::array<ChromeAction, count> rows{};
  std::ranges::copy_if(kChromeActions, rows.begin(),
                       [](const ChromeAction& row) { return row.shownIn == place; });
  return rows;
}

// The four tabs of the home screen, in order.
inline constexpr auto kTabs = actionsIn<Placement::tabs>();
// The page a tab shows: its identifier after "page.".
std::string_view tabPage(const ChromeAction& tab);

bool isEditor(const NativeChromeState& state);
// "editor", or "home:" + page.
std::string routeKey(const NativeChromeState& state);
// Whether a route layer shows the page: the editor, or a home page that has a tab ("feed" has
// none: the page stays on screen, but no tab is selected and the placed overlays stay away).
bool layerActive(const NativeChromeState& state);
// The index in kTabs of the selected tab, if any.
std::optional<std::size_t> selectedTab(const NativeChromeState& state);
// The header bar's title: the chrome title in the editor, "Trevolin" on the home tab, the tab's
// title on the others (in the interface language).
std::string headerTitle(const NativeChromeState& state, std::string_view language);
// What tapping `tab` sends: its identifier, or nothing when its page is the current one.
std::optional<std::string_view> tabTap(const NativeChromeState& state, const ChromeAction& tab);
// The page cannot be used natively now: the tab bar takes no input.
bool slotBlocked(const NativeChromeState& state);

// One of the controls placed over the page at a frame the page reports.
struct PlacedOverlay {
  bool planned = false;      // the layer has the control
  bool modalHidden = false;  // ...but it is hidden while a modal is open or the page closes
  bool takesInput = false;
  NativeChromeFrame frame;

  bool visible() const { return planned && !modalHidden; }
  bool operator==(const PlacedOverlay&) const = default;
};
struct PlannedButton {
  const NativeContentButton* item = nullptr;
  bool enabled = false;
};
struct OverlayPlan {
  PlacedOverlay picker, search, account, playback;
  // The content buttons to draw, bottom to top.
  std::vector<PlannedButton> contentButtons;
};
OverlayPlan planOverlays(const NativeChromeState& state);

// The community section picker.
struct Segment {
  std::string_view tag;
  std::string_view label;
  bool localize = true;  // "UI Kits" reads the same in every language
};
inline constexpr std::array<Segment, 4> kSectionSegments = {{
    {"works", N_("Работы")},
    {"plugins", N_("Плагины")},
    {"addons", N_("Дополнения")},
    {"kits", "UI Kits", false},
}};
inline constexpr std::array<Segment, 3> kTabSegments = {{
    {"templates", N_("Обзор")},
    {"saved", N_("Сохранённое")},
    {"yours", N_("Ваши работы")},
}};
inline constexpr std::string_view kPickerTitle = N_("Раздел комьюнити");
struct PickerModel {
  bool sectionMode = false;
  std::span<const Segment> segments;
  std::optional<std::size_t> selected;
  bool enabled = false;
};
PickerModel pickerModel(const NativeChromeState& state);
// What selecting the segment `tag` sends, or nothing when it is already selected.
std::optional<std::string> pickerTap(const NativeChromeState& state, std::string_view tag);

// The publication filter of the community tab; an item sends "community." + its tag.
inline constexpr std::array<Segment, 3> kFilterItems = {{
    {"templates", N_("Все публикации")},
    {"saved", N_("Сохранённое")},
    {"yours", N_("Мои публикации")},
}};
inline constexpr Control kFilterMenu = {"community.templates", N_("Фильтр публикаций"),
                                        "line.3.horizontal.decrease"};
struct FilterModel {
  std::string_view valueTitle;  // the current filter's title, for screen readers
  std::optional<std::size_t> checked;
  bool enabled = false;
};
FilterModel filterModel(const NativeChromeState& state);

// The editor's toolbar: apart from the bar's own controls, the project actions (inline on a wide
// window, else in this menu) and the tools.
inline constexpr Control kProjectMenu = {"", N_("Действия проекта"), "ellipsis"};
inline constexpr auto kTools = actionsIn<Placement::tools>();
inline constexpr std::string_view kSelectedValue = N_("Выбрано");
struct EditorToolbarModel {
  bool inlineActions = false;  // undo, redo, layers and plugins in the bar, or in a menu
  bool menuEnabled = false;
  std::optional<std::size_t> activeTool;  // index in kTools
};
EditorToolbarModel editorToolbarModel(const NativeChromeState& state, SizeClass sizeClass);

// The playback controls, in their three groups: canvas (expand), transport (toggle, loop) and
// history (previous, next), each with the face the page's flags give it.
inline constexpr std::string_view kEnabledValue = N_("Включено");
struct PlaybackButton {
  Control control;
  bool accent = false;
  std::string_view value;  // "" or kEnabledValue
  bool enabled = false;
  bool operator==(const PlaybackButton& other) const {
    return control.action == other.control.action && control.label == other.control.label &&
           control.symbol == other.control.symbol && accent == other.accent &&
           value == other.value && enabled == other.enabled;
  }
};
struct PlaybackModel {
  PlaybackButton expand, toggle, loop, previous, next;
};
PlaybackModel playbackModel(const NativeChromeState& state);

// The account button.
inline constexpr ChromeAction kAccountButton = actionsIn<Placement::account>()[0];

// The community search field's text and focus, kept in step with the page.
inline constexpr std::string_view kSearchPlaceholder = N_("Поиск в комьюнити");
inline constexpr std::string_view kClearSearch = N_("Очистить поиск");
class SearchFieldState {
 public:
  // The field came on screen.
  void appear(const NativeChromeState& state);
  // The page published a new state.
  void follow(const NativeChromeState& next);
  // The user changed the text: returns what the field keeps and sends (at most 200 UTF-16
  // units, cut at whole characters).
  const std::string& edit(std::string_view text);
  // The clear button: the text is emptied and "" is sent.
  const std::string& clear();
  void setFocused(bool focused, const NativeChromeState& state);

  const std::string& query() const { return query_; }
  bool focused() const { return focused_; }
  bool showsClear() const { return !query_.empty(); }

 private:
  std::string query_;
  bool focused_ = false;
  // The page's query and section as last seen, to tell what a new state changed.
  std::optional<std::string> pageQuery_;
  std::optional<std::string> section_;
};

}  // namespace trevolin::chrome
