/*
 * Describes messages as compile-time data: a field row pairs a name with a type, field arrays make
 * up records, and choices list permitted strings. Rows refer to a record or choice by its name as
 * text, not by pointer, so a field may name a record that is declared further down. A reader
 * follows such a name through findRecord or findChoice. The rows hold only views and spans, so
 * what they point at must have static lifetime, as the literals and namespace-scope arrays here
 * do.
 */
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "state/chrome_state.h"
#include "state/creator_stats.h"
#include "state/preferences.h"
#include "state/sheet_request.h"

// The shape of what crosses the bridge: the fields of each request, reply and event, the
// records they carry and the sets of names a field may hold. The operation table
// (bridge/operations.h) and the event table (bridge/events.h) point here; the web developer's
// types (sdk/js/index.d.ts) and the protocol reference (docs/protocol.md) are generated from
// these tables, and tests hold them against the decoders.
namespace trevolin::protocol {

// The kind also decides how a Type's `name` is read: literal, choice, record and list need one,
// while the other kinds leave it empty.
enum class Kind {
  text,     // a JSON string
  flag,     // a JSON boolean
  integer,  // a JSON number without a fraction
  number,   // any JSON number
  json,     // any JSON value
  literal,  // exactly the JSON value `name` spells ("1", "true")
  choice,   // a string of the choice named `name`
  record,   // an object of the record named `name`
  list,     // an array of the record named `name`
  pixels,   // an export frame's RGBA bytes, handed over outside the JSON (not a JSON value)
};

// `name` is JSON text for a literal, a row of kChoices for a choice, and a row of kRecords for a
// record or a list. It is a view, so pass string literals or other static text.
struct Type {
  Kind kind;
  std::string_view name = {};
};

inline constexpr Type kText{Kind::text};
inline constexpr Type kFlag{Kind::flag};
inline constexpr Type kInteger{Kind::integer};
inline constexpr Type kNumber{Kind::number};
inline constexpr Type kAnyJson{Kind::json};
inline constexpr Type kPixels{Kind::pixels};
// Takes JSON source, not a plain value: literal("1") means the number 1, while the string "1"
// would need its quotes inside the argument.
constexpr Type literal(std::string_view json) {
  return {Kind::literal, json};
}
// Nothing is looked up here, so a misspelled name still compiles; it shows only when findChoice
// returns null for it.
constexpr Type choice(std::string_view name) {
  return {Kind::choice, name};
}
constexpr Type record(std::string_view name) {
  return {Kind::record, name};
}
// Names the record of one element, not of the array. A limit on the number of elements has no
// member of its own and stands in the field's `about` text.
constexpr Type list(std::string_view name) {
  return {Kind::list, name};
}

// Covers only a missing or null value. With `optional` a null is still not valid, and whether an
// empty string or zero will do is said in the field's `about`.
enum class Presence {
  required,
  optional,  // may be left out
  nullable,  // may be left out or null
};

// Rows are filled by position, so the order of the members matters: a row that gives an example
// must also spell out its presence and `about`.
struct Field {
  std::string_view name;
  Type type;
  // Short rows rely on this default: {"canUndo", kFlag} is a field that must be present.
  Presence presence = Presence::required;
  // What it means and the rules the shell holds it to, for the reference and the types.
  std::string_view about = {};
  // A valid value as JSON text, where the empty string, 0, false or the first choice is not.
  std::string_view example = {};
};

using Fields = std::span<const Field>;

// `fields` only points at an array, so that array must be a static one declared before the row
// that uses it.
struct Record {
  std::string_view name;
  Fields fields;
  std::string_view about;
};

// `values` views the array it is given, so a value added to that array shows up here without a
// second edit.
struct Choice {
  std::string_view name;
  std::span<const std::string_view> values;
  std::string_view about;
};

// ---- Choices --------------------------------------------------------------------------------

inline constexpr auto kChromeActionIDs = [] {
  // A Choice needs the names side by side in memory, but kChromeActions keeps each id inside a
  // larger row, so the ids are gathered into an array of their own at compile time. Its size
  // follows the action table, so a new action is picked up without a change here.
  std::array<std::string_view, std::size(kChromeActions)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kChromeActions[i].id;
  return ids;
}();

// The order of a choice's values counts: its first value serves as the sample for fields that give
// no example of their own.
inline constexpr Choice kChoices[] = {
    {"Screen", kScreenNames, "The screen the page shows."},
    {"Page", kPageNames, "The tab of the home screen."},
    {"Tool", kToolNames, "The editor's tool."},
    {"CommunityTab", kCommunityTabNames, "The tab of the community page."},
    {"CommunitySection", kCommunitySectionNames, "The section of the community's templates."},
    {"ButtonSymbol", kContentSymbols, "The icon of a content button."},
    {"ChromeActionID", kChromeActionIDs, "What a tap on the native chrome asks the page to do."},
    {"Theme", kThemes, "The colour scheme: follow the desktop, light, dark (midnight is dark)."},
    {"Language", kLanguages, "The language of the native texts and of number formats."},
    {"Accent", kAccents, "The accent colour; every one is accepted and drawn as blue."},
    {"PublicationKind", kPublicationKinds, "What a publication is."},
    {"MainMenuAction", kMainMenuActions, "The action chosen in the main menu."},
};

// ---- Records --------------------------------------------------------------------------------

inline constexpr char kUuidExample[] = R"("7c9e6679-7425-40de-944b-e07fc1f90ae7")";

// A width or height of 0 is within range here. A field that needs a real area has to say so
// itself, as the content button's frame does with "not empty".
inline constexpr Field kChromeFrame[] = {
    {"x", kNumber, Presence::required,
     "CSS pixels from the web view's left edge, at most 16384 away"},
    {"y", kNumber, Presence::required,
     "CSS pixels from the web view's top edge, at most 16384 away"},
    {"width", kNumber, Presence::required, "0 to 16384 CSS pixels"},
    {"height", kNumber, Presence::required, "0 to 16384 CSS pixels"},
};

// The id, label and frame carry examples because an empty string or a frame of zeros would break
// their own rules; the other fields do without one.
inline constexpr Field kContentButton[] = {
    {"id", kText, Presence::required,
     "1 to 64 of A-Z, a-z, 0-9, \"-\" and \"_\"; a tap sends it back in contentAction", R"("new")"},
    {"label", kText, Presence::required, "1 to 120 UTF-16 code units", R"("New animation")"},
    {"symbol", choice("ButtonSymbol"), Presence::nullable},
    {"frame", record("ChromeFrame"), Presence::required, "not empty",
     R"({"x":16,"y":16,"width":120,"height":44})"},
    {"disabled", kFlag},
    {"prominent", kFlag, Presence::required, "drawn in the accent colour"},
    {"modal", kFlag, Presence::required, "still tappable while the page is modal"},
};

// The nullable frames double as switches: the layout plans no playback bar, picker, account button
// or search field when its frame is left out. The flags are required, so a state is published
// whole and not as a difference from the last one.
inline constexpr Field kChromeState[] = {
    {"version", literal("1")},
    {"scopeID", kText, Presence::required,
     "a UUID naming the open document; \"00000000-0000-0000-0000-000000000000\" when none is",
     kUuidExample},
    {"screen", choice("Screen")},
    {"page", choice("Page")},
    {"title", kText, Presence::required, "at most 120 characters; the editor's title"},
    {"modalOpen", kFlag, Presence::required, "the page shows a modal: the chrome takes no taps"},
    {"closing", kFlag, Presence::required, "the document is closing: the chrome takes no taps"},
    {"canUndo", kFlag},
    {"canRedo", kFlag},
    {"playing", kFlag},
    {"loop", kFlag},
    {"expanded", kFlag},
    {"playbackVisible", kFlag},
    {"activeTool", choice("Tool")},
    {"communityTab", choice("CommunityTab")},
    {"playbackFrame", record("ChromeFrame"), Presence::nullable, "where the playback bar goes"},
    {"communityFrame", record("ChromeFrame"), Presence::nullable, "where the section picker goes"},
    {"accountFrame", record("ChromeFrame"), Presence::nullable, "where the account button goes"},
    {"communitySection", choice("CommunitySection"), Presence::nullable},
    {"communityQuery", kText, Presence::nullable, "at most 200 UTF-16 code units"},
    {"communitySearchFrame", record("ChromeFrame"), Presence::nullable,
     "where the community search goes"},
    {"contentButtons", list("ContentButton"), Presence::nullable,
     "at most 32, each id once; the whole state is at most 32 KB of JSON"},
};

// All three fields are required, so a change of one still carries the other two.
inline constexpr Field kPreferences[] = {
    {"theme", choice("Theme")},
    {"language", choice("Language")},
    {"accent", choice("Accent")},
};

// Empty text is valid in these fields but they are still required: clearing a bio means sending
// "", not leaving the field out.
inline constexpr Field kCreatorProfile[] = {
    {"displayName", kText, Presence::required,
     "at most 64 UTF-16 code units, no control or format characters; empty: the Telegram name"},
    {"bio", kText, Presence::required, "at most 240 UTF-16 code units"},
    {"telegramChannel", kText, Presence::required,
     "at most 64 UTF-16 code units: empty, \"@name\", \"name\" or a t.me link"},
};

// The upper bound, 9007199254740991, is the largest integer up to which a JavaScript number keeps
// every whole value exact; a larger count could change on its way through the page.
inline constexpr Field kCreatorStatsSummary[] = {
    {"publications", kInteger, Presence::required, "0 to 2^53 - 1"},
    {"views", kInteger, Presence::required, "0 to 2^53 - 1"},
    {"installs", kInteger, Presence::required, "0 to 2^53 - 1; installs and copies"},
    {"saves", kInteger, Presence::required, "0 to 2^53 - 1"},
};

// The id alone is not a key: a template and another kind of publication may share one, so compare
// kind and id together.
inline constexpr Field kCreatorStatsItem[] = {
    {"id", kText, Presence::required, "1 to 128 UTF-16 code units; kind and id name it once",
     R"("orbit")"},
    {"title", kText, Presence::required, "1 to 160 UTF-16 code units", R"("Orbit")"},
    {"kind", choice("PublicationKind")},
    {"views", kInteger, Presence::required, "0 to 2^53 - 1"},
    {"installs", kInteger, Presence::required, "0 to 2^53 - 1"},
    {"saves", kInteger, Presence::required, "0 to 2^53 - 1"},
};

// The order of `items` is part of the data, so a reader must not sort them again. The sample time
// takes 20 of the 40 units, which leaves room for fractions of a second and an offset.
inline constexpr Field kCreatorStats[] = {
    {"summary", record("CreatorStatsSummary")},
    {"items", list("CreatorStatsItem"), Presence::required, "at most 50, in the order shown"},
    {"trackingSince", kText, Presence::required,
     "an internet date-time (RFC 3339) of at most 40 UTF-16 code units",
     R"("2026-01-15T09:00:00Z")"},
};

// Only the duration may have a fraction: 2.5 seconds fits, while a rate of 29.97 frames does not,
// as `fps` is an integer.
inline constexpr Field kNewProject[] = {
    {"title", kText, Presence::required, "what the user named the project"},
    {"width", kInteger, Presence::required, "pixels"},
    {"height", kInteger, Presence::required, "pixels"},
    {"duration", kNumber, Presence::required, "seconds"},
    {"fps", kInteger, Presence::required, "frames per second"},
    {"transparent", kFlag, Presence::required, "a transparent background"},
};

// The choice travels as an object with one field, not as a bare string.
inline constexpr Field kMainMenuChoice[] = {
    {"action", choice("MainMenuAction")},
};

// Stands after the field arrays because its rows take spans of them. A new record needs a row here
// as well as its array, or record() and list() types that name it lead nowhere.
inline constexpr Record kRecords[] = {
    {"ChromeState", kChromeState, "What the native chrome shows, as the page publishes it."},
    {"ChromeFrame", kChromeFrame,
     "A rectangle in the web view's CSS pixels where the page keeps room for a native control."},
    {"ContentButton", kContentButton, "A native button drawn over the page's content."},
    {"Preferences", kPreferences, "The interface's theme, language and accent."},
    {"CreatorProfile", kCreatorProfile, "The creator's public profile."},
    {"CreatorStats", kCreatorStats, "How the creator's publications are doing."},
    {"CreatorStatsSummary", kCreatorStatsSummary, "The creator's totals."},
    {"CreatorStatsItem", kCreatorStatsItem, "One publication and its counts."},
    {"NewProject", kNewProject, "The project the user set up in the new-project sheet."},
    {"MainMenuChoice", kMainMenuChoice, "What the user chose in the main menu."},
};

// Compares names exactly, case included, and returns a pointer into the static table, which the
// caller must not free. Being constexpr, it can also check a name at compile time.
constexpr const Record* findRecord(std::string_view name) {
  for (const auto& record : kRecords) {
    // The loop binds by reference so that this address is the table's own row; the address of a
    // copy would dangle after the return.
    if (record.name == name) return &record;
  }
  // An empty name ends here too, so passing the name of a plain type such as kText yields null.
  return nullptr;
}

// Searches as findRecord does, but in kChoices; the two tables have separate names, so the Type's
// kind must tell which one to ask.
constexpr const Choice* findChoice(std::string_view name) {
  for (const auto& choice : kChoices) {
    if (choice.name == name) return &choice;
  }
  return nullptr;
}

// ---- Replies --------------------------------------------------------------------------------

// Every reply carries these; a failed one ("ok" false) carries the failure's fields too.
inline constexpr Field kReplyEnvelope[] = {
    {"id", kText, Presence::required, "the request's id"},
    {"operation", kText, Presence::required, "the request's operation"},
    {"ok", kFlag, Presence::required, "whether it succeeded"},
};
// `cancelled` can only be true: a save that failed for another reason leaves it out instead of
// sending false. `transportError` is a flag and may be sent either way.
inline constexpr Field kFailure[] = {
    {"error", kText, Presence::required, "the message for the user"},
    {"transportError", kFlag, Presence::optional,
     "in the replies of the worker's operations: true only when an apiRequest's network failed "
     "(no connection, no host, timed out)"},
    {"cancelled", literal("true"), Presence::optional,
     "saveFile only: the user closed the save dialog"},
};

}  // namespace trevolin::protocol
