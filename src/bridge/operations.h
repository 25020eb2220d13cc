/*
 * Describes the page's side of the bridge as constant data: a row joins an operation's name to the
 * thread it runs on, the way it is answered, and the fields of its request and reply. The field
 * lists come first so that the rows can refer to them, and they share entries such as the export
 * id and the cancelled flag. A lookup goes by exact name and yields a pointer into the table, or
 * null for an unknown operation. Nothing here runs an operation; handlers are registered with the
 * controller against these rows.
 */
#pragma once

#include <string_view>

#include "bridge/protocol.h"

// The bridge's table: every operation the page can ask for, where it runs and how it is
// answered. The intake registers the main-thread ones, each subsystem its worker ones; the
// controller refuses a handler the table does not name and reports a row with none.
namespace trevolin::bridge {

// Where a message starts out. An intake handler can still return false, and the message then goes
// to the worker. The worker takes one operation at a time, so a slow one delays those queued
// behind it.
enum class Runs {
  intake,  // at once on the main thread
  worker,  // on the controller's serial worker, in arrival order
};

// Describes the reply to the request itself, not everything that may follow. finishVideo opens a
// save dialog yet is atOnce: it replies while the dialog is open, and the outcome follows as a
// separate saveFile reply.
enum class Answer {
  none,           // no reply, whatever happens
  atOnce,         // a reply as soon as it is done
  whenSheetEnds,  // a reply when the user ends or the page replaces the sheet
  whenSaved,      // a reply once the save dialog closes, or at once on a failure
};

// Who names a request's id: the client (a fresh one per request), or the page itself (the
// export's own id, which every call of one export carries).
enum class Ids { client, page };

// Rows are filled by position, so a member inserted or moved here shifts the meaning of the values
// in the table. New members belong at the end with a default.
struct Operation {
  // Must be unique: the lookup stops at the first match, so a second row of the same name would
  // never be found.
  std::string_view name;
  Runs runs;
  Answer answer;
  // The request's own fields (besides "operation", and "id" when the client names it).
  protocol::Fields request = {};
  // The success reply's own fields (besides the envelope).
  protocol::Fields reply = {};
  std::string_view about = {};
  // With Ids::page the id counts as a field of the request, so the row has to list it; the export
  // rows do so through kExportID. Client rows leave it out.
  Ids ids = Ids::client;
};

namespace fields {
using protocol::choice;
using protocol::Field;
using protocol::kAnyJson;
using protocol::kFlag;
using protocol::kInteger;
using protocol::kPixels;
using protocol::kText;
using protocol::list;
using protocol::literal;
using protocol::Presence;
using protocol::record;

inline constexpr Field kUpdateChrome[] = {{"state", record("ChromeState")}};
inline constexpr Field kSetPreferences[] = {{"preferences", record("Preferences")}};
// The title must be present even when it is blank. The limit counts UTF-16 units, so an emoji that
// takes a surrogate pair counts as two and 50 of those fill it.
inline constexpr Field kNewProject[] = {
    {"title", kText, Presence::required,
     "the proposed title, at most 100 UTF-16 code units; empty or blank: \"My animation\" in the "
     "interface language"}};
// The scopeID repeats one the page has published, so an updateChrome has to come before this
// request.
inline constexpr Field kCreatorProfile[] = {
    {"scopeID", kText, Presence::required, "the scopeID of the published chrome state",
     protocol::kUuidExample},
    {"profile", record("CreatorProfile")}};
inline constexpr Field kCreatorStats[] = {
    {"scopeID", kText, Presence::required, "the scopeID of the published chrome state",
     protocol::kUuidExample},
    {"stats", record("CreatorStats")}};
// Present only on cancelling and then true, so a reader tests for its presence and never meets
// false. The statistics sheet uses this list whole, as it has no data to return.
inline constexpr Field kSheetCancelled[] = {
    {"cancelled", literal("true"), Presence::optional, "the user closed the sheet"}};
// Both fields are optional because one stands in for the other: a cancelled reply has no data. The
// field types cannot express that, so the note carries the rule.
inline constexpr Field kNewProjectReply[] = {
    kSheetCancelled[0], {"data", record("NewProject"), Presence::optional, "unless cancelled"}};
inline constexpr Field kMainMenuReply[] = {
    kSheetCancelled[0], {"data", record("MainMenuChoice"), Presence::optional, "unless cancelled"}};
inline constexpr Field kCreatorProfileReply[] = {
    kSheetCancelled[0],
    {"data", record("CreatorProfile"), Presence::optional, "the saved profile, unless cancelled"}};
inline constexpr Field kConfigureBackend[] = {{"baseUrl", kText, Presence::required,
                                               "an HTTPS origin without a path; kept across starts",
                                               R"("https://api.example")"}};
// bodyJson is a string holding JSON, not a nested object, which is why the quotes in its example
// are escaped.
inline constexpr Field kApiRequest[] = {
    {"path", kText, Presence::required, "starts with \"/\"; the session's token goes with it",
     R"("/api/account")"},
    {"method", kText, Presence::optional, "\"GET\" when left out", R"("POST")"},
    {"bodyJson", kText, Presence::optional, "the body as JSON text", R"("{\"name\":\"Anna\"}")"}};
// Since redirects are not followed, one reaches the page as its own status, such as 302.
inline constexpr Field kApiReply[] = {
    {"status", kInteger, Presence::required, "the HTTP status; redirects are not followed"},
    {"data", kAnyJson, Presence::required,
     "the JSON body, or {base64, mime} for another body (at most 100 MB)"}};
inline constexpr Field kOpenExternal[] = {{"url", kText, Presence::required,
                                           "an https link, or a Telegram link",
                                           R"("https://trevolin.app/")"}};
// Four Base64 characters carry three bytes, so the bound is about 135,000,000 bytes of file. It
// must stay below Limits::maxMessageBytes, whose default of 181,000,000 leaves 1,000,000 for the
// rest of the message; raise the two together.
inline constexpr Field kSaveFile[] = {
    {"base64", kText, Presence::required,
     "the file in Base64, a data URL's \"...;base64,\" prefix allowed; under 180,000,000 "
     "characters",
     R"("aGVsbG8=")"},
    {"filename", kText, Presence::optional, "the name offered; its folders are dropped",
     R"("notes.txt")"}};
// Calls of one export share this id, so it cannot tell their replies apart by itself; the
// operation name is needed too.
inline constexpr Field kExportID[] = {{"id", kText, Presence::required,
                                       "the export's own id, the same in each of its calls",
                                       R"("export-1")"}};
inline constexpr Field kStartVideo[] = {
    kExportID[0],
    {"width", kInteger, Presence::required, "even, 16 to 1920 pixels", "640"},
    {"height", kInteger, Presence::required, "even, 16 to 1920 pixels", "360"},
    {"fps", kInteger, Presence::required, "1 to 60", "30"}};
// Indexes start at 0, so the last one allowed is 35,999. At 30 frames a second that makes 20
// minutes of video, at 60 it makes 10.
inline constexpr Field kAddVideoFrame[] = {
    kExportID[0],
    {"index", kInteger, Presence::required, "0, 1, 2... in order; at most 36,000 frames"},
    {"base64", kText, Presence::required,
     "a PNG of the export's size in Base64 (a data URL is fine); under 24,000,000 characters",
     R"("iVBORw0KGgo=")"}};
// The size follows from startVideo: 640 × 360 needs exactly 921,600 bytes, and the largest frame,
// 1920 × 1920, needs 14,745,600. The pixels travel beside the JSON and reach the handler as
// AttachedBytes.
inline constexpr Field kAddVideoPixels[] = {
    kExportID[0],
    {"index", kInteger, Presence::required, "0, 1, 2... in order; at most 36,000 frames"},
    {"pixels", kPixels, Presence::required,
     "the frame's straight RGBA rows, top to bottom, exactly width × height × 4 bytes (an "
     "ImageData's data)"}};
inline constexpr Field kFinishVideo[] = {
    kExportID[0],
    {"filename", kText, Presence::optional,
     "the name offered in the save dialog; \".mp4\" is added", R"("orbit")"}};
// Unlike the cancelled flag, saving is required, so it is in every success reply. It does not mean
// the file was saved: the user may still close the dialog.
inline constexpr Field kFinishVideoReply[] = {
    {"bytes", kInteger, Presence::required, "the MP4's size"},
    {"saving", literal("true"), Presence::required,
     "the save dialog is open; its outcome comes as a saveFile reply with the export's id"}};
}  // namespace fields

// In the order the worker matches them.
inline constexpr Operation kOperations[] = {
    {"updateChrome",
     Runs::intake,
     Answer::none,
     fields::kUpdateChrome,
     {},
     "Publishes what the native chrome shows; sent again whenever it changes."},
    {"setPreferences",
     Runs::intake,
     Answer::atOnce,
     fields::kSetPreferences,
     {},
     "Applies and keeps the interface's theme, language and accent."},
    {"presentNewProject", Runs::intake, Answer::whenSheetEnds, fields::kNewProject,
     fields::kNewProjectReply, "Opens the new-project sheet, on the home page of a document only."},
    {"presentMainMenu",
     Runs::intake,
     Answer::whenSheetEnds,
     {},
     fields::kMainMenuReply,
     "Opens the main menu, on the home page of a document only."},
    {"presentCreatorProfile", Runs::intake, Answer::whenSheetEnds, fields::kCreatorProfile,
     fields::kCreatorProfileReply,
     "Opens the profile sheet on the settings or community page of the named scope."},
    {"presentCreatorStats", Runs::intake, Answer::whenSheetEnds, fields::kCreatorStats,
     fields::kSheetCancelled,
     "Shows the statistics sheet on the settings or community page of the named scope."},
    {"pluginLinksReady",
     Runs::intake,
     Answer::none,
     {},
     {},
     "Declares that the page takes plugin links (openPlugin events); send it once per load."},
    {"configureBackend",
     Runs::worker,
     Answer::atOnce,
     fields::kConfigureBackend,
     {},
     "Sets the server that sign-in and apiRequest talk to."},
    {"beginLogin",
     Runs::worker,
     Answer::atOnce,
     {},
     {},
     "Starts a Telegram sign-in; its outcome comes as authChanged."},
    {"beginAppleLogin",
     Runs::worker,
     Answer::atOnce,
     {},
     {},
     "Starts an Apple sign-in; its outcome comes as authChanged."},
    {"beginGoogleLogin",
     Runs::worker,
     Answer::atOnce,
     {},
     {},
     "Starts a Google sign-in; its outcome comes as authChanged."},
    {"apiRequest", Runs::worker, Answer::atOnce, fields::kApiRequest, fields::kApiReply,
     "Calls the configured server with the session's token."},
    {"openExternal",
     Runs::worker,
     Answer::atOnce,
     fields::kOpenExternal,
     {},
     "Opens a link in the desktop's browser or app."},
    {"saveFile",
     Runs::worker,
     Answer::whenSaved,
     fields::kSaveFile,
     {},
     "Lets the user save a file; answered when the save dialog closes."},
    {"startVideo",
     Runs::worker,
     Answer::atOnce,
     fields::kStartVideo,
     {},
     "Starts an MP4 export.",
     Ids::page},
    {"addVideoFrame",
     Runs::worker,
     Answer::atOnce,
     fields::kAddVideoFrame,
     {},
     "Adds the export's next frame.",
     Ids::page},
    {"finishVideo", Runs::worker, Answer::atOnce, fields::kFinishVideo, fields::kFinishVideoReply,
     "Writes the MP4 and opens the save dialog.", Ids::page},
    {"cancelVideo",
     Runs::worker,
     Answer::atOnce,
     fields::kExportID,
     {},
     "Ends the export and deletes what was written.",
     Ids::page},
    {"addVideoPixels",
     Runs::worker,
     Answer::atOnce,
     fields::kAddVideoPixels,
     {},
     "Adds the export's next frame as raw pixels, without PNG or Base64: sent through "
     "window.__kadrixVideoPixels(id, index, pixels), which the shell defines when it takes them "
     "(the client module's addFrame does), never as a script message. An export takes its frames "
     "one way, PNG or pixels.",
     Ids::page},
};

// The row named `name`, or none.
constexpr const Operation* findOperation(std::string_view name) {
  // Iterates by reference because the address of the row is returned; a copy would leave the
  // caller with a dangling pointer. The table is static, so the result stays valid and nobody
  // frees it.
  for (const auto& row : kOperations) {
    // The comparison is exact and case-sensitive: "savefile" does not find "saveFile".
    if (row.name == name) return &row;
  }
  // Names come from the page and can be anything, so a caller has to check for null before reading
  // the row.
  return nullptr;
}

}  // namespace trevolin::bridge
