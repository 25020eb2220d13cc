/*
 * Turns the state the page publishes into what the chrome should show and which action a tap
 * means, without touching a widget. The free functions keep nothing between calls: the same state
 * gives the same plan, model or action id, and an empty result from a tap function means there is
 * nothing to send. SearchFieldState is the exception, as it holds the text being typed: call
 * appear() when the field is shown, then follow() with later states.
 */
#include "chrome/chrome_layout.h"

#include <algorithm>

#include "chrome/chrome_constants.h"
#include "common/text.h"
#include "state/localized.h"

namespace trevolin::chrome {
namespace {

// A template so that it serves the segment and the filter tables alike; the items need only a
// `tag`. An unknown tag gives no index, which leaves nothing selected.
template <typename Items>
std::optional<std::size_t> indexOf(const Items& items, std::string_view tag) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].tag == tag) return i;
  }
  return std::nullopt;
}

// A playback button's resting face: its row's.
Control face(std::string_view id) {
  // The result is used unchecked, so `id` must be one the action table holds.
  const ChromeAction& row = *chromeAction(id);
  return {row.id, row.label, row.symbol};
}

// Looks at the size alone, not at the position; a frame of 120 by 0 has no area.
bool hasArea(const std::optional<NativeChromeFrame>& frame) {
  return frame && frame->width > 0 && frame->height > 0;
}

bool modalOrClosing(const NativeChromeState& state) {
  return state.modalOpen || state.closing;
}

// `planned` must already imply that the frame is present, as it is read without a further check. A
// modal or closing page keeps the overlay planned but hidden and without input.
PlacedOverlay placed(bool planned, const NativeChromeState& state,
                     const std::optional<NativeChromeFrame>& frame) {
  PlacedOverlay overlay;
  overlay.planned = planned;
  if (!planned) return overlay;
  overlay.frame = *frame;
  overlay.modalHidden = modalOrClosing(state);
  overlay.takesInput = !overlay.modalHidden;
  return overlay;
}

}  // namespace

// The limit itself is still compact: 600 gives compact, 601 regular.
SizeClass sizeClassFor(int windowWidth) {
  return windowWidth > kRegularWidthAbove ? SizeClass::regular : SizeClass::compact;
}

bool isEditor(const NativeChromeState& state) {
  return state.screen == "editor";
}

// The page is left out for the editor, so a change of page behind it does not count as a new
// route.
std::string routeKey(const NativeChromeState& state) {
  return isEditor(state) ? std::string("editor") : "home:" + state.page;
}

// Cuts the prefix by length without checking it, so pass only tab rows: "page.community" gives
// "community". The view points into the row's id.
std::string_view tabPage(const ChromeAction& tab) {
  return tab.id.substr(std::string_view("page.").size());
}

std::optional<std::size_t> selectedTab(const NativeChromeState& state) {
  if (state.screen != "home") return std::nullopt;
  for (std::size_t i = 0; i < kTabs.size(); ++i) {
    if (tabPage(kTabs[i]) == state.page) return i;
  }
  return std::nullopt;
}

bool layerActive(const NativeChromeState& state) {
  return isEditor(state) || selectedTab(state).has_value();
}

// The home tab, and a page without a tab, get the fixed name; other tabs get their translated
// label, and the editor the title just as the page sent it.
std::string headerTitle(const NativeChromeState& state, std::string_view language) {
  if (isEditor(state)) return state.title;
  auto tab = selectedTab(state);
  if (!tab || tabPage(kTabs[*tab]) == "home") return "Trevolin";
  return std::string(localized(kTabs[*tab].label, language));
}

// A tap on the tab already shown gives nothing, so the page is not asked to go where it is.
std::optional<std::string_view> tabTap(const NativeChromeState& state, const ChromeAction& tab) {
  if (tabPage(tab) == state.page) return std::nullopt;
  return tab.id;
}

bool slotBlocked(const NativeChromeState& state) {
  return state.scopeID == kNoScopeID || modalOrClosing(state);
}

// The overlays depend on the route, but the content buttons do not: they need only an open
// document that is not closing. The plan points into `state`, so it must not outlive it.
OverlayPlan planOverlays(const NativeChromeState& state) {
  OverlayPlan plan;
  bool active = layerActive(state);
  bool home = active && state.screen == "home";
  bool community = home && state.page == "community";
  plan.picker = placed(community && state.communityFrame && state.communityFrame->isUsable(), state,
                       state.communityFrame);
  plan.search = placed(community && state.communitySection && hasArea(state.communitySearchFrame),
                       state, state.communitySearchFrame);
  // The search field takes input by its own rule, which also checks the frame's validity.
  plan.search.takesInput = plan.search.planned && state.allowsCommunitySearch();
  plan.account = placed(home && state.accountFrame && state.accountFrame->isUsable(), state,
                        state.accountFrame);
  plan.playback =
      placed(active && isEditor(state) && state.playbackVisible && hasArea(state.playbackFrame),
             state, state.playbackFrame);
  if (state.scopeID == kNoScopeID || state.closing || !state.contentButtons) return plan;
  for (const auto& item : *state.contentButtons) {
    // Exactly one group shows at a time: the modal buttons while a modal is open, the others while
    // none is.
    if (item.modal != state.modalOpen) continue;
    // A button that may not be tapped is still listed, with false beside it.
    plan.contentButtons.push_back({&item, state.allowsContentButton(item.id)});
  }
  return plan;
}

// A published section switches the picker from tabs to sections. In both modes the single action
// "community.templates" decides whether it is enabled.
PickerModel pickerModel(const NativeChromeState& state) {
  PickerModel model;
  model.sectionMode = state.communitySection.has_value();
  if (model.sectionMode) {
    model.segments = kSectionSegments;
    model.selected = indexOf(kSectionSegments, *state.communitySection);
  } else {
    model.segments = kTabSegments;
    model.selected = indexOf(kTabSegments, state.communityTab);
  }
  model.enabled = state.allows("community.templates");
  return model;
}

// Must choose its mode as pickerModel does, or a tag would get the wrong prefix: "templates"
// becomes "community.templates" for a tab and "community.section.templates" for a section.
std::optional<std::string> pickerTap(const NativeChromeState& state, std::string_view tag) {
  if (state.communitySection) {
    if (tag == *state.communitySection) return std::nullopt;
    return "community.section." + std::string(tag);
  }
  if (tag == state.communityTab) return std::nullopt;
  return "community." + std::string(tag);
}

FilterModel filterModel(const NativeChromeState& state) {
  FilterModel model;
  model.checked = indexOf(kFilterItems, state.communityTab);
  // With an unknown tab the first item lends its title, though nothing is checked.
  model.valueTitle = kFilterItems[model.checked.value_or(0)].label;
  model.enabled = state.allows(kFilterMenu.action);
  return model;
}

EditorToolbarModel editorToolbarModel(const NativeChromeState& state, SizeClass sizeClass) {
  EditorToolbarModel model;
  model.inlineActions = sizeClass == SizeClass::regular;
  model.menuEnabled = state.scopeID != kNoScopeID && !modalOrClosing(state);
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    // The active tool comes without the "tool." prefix the ids have; if none matches, no tool is
    // marked.
    if (kTools[i].id.substr(std::string_view("tool.").size()) == state.activeTool) {
      model.activeTool = i;
    }
  }
  return model;
}

// Expand and loop report an on state. Play and pause pass false, since their label and icon
// already change with the state.
PlaybackModel playbackModel(const NativeChromeState& state) {
  auto button = [&](Control control, bool on) {
    return PlaybackButton{control, on, on ? kEnabledValue : std::string_view(),
                          state.allows(control.action)};
  };
  PlaybackModel model;
  // Only the label and icon are replaced below; the action stays, so the same tap expands and
  // shrinks.
  Control expand = face("playback.expand");
  if (state.expanded) {
    expand = {expand.action, N_("Обычный размер холста"), "arrow.down.right.and.arrow.up.left"};
  }
  model.expand = button(expand, state.expanded);
  model.toggle = state.playing
                     ? button({"playback.toggle", N_("Пауза"), "pause.fill"}, false)
                     : button({"playback.toggle", N_("Воспроизвести"), "play.fill"}, false);
  // Not by colour alone: looping shows the loop, playing once the straight arrows.
  Control loop = face("playback.loop");
  loop.symbol = state.loop ? "repeat" : "repeat.off";
  model.loop = button(loop, state.loop);
  model.previous = button(face("playback.previous"), false);
  model.next = button(face("playback.next"), false);
  return model;
}

// Also records the page's query and section, the baseline follow() compares with.
void SearchFieldState::appear(const NativeChromeState& state) {
  query_ = state.communityQuery.value_or("");
  focused_ = false;
  pageQuery_ = state.communityQuery;
  section_ = state.communitySection;
}

// A new query from the page does not overwrite text while the user is typing, but a new section
// does. With "cat" typed and focused, a published "ca" leaves "cat"; a section change then sets
// "ca".
void SearchFieldState::follow(const NativeChromeState& next) {
  if (next.communityQuery != pageQuery_ && !focused_) query_ = next.communityQuery.value_or("");
  if (next.communitySection != section_) query_ = next.communityQuery.value_or("");
  pageQuery_ = next.communityQuery;
  section_ = next.communitySection;
  // A modal takes the keyboard; so does the page closing, where the field goes away too.
  if (modalOrClosing(next)) setFocused(false, next);
}

// Returns the text the field should now show, which may be shorter than what was typed. The cap
// matches the 200 units above which sendCommunitySearch drops a search.
const std::string& SearchFieldState::edit(std::string_view text) {
  query_ = std::string(text::capUtf16(text, kSearchMaxUnits));
  return query_;
}

// Focus and the remembered page query stay as they are.
const std::string& SearchFieldState::clear() {
  query_.clear();
  return query_;
}

// Losing focus puts the page's query back, so text the page has not taken up is dropped. A
// repeated call with the same focus changes nothing.
void SearchFieldState::setFocused(bool focused, const NativeChromeState& state) {
  if (focused == focused_) return;
  focused_ = focused;
  if (!focused_) query_ = state.communityQuery.value_or("");
}

}  // namespace trevolin::chrome
