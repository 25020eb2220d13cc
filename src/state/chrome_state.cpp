/*
 * Turns the page's JSON into a checked chrome state and answers what that state permits.
 * fromMessage first checks object shapes, key names and total size, then reads each field by type,
 * and last runs isValid for ranges, known names and unique button ids; a failure at any step
 * rejects the whole record. The allows functions and keepsSheet then decide from the stored fields
 * alone and change nothing. They compare names as plain strings, so they rely on the closed name
 * lists that isValid enforces.
 */
#include "state/chrome_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_set>

#include "common/text.h"
#include "common/uuid.h"
#include "state/sheet_request.h"

namespace trevolin {
namespace {

constexpr double kMaxCoordinate = 16384;
constexpr std::size_t kMaxContentButtons = 32;
constexpr std::size_t kMaxStateBytes = 32768;
constexpr std::size_t kMaxTitleCharacters = 120;
constexpr std::size_t kMaxQueryUnits = 200;
constexpr std::size_t kMaxButtonIdBytes = 64;
constexpr std::size_t kMaxButtonLabelUnits = 120;

// Every key a state message may carry. A new field needs its name here, a larger array size and a
// read in fromMessage; a size larger than the list would leave empty entries, and an empty key
// would then be accepted.
constexpr std::array<std::string_view, 22> kStateKeys = {"version",
                                                         "scopeID",
                                                         "screen",
                                                         "page",
                                                         "title",
                                                         "modalOpen",
                                                         "closing",
                                                         "canUndo",
                                                         "canRedo",
                                                         "playing",
                                                         "loop",
                                                         "expanded",
                                                         "playbackVisible",
                                                         "activeTool",
                                                         "communityTab",
                                                         "playbackFrame",
                                                         "communityFrame",
                                                         "accountFrame",
                                                         "communitySection",
                                                         "communityQuery",
                                                         "communitySearchFrame",
                                                         "contentButtons"};

bool oneOf(std::string_view value, std::span<const std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Explicit ASCII ranges keep the test independent of the locale. Bytes of multi-byte UTF-8
// characters fail it, so in an accepted id the byte count equals the character count.
bool isButtonIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isFrameObject(const Json& v) {
  return json::hasExactKeys(v, {"x", "y", "width", "height"});
}

// Typed reading. Each reader returns false when the value has the wrong type.
bool read(const Json& v, NativeContentButton& out);
// Declared ahead of the templates because readOptional calls it for contentButtons. Lookup from a
// template would not find an overload declared later in this unnamed namespace.
bool read(const Json& v, std::vector<NativeContentButton>& out);

bool read(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool read(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// Integers convert too, so a coordinate may be written as 12 or 12.5.
bool read(const Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

// Needs all four members but ignores extra ones; where extras must be refused, isFrameObject runs
// beforehand. On failure out may be partly filled, so the caller has to discard it.
bool read(const Json& v, NativeChromeFrame& out) {
  if (!v.is_object()) return false;
  auto field = [&v](const char* key, double& target) {
    auto it = v.find(key);
    return it != v.end() && read(*it, target);
  };
  return field("x", out.x) && field("y", out.y) && field("width", out.width) &&
         field("height", out.height);
}

// The type of out picks the read overload, so the field's declared type decides which JSON type is
// accepted. Unlike in readOptional, null fails here.
template <typename T>
bool readRequired(const Json& object, const char* key, T& out) {
  auto it = object.find(key);
  return it != object.end() && read(*it, out);
}

// Optional fields: missing and null both read as absent.
template <typename T>
bool readOptional(const Json& object, const char* key, std::optional<T>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  // Read into a local first, so a value of the wrong type leaves out as it was.
  T value{};
  if (!read(*it, value)) return false;
  out = std::move(value);
  return true;
}

// Unknown keys pass unnoticed here; hasContentButtonShapes has to refuse them before this runs.
bool read(const Json& v, NativeContentButton& out) {
  return v.is_object() && readRequired(v, "id", out.id) && readRequired(v, "label", out.label) &&
         readOptional(v, "symbol", out.symbol) && readRequired(v, "frame", out.frame) &&
         readRequired(v, "disabled", out.disabled) && readRequired(v, "prominent", out.prominent) &&
         readRequired(v, "modal", out.modal);
}

bool read(const Json& v, std::vector<NativeContentButton>& out) {
  if (!v.is_array()) return false;
  // The allocation follows the message's array length, which fromMessage has already limited to
  // kMaxContentButtons.
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!read(v[i], out[i])) return false;
  }
  return true;
}

bool readVersion(const Json& object, int64_t& out) {
  auto it = object.find("version");
  // A number with a fraction part is refused even when whole: 1 passes, 1.0 does not.
  if (it == object.end() || !it->is_number_integer()) return false;
  // An unsigned value above INT64_MAX would wrap in the conversion below; 18446744073709551615,
  // for instance, would turn into -1.
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t{INT64_MAX}) return false;
  out = it->get<int64_t>();
  return true;
}

bool hasContentButtonShapes(const Json& buttons) {
  if (!buttons.is_array() || buttons.size() > kMaxContentButtons) return false;
  for (const Json& button : buttons) {
    if (!button.is_object()) return false;
    // Keys in a JSON object are unique, so six hits mean that all six required keys are there. A
    // button with five of them plus symbol counts 5 and is refused.
    std::size_t required = 0;
    for (auto it = button.begin(); it != button.end(); ++it) {
      const std::string& key = it.key();
      if (key == "id" || key == "label" || key == "frame" || key == "disabled" ||
          key == "prominent" || key == "modal") {
        ++required;
      } else if (key != "symbol") {
        return false;
      }
    }
    // The count is tested first: indexing a const object with a key it lacks is not allowed, and
    // six hits guarantee that frame exists.
    if (required != 6 || !isFrameObject(button["frame"])) return false;
  }
  return true;
}

}  // namespace

bool isAllowedSymbol(std::string_view symbol) {
  return oneOf(symbol, kContentSymbols);
}

// Positions may be negative, sizes may not: x = -16384 passes, width = -1 fails. A zero size is
// still valid, so the page can publish an empty frame without losing the whole record; isUsable is
// the stricter test for showing a control.
bool NativeChromeFrame::isValidFrame() const {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
         std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate && width >= 0 &&
         width <= kMaxCoordinate && height >= 0 && height <= kMaxCoordinate;
}

bool NativeChromeFrame::isUsable() const {
  return isValidFrame() && width > 0 && height > 0;
}

bool NativeContentButton::isValid() const {
  if (id.empty() || id.size() > kMaxButtonIdBytes ||
      !std::all_of(id.begin(), id.end(), isButtonIdCharacter)) {
    return false;
  }
  // Counted in UTF-16 units, unlike the id's bytes: a Cyrillic letter takes one unit and an emoji
  // outside the basic plane two, so 60 such emoji fill the limit.
  if (label.empty() || text::utf16Length(label) > kMaxButtonLabelUnits) return false;
  // An absent symbol is fine, but an empty string is not, since it is not in the list.
  if (symbol && !isAllowedSymbol(*symbol)) return false;
  return frame.isUsable();
}

std::optional<NativeChromeState> NativeChromeState::fromMessage(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // These two frames must have exactly the four members. playbackFrame and communityFrame only go
  // through the typed read, which tolerates extras.
  for (const char* key : {"accountFrame", "communitySearchFrame"}) {
    auto it = value.find(key);
    if (it != value.end() && !it->is_null() && !isFrameObject(*it)) return std::nullopt;
  }
  if (auto it = value.find("contentButtons"); it != value.end() && !it->is_null()) {
    if (!hasContentButtonShapes(*it)) return std::nullopt;
  }
  // One unknown key rejects the entire message, so the page cannot send a new field before
  // kStateKeys lists it.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!oneOf(std::string_view(it.key()), kStateKeys)) return std::nullopt;
  }
  // The size first: it bounds what the title's segmentation (in isValid) may scan.
  if (json::compactSize(value, kMaxStateBytes) > kMaxStateBytes) return std::nullopt;

  NativeChromeState s;
  // Fifteen required and seven optional fields, together the 22 names of kStateKeys. The chain
  // stops at the first mismatch, and the half-filled record never leaves this function.
  bool typed =
      readVersion(value, s.version) && readRequired(value, "scopeID", s.scopeID) &&
      readRequired(value, "screen", s.screen) && readRequired(value, "page", s.page) &&
      readRequired(value, "title", s.title) && readRequired(value, "modalOpen", s.modalOpen) &&
      readRequired(value, "closing", s.closing) && readRequired(value, "canUndo", s.canUndo) &&
      readRequired(value, "canRedo", s.canRedo) && readRequired(value, "playing", s.playing) &&
      readRequired(value, "loop", s.loop) && readRequired(value, "expanded", s.expanded) &&
      readRequired(value, "playbackVisible", s.playbackVisible) &&
      readRequired(value, "activeTool", s.activeTool) &&
      readRequired(value, "communityTab", s.communityTab) &&
      readOptional(value, "playbackFrame", s.playbackFrame) &&
      readOptional(value, "communityFrame", s.communityFrame) &&
      readOptional(value, "accountFrame", s.accountFrame) &&
      readOptional(value, "communitySection", s.communitySection) &&
      readOptional(value, "communityQuery", s.communityQuery) &&
      readOptional(value, "communitySearchFrame", s.communitySearchFrame) &&
      readOptional(value, "contentButtons", s.contentButtons);
  if (!typed || !s.isValid()) return std::nullopt;
  return s;
}

bool NativeChromeState::isValid() const {
  if (version != 1) return false;
  if (!uuid::isValid(scopeID)) return false;
  if (!oneOf(screen, kScreenNames) || !oneOf(page, kPageNames) || !oneOf(activeTool, kToolNames) ||
      !oneOf(communityTab, kCommunityTabNames)) {
    return false;
  }
  if (!text::graphemesAtMost(title, kMaxTitleCharacters)) return false;
  // Only finite, in-range values are demanded here; whether a frame is big enough to use is
  // decided by the individual allows checks.
  for (const auto* frame :
       {&playbackFrame, &communityFrame, &accountFrame, &communitySearchFrame}) {
    if (*frame && !(*frame)->isValidFrame()) return false;
  }
  if (communitySection && !oneOf(*communitySection, kCommunitySectionNames)) return false;
  if (communityQuery && text::utf16Length(*communityQuery) > kMaxQueryUnits) return false;
  if (contentButtons) {
    if (contentButtons->size() > kMaxContentButtons) return false;
    // The views point into the buttons' own ids, which stay unchanged while the set lives. A
    // duplicate makes insert report false and the state invalid; allowsContentButton depends on
    // this, as it takes the first button with a matching id.
    std::unordered_set<std::string_view> ids;
    for (const auto& button : *contentButtons) {
      if (!button.isValid() || !ids.insert(button.id).second) return false;
    }
  }
  return true;
}

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed.
const ChromeAction* chromeAction(std::string_view id) {
  const auto* row = std::find_if(std::begin(kChromeActions), std::end(kChromeActions),
                                 [id](const ChromeAction& a) { return a.id == id; });
  return row == std::end(kChromeActions) ? nullptr : row;
}

bool NativeChromeState::allows(std::string_view action) const {
  // These conditions block every action before its rule is looked at.
  if (scopeID == kNoScopeID || modalOpen || closing) return false;
  const ChromeAction* row = chromeAction(action);
  if (!row) return false;
  bool home = screen == "home";
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new rule; until it has a case, the final return refuses it. For "playback.previous" in the
  // editor with playbackVisible true and canUndo false, the playbackUndo rule gives false, while
  // "playback.toggle" is still allowed.
  switch (row->rule) {
    case ActionRule::anyTab:
      return home;
    case ActionRule::homePage:
      return home && page == "home";
    case ActionRule::communityPage:
      return home && page == "community";
    case ActionRule::communitySection:
      return home && page == "community" && communitySection.has_value();
    case ActionRule::account:
      return home && accountFrame && accountFrame->isUsable();
    case ActionRule::editor:
      return !home;
    case ActionRule::undo:
      return !home && canUndo;
    case ActionRule::redo:
      return !home && canRedo;
    case ActionRule::playback:
      return !home && playbackVisible;
    case ActionRule::playbackUndo:
      return !home && playbackVisible && canUndo;
    case ActionRule::playbackRedo:
      return !home && playbackVisible && canRedo;
  }
  return false;
}

// The search needs both a shown section and a frame with a positive size; the section's name does
// not matter.
bool NativeChromeState::allowsCommunitySearch() const {
  return scopeID != kNoScopeID && screen == "home" && page == "community" && !modalOpen &&
         !closing && communitySection && communitySearchFrame && communitySearchFrame->isUsable();
}

bool NativeChromeState::allowsContentButton(std::string_view id) const {
  if (scopeID == kNoScopeID || closing || !contentButtons) return false;
  auto button = std::find_if(contentButtons->begin(), contentButtons->end(),
                             [id](const NativeContentButton& b) { return b.id == id; });
  // An open modal does not block content buttons as it blocks chrome actions; it selects among
  // them. While modalOpen is true only buttons marked modal respond, and while it is false only
  // the others.
  return button != contentButtons->end() && button->isValid() && !button->disabled &&
         button->modal == modalOpen;
}

// The caller must name the scope that is current now, so a request made under an earlier scope is
// refused.
bool NativeChromeState::allowsCreatorSheet(std::string_view id) const {
  return scopeID != kNoScopeID && id == scopeID && screen == "home" &&
         (page == "settings" || page == "community") && !modalOpen && !closing;
}

// Looser than the checks for opening: modalOpen is not consulted, so a modal on the page does not
// end an open sheet. A change of scope, leaving the home screen, closing, or a page outside the
// kind's own list does.
bool NativeChromeState::keepsSheet(const NativeSheetRequest& sheet) const {
  if (sheet.scopeID != scopeID || screen != "home" || closing) return false;
  return oneOf(page, sheetKind(sheet.kind).pages);
}

// The state to start from without a page message. Its scope is kNoScopeID, so all four allows
// functions refuse everything under it, although screen and page already name the home page.
NativeChromeState defaultChromeState() {
  NativeChromeState s;
  s.version = 1;
  s.scopeID = std::string(kNoScopeID);
  s.screen = "home";
  s.page = "home";
  s.title = "Trevolin";
  s.loop = true;
  s.activeTool = "movement";
  s.communityTab = "templates";
  return s;
}

}  // namespace trevolin
