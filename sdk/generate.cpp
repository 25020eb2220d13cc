// Writes the web developer's types (index.d.ts) and the protocol reference (protocol.md) from
// the bridge's own tables, so that neither can say something the shell does not do:
//   trevolin-protocol TYPES_FILE REFERENCE_FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "account/backend.h"
#include "account/messages.h"
#include "bridge/events.h"
#include "bridge/messages.h"
#include "bridge/native_controller.h"
#include "bridge/operations.h"
#include "bridge/protocol.h"
#include "common/json.h"
#include "webhost/policies.h"

namespace {

using namespace trevolin;
using protocol::Field;
using protocol::Fields;
using protocol::Kind;
using protocol::Presence;
using protocol::Type;

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// ---- TypeScript -----------------------------------------------------------------------------

std::string typeScript(Type type) {
  switch (type.kind) {
    case Kind::text:
      return "string";
    case Kind::flag:
      return "boolean";
    case Kind::integer:
    case Kind::number:
      return "number";
    case Kind::json:
      return "unknown";
    case Kind::literal:  // its JSON text is its TypeScript too
    case Kind::choice:
    case Kind::record:
      return std::string(type.name);
    case Kind::list:
      return std::string(type.name) + "[]";
    case Kind::pixels:
      return "Uint8ClampedArray | Uint8Array";
  }
  return "never";
}

void typeScriptFields(std::string& out, Fields fields, const std::string& indent) {
  for (const Field& field : fields) {
    if (!field.about.empty()) out += indent + "/** " + std::string(field.about) + " */\n";
    out += indent + std::string(field.name);
    if (field.presence != Presence::required) out += "?";
    out += ": " + typeScript(field.type);
    if (field.presence == Presence::nullable) out += " | null";
    out += ";\n";
  }
}

// The fields one per line in braces, or the empty object type when there are none.
std::string typeScriptObject(Fields fields, const std::string& indent) {
  if (fields.empty()) return "Record<string, never>";
  std::string out = "{\n";
  typeScriptFields(out, fields, indent + "  ");
  return out + indent + "}";
}

std::string replyType(const bridge::Operation& op) {
  if (op.answer == bridge::Answer::none) return "undefined";
  std::string type = "Reply<" + quoted(op.name) + ">";
  if (!op.reply.empty()) type += " & " + typeScriptObject(op.reply, "  ");
  // The save dialog's outcome, matched for the caller (see the module).
  if (op.name == "finishVideo") type += " & {saved: Promise<Replies['saveFile']>}";
  return type;
}

std::string typeDeclarations() {
  std::string out;
  out +=
      "// The types of the Trevolin shell's client module (index.js): every operation's fields "
      "and reply,\n"
      "// every event's detail. Generated from the shell's bridge tables by sdk/generate.cpp; "
      "do not edit\n"
      "// (cmake --build BUILD --target update-protocol writes it anew).\n\n";

  for (const auto& choice : protocol::kChoices) {
    out +=
        "/** " + std::string(choice.about) + " */\nexport type " + std::string(choice.name) + " =";
    // One name a line when they would not fit on one.
    const char* between = choice.values.size() > 5 ? "\n  | " : " | ";
    out += choice.values.size() > 5 ? "\n  |" : "";
    for (std::size_t i = 0; i < choice.values.size(); ++i) {
      out += (i == 0 ? " " : between) + quoted(choice.values[i]);
    }
    out += ";\n\n";
  }
  for (const auto& record : protocol::kRecords) {
    out += "/** " + std::string(record.about) + " */\nexport interface " +
           std::string(record.name) + " {\n";
    typeScriptFields(out, record.fields, "  ");
    out += "}\n\n";
  }

  out +=
      "/** What every reply carries. */\nexport interface Reply<Name extends OperationName = "
      "OperationName> {\n";
  // A reply names the operation it answers, so a reply of several can be told apart by it.
  typeScriptFields(out, std::span(protocol::kReplyEnvelope).first(1), "  ");
  out += "  /** " + std::string(protocol::kReplyEnvelope[1].about) + " */\n  operation: Name;\n";
  out += "  ok: true;\n}\n\n";
  out += "/** A reply that says no: a ShellError carries it. */\nexport interface FailedReply {\n";
  typeScriptFields(out, std::span(protocol::kReplyEnvelope).first(2), "  ");
  out += "  ok: false;\n";
  typeScriptFields(out, protocol::kFailure, "  ");
  out += "}\n\n";

  out += "/** The fields each operation takes. */\nexport interface Requests {\n";
  for (const auto& op : bridge::kOperations) {
    out += "  " + std::string(op.name) + ": " + typeScriptObject(op.request, "  ") + ";\n";
  }
  out += "}\n\n/** What each operation resolves with. */\nexport interface Replies {\n";
  for (const auto& op : bridge::kOperations) {
    out += "  " + std::string(op.name) + ": " + replyType(op) + ";\n";
  }
  out +=
      "}\n\n/** The detail of each event, by the name `on` takes. */\nexport interface Events {\n";
  for (const auto& event : events::kSubscribable) {
    out += "  /** " + std::string(event.about) + " */\n";
    out += "  " + std::string(event.key) + ": " + typeScriptObject(event.detail, "  ") + ";\n";
  }
  out += "}\n\n";

  out += R"(export type OperationName = keyof Requests;
export type EventName = keyof Events;
/** The fields argument: optional where an operation needs none. */
type FieldsOf<K extends OperationName> = {} extends Requests[K] ? [fields?: Requests[K]] : [fields: Requests[K]];

export declare const NOT_IN_SHELL: string;
export declare const PAGE_GONE: string;
export declare const EVENTS: Readonly<Record<EventName, string>>;
export declare const OPERATIONS: Readonly<Record<OperationName, 'none' | 'reply' | 'export'>>;

/** A failed call: the shell said no (`reply`), or there was no shell to ask (`reply` null). */
export declare class ShellError extends Error {
  constructor(message: string, reply?: FailedReply | null);
  readonly reply: FailedReply | null;
  readonly error: string;
  readonly transportError: boolean;
}

/** The page flags the shell sets (`__kadrixNativeChrome` as `nativeChrome`...). */
export type Capabilities = Readonly<Record<string, boolean>>;
export declare function capabilities(scope?: object): Capabilities;

/** Where messages to the shell go: the page's `webkit.messageHandlers.kadrix`, or a stand-in. */
export interface Channel {
  postMessage(message: object): void;
}

/** The shell's pixel path: (id, index, pixels); thrown at once when it takes no more now. */
export type PixelChannel = (id: string, index: number, pixels: Uint8ClampedArray | Uint8Array) => void;

export interface Shell {
  readonly inShell: boolean;
  readonly capabilities: Capabilities;
  /** Whether export frames go as raw pixels ("addVideoPixels"); addFrame picks the way itself. */
  readonly takesPixels: boolean;
  /**
   * Adds frame `index` of export `id` from a canvas or an ImageData of the export's size: as raw
   * pixels where the shell takes them, else as a PNG ("addVideoFrame"). The image is read at
   * once; resolves once the frame is handed over with at most 2 of the export's frames
   * unanswered, so the page may draw the next meanwhile. A frame the shell refused makes the
   * export's next addFrame and finishVideo fail with the shell's error (finishVideo then waits
   * for every frame's reply and is not sent).
   */
  addFrame(frame: {
    id: string;
    index: number;
    image: HTMLCanvasElement | OffscreenCanvas | ImageData;
  }): Promise<void>;
  /** Any operation by name. */
  call<K extends OperationName>(operation: K, ...fields: FieldsOf<K>): Promise<Replies[K]>;
  /** Calls `listener` with each event's detail; returns the unsubscribe. */
  on<K extends EventName>(name: K, listener: (detail: Events[K]) => void): () => void;
  /** Answers the save request: saved unless `save` returns or resolves to false, or throws. */
  onFlush(save: () => unknown): () => void;
  /** How many calls wait for their reply. */
  readonly pending: number;
  /** Stops listening and fails what still waits. */
  close(): void;
)";
  for (const auto& op : bridge::kOperations) {
    out += "  /** " + std::string(op.about) + " */\n";
    out += "  " + std::string(op.name) + "(...fields: FieldsOf<" + quoted(op.name) +
           ">): Promise<Replies[" + quoted(op.name) + "]>;\n";
  }
  out += R"(}

export declare function createShell(options?: {
  channel?: Channel | null;
  target?: EventTarget;
  pixels?: PixelChannel | null;
}): Shell;

/** A channel for browsers and tests: records calls, answers them, sends events. */
export interface StandIn {
  readonly channel: Channel;
  readonly calls: Array<{operation: OperationName; id?: string; [field: string]: unknown}>;
  emit<K extends EventName>(name: K, detail?: Events[K]): void;
  reply(detail: Reply | FailedReply | Record<string, unknown>): void;
}
export declare function createStandIn(options?: {
  /** The reply's own fields, an Error for a failed reply, or nothing for no reply. */
  answer?: (message: {operation: OperationName; id?: string; [field: string]: unknown}) =>
    Record<string, unknown> | Error | undefined;
  target?: EventTarget;
}): StandIn;
)";
  return out;
}

// ---- Markdown -------------------------------------------------------------------------------

// Headings' anchors as Markdown renderers make them: lower case, spaces as hyphens.
std::string anchorOf(std::string_view name) {
  std::string anchor;
  for (char c : name) {
    anchor += c == ' ' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return anchor;
}

std::string markdownType(Type type) {
  switch (type.kind) {
    case Kind::text:
      return "string";
    case Kind::flag:
      return "boolean";
    case Kind::integer:
      return "integer";
    case Kind::number:
      return "number";
    case Kind::json:
      return "any JSON";
    case Kind::literal:
      return "`" + std::string(type.name) + "`";
    case Kind::choice:
    case Kind::record:
      return "[" + std::string(type.name) + "](#" + anchorOf(type.name) + ")";
    case Kind::list:
      return "array of [" + std::string(type.name) + "](#" + anchorOf(type.name) + ")";
    case Kind::pixels:
      return "RGBA bytes (`Uint8ClampedArray` or `Uint8Array`)";
  }
  return "";
}

void markdownFields(std::string& out, Fields fields) {
  if (fields.empty()) {
    out += "None.\n\n";
    return;
  }
  out += "| Field | Type | | Meaning and rules |\n|---|---|---|---|\n";
  for (const Field& field : fields) {
    const char* presence = field.presence == Presence::required   ? "required"
                           : field.presence == Presence::optional ? "optional"
                                                                  : "optional, or null";
    out += "| `" + std::string(field.name) + "` | " + markdownType(field.type) + " | " + presence +
           " | " + std::string(field.about) + " |\n";
  }
  out += "\n";
}

std::string answerText(const bridge::Operation& op) {
  switch (op.answer) {
    case bridge::Answer::none:
      return "no reply";
    case bridge::Answer::atOnce:
      return "a reply when done";
    case bridge::Answer::whenSheetEnds:
      return "a reply when the sheet ends";
    case bridge::Answer::whenSaved:
      return "a reply when the save dialog closes";
  }
  return "";
}

// A count as the reference writes it: 181,000,000.
std::string grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string duration(std::chrono::milliseconds time) {
  auto ms = static_cast<std::uint64_t>(time.count());
  if (ms % 1000 != 0) return grouped(ms) + " ms";
  return grouped(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// "every second", "every 2 seconds".
std::string every(std::chrono::milliseconds time) {
  return time == std::chrono::seconds(1) ? "every second" : "every " + duration(time);
}

std::string said(std::string_view message) {
  return "\"" + std::string(message) + "\"";
}

// Text laid out in lines of at most 100 characters (a longer word or code span stands alone),
// the first after `first`, the others after `rest`, as the hand-written prose of the reference is.
std::string wrapped(std::string_view text, std::string_view first, std::string_view rest) {
  constexpr std::size_t kWidth = 100;
  // Characters, not bytes: "…" is one.
  auto width = [](std::string_view part) {
    std::size_t n = 0;
    for (char c : part) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::string out(first);
  std::size_t lineStart = 0;
  bool lineEmpty = true;
  for (std::size_t i = 0; i < text.size();) {
    // A code span is one word: its spaces are not where a line may end.
    std::size_t end = i;
    for (bool inCode = false; end < text.size() && (inCode || text[end] != ' '); ++end) {
      if (text[end] == '`') inCode = !inCode;
    }
    std::string_view word = text.substr(i, end - i);
    i = end + 1;
    if (word.empty()) continue;
    if (!lineEmpty && width(std::string_view(out).substr(lineStart)) + 1 + width(word) > kWidth) {
      out += "\n";
      lineStart = out.size();
      out += rest;
      lineEmpty = true;
    }
    if (!lineEmpty) out += ' ';
    out += word;
    lineEmpty = false;
  }
  return out + "\n";
}

std::string paragraph(std::string_view text) {
  return wrapped(text, "", "") + "\n";
}

std::string bullet(std::string_view text) {
  return wrapped(text, "- ", "  ");
}

// What the shell holds a page to, with the figures of its own settings (the default limits of
// the controller, the account's and the web host's constants), so that they cannot drift.
std::string boundsAndPolicies() {
  const NativeController::Limits limits;
  std::string workerOperations;
  for (const auto& op : bridge::kOperations) {
    if (op.runs != bridge::Runs::worker) continue;
    if (!workerOperations.empty()) workerOperations += ", ";
    workerOperations += "`" + std::string(op.name) + "`";
  }
  std::string out = "## Bounds and policies\n\n";
  out += paragraph("What the shell holds a page to, with the figures of its own settings.");

  out += "### Frames\n\n";
  out += paragraph(
      "Only the top frame gets the channel, and the shell hears it only while that frame shows a "
      "page of `app://local`; replies and events arrive on the top window alone. A frame of the "
      "same origin (an `app://local` page, or `srcdoc` markup without a sandbox) has no channel "
      "of its own, but it can reach its parent's, as it can call any of the parent's functions: "
      "what it posts through `parent.webkit` is heard and answered as the page's own. **A "
      "same-origin frame has the page's full bridge.** Put content you do not trust in a "
      "sandboxed frame (the `sandbox` attribute without `allow-same-origin`, which gives the "
      "frame an origin of its own): like any cross-origin frame, it cannot reach the top window "
      "and gets no channel at all. Frames load nothing but `app://local` and `srcdoc` markup "
      "(below).");

  out += "### Navigation\n\n";
  out += paragraph("The web view stays on `app://local`:");
  out += bullet(
      "Navigations to `app://local` go ahead in any frame, and a frame may hold `srcdoc` "
      "markup.");
  out += bullet(
      "A link the user follows (a click or a tap, in any frame) and a new-window request "
      "(`target=\"_blank\"`, `window.open`, which WebKit lets through only on the user's gesture) "
      "open in the desktop's browser when they lead to an https address, or in Telegram when "
      "they are a Telegram link (`tg://resolve`, `tg://login`, `tg://oauth`); the page stays "
      "where it is. Any other address is dropped.");
  out += bullet(
      "Every other navigation is cancelled without a word: one a script starts by itself "
      "(`location.href = 'https://…'` in a timer or a load handler, a frame's `src` set to an "
      "https address, a frame sending itself there) neither loads nor opens outside. WebKitGTK "
      "does not tell the shell which frame a navigation is for, so a navigation no user started "
      "never leaves the app, whichever frame asked. To open a link from a script, call "
      "`openExternal`.");
  out += "\n";

  out += "### Message size\n\n";
  out += bullet("A message is at most " + grouped(limits.maxMessageBytes) +
                " bytes of JSON text (the largest request, a `saveFile`, fits). A longer one is "
                "not read: when its `operation` and `id` come within those first bytes (the "
                "client module writes them first) and name a request that is answered, the reply "
                "is the failure " +
                said(messages::kMessageTooLarge) + "; otherwise it is dropped without a reply.");
  out += bullet("A message nests at most " + grouped(json::kMaxDepth) +
                " levels deep and holds at most " + grouped(limits.maxMessageNodes) +
                " values (every string, number, `true`, `false`, `null`, array and object counts "
                "one). Beyond either it is dropped without a reply, like text that does not "
                "parse.");
  out += bullet("A message of " + grouped(limits.readOnWorkerFrom) +
                " bytes or more that asks for an operation run in order off the main thread is "
                "read there too, so a large frame or file never holds the window up. It is "
                "answered in its turn like any other.");
  out += "\n";

  out += "### Waiting requests\n\n";
  out += paragraph(
      "The operations that run in order off the main thread (" + workerOperations +
      ") wait for the ones before them. Together, the requests waiting at once may take at "
      "most " +
      grouped(limits.maxBacklogBytes) + " bytes (a request's text and " +
      grouped(NativeController::kBacklogBytesPerNode) +
      " bytes for each of its values; its text alone when it is of " +
      grouped(limits.readOnWorkerFrom) + " bytes or more), and at most " +
      grouped(limits.maxBacklogMessages) +
      " may wait. A request beyond either is not carried out: it is answered at once with the "
      "failure " +
      said(messages::kBusy) +
      ". Send it again after a reply; a page that awaits each reply before it sends the next "
      "request (an export's frames) never meets this.");

  out += "### Links opened outside\n\n";
  out += paragraph(
      "`openExternal` takes an https link, or a Telegram link to `resolve`, `login` or `oauth`; "
      "anything else is refused with " +
      said(webhost::kExternalLinkRefused) + ". It opens " + grouped(limits.externalLinkBurst) +
      " links at once, then one more " + every(limits.externalLinkInterval) +
      "; a link beyond that is refused with " + said(messages::kTooManyLinks) +
      " and does not count. Success means the link was handed to the desktop. Links the user "
      "follows in the page (above) are not counted.");

  out += "### Server requests\n\n";
  out += paragraph("`apiRequest` calls only the configured origin, on a path under `/api/` (else " +
                   said(account::messages::kInvalidRequest) +
                   "), with GET, POST, PUT, PATCH or DELETE. Redirects are not followed: the "
                   "reply carries the redirect's own status and body. A request may take " +
                   duration(account::kRequestTimeout) + ", and its answer " +
                   grouped(account::kMaxBodyBytes) + " bytes.");
  out += paragraph(
      "The shell keeps its connections to the configured origin open from one request to the "
      "next (HTTP/2 where the server speaks it), so a call is about as quick as the page's own "
      "`fetch`. It closes them when the origin changes and when the session ends (a 2xx answer "
      "to `/api/logout`, or to DELETE `/api/account`); a POST or PATCH, which is not safe to "
      "send twice, always opens a new connection. Nothing else carries from one request to the "
      "next: there is no cookie store (a `Set-Cookie` is never sent back), no cache and no "
      "stored credential. The one credential sent is the session's token, as `Authorization: "
      "Bearer …`, on every path but `/api/config` and `/api/health`, and none at all while "
      "signed out. A server must not rely on cookies, or on what came before on a connection, "
      "to know who calls.");

  out += "### Preferences that could not be saved\n\n";
  out += paragraph(
      "`setPreferences` applies the preferences at once either way. When the settings file "
      "could not be written, its reply is the failure " +
      said(messages::kPreferencesNotSaved) +
      ": they hold until the app closes, and a later `setPreferences` tries again.");

  out += "### Assets\n\n";
  out += paragraph(
      "`app://local/` serves the files of the app's web folder with `Content-Type`, "
      "`Content-Length` and `Accept-Ranges: bytes`; the query and the fragment are ignored. A "
      "request for one byte range (`Range: bytes=first-last`, `bytes=first-`, or `bytes=-count` "
      "for the last count bytes) is answered 206 with that part and its `Content-Range`, so "
      "media can seek; a range that starts at or past the end is answered 416 with "
      "`Content-Range: bytes */size`; several ranges, another unit or a malformed header get "
      "the whole file, 200. A path that leads outside the folder, or to no file, fails the "
      "request with " +
      said(webhost::kAssetNotFound) + ".");
  return out;
}

std::string reference() {
  std::string out;
  out += R"(# The Trevolin shell's bridge

<!-- Generated from the shell's bridge tables by sdk/generate.cpp; do not edit
     (cmake --build BUILD --target update-protocol writes it anew). -->

The page talks to the shell through one channel and hears back through DOM events. The client
module (`sdk/js`, package `@kadrix/trevolin-shell`) does all of this for you; this page says what
crosses the channel, for those who debug it or write a client of their own.

- **Requests.** The page posts a JSON object on `window.webkit.messageHandlers.kadrix`:
  `{"operation": NAME, "id": ID, ...fields}`. The channel is the top frame's, heard while it shows
  an `app://local` page; a same-origin frame reaches it through its parent, and so has the page's
  full bridge ([Frames](#frames)). Sheet and preference requests need an id of 1 to 128
  characters; the export's calls carry the export's own id.
- **Replies.** The shell answers with the event `kadrix-native-result` on `window`; its
  `detail` holds the request's `id` and `operation`, `ok`, and on success the fields listed
  below. A failure holds `error` (a message for the user), and `transportError` for
  `apiRequest`. Replies to different requests may come in any order.
- **Events.** The shell's own events come the same way, as `kadrix-…` events on `window`.
- **Save request.** On `kadrix-flush-request` the page saves and dispatches
  `kadrix-flush-result` with `{"id": the request's id, "ok": saved}` within 8 seconds.
- **Bounds.** What the shell holds a page to (frames, navigations, sizes, waiting requests, links,
  server requests, assets) is under [Bounds and policies](#bounds-and-policies).

)";
  out += "## Operations\n\n| Operation | Runs | Answer | What it does |\n|---|---|---|---|\n";
  for (const auto& op : bridge::kOperations) {
    out += "| [" + std::string(op.name) + "](#" + anchorOf(op.name) + ") | " +
           (op.runs == bridge::Runs::intake ? "at once" : "in order, off the main thread") + " | " +
           answerText(op) + " | " + std::string(op.about) + " |\n";
  }
  out += "\nAny other operation is answered with the failure \"Unsupported native operation\".\n\n";
  for (const auto& op : bridge::kOperations) {
    out += "### " + std::string(op.name) + "\n\n" + std::string(op.about) + "\n\n";
    out += "Request fields:\n\n";
    markdownFields(out, op.request);
    if (op.answer != bridge::Answer::none) {
      out += "Reply fields:\n\n";
      markdownFields(out, op.reply);
    }
  }
  out += "### Every reply\n\n";
  markdownFields(out, protocol::kReplyEnvelope);
  out += "and when `ok` is false:\n\n";
  markdownFields(out, protocol::kFailure);
  out += boundsAndPolicies();

  out += "## Events\n\n";
  for (const auto& event : events::kSubscribable) {
    out += "### " + std::string(event.name) + "\n\n" + std::string(event.about) +
           " The client module's name: `" + std::string(event.key) + "`.\n\n";
    markdownFields(out, event.detail);
  }
  out += "## Records\n\n";
  for (const auto& record : protocol::kRecords) {
    out += "### " + std::string(record.name) + "\n\n" + std::string(record.about) + "\n\n";
    markdownFields(out, record.fields);
  }
  out += "## Names\n\n";
  for (const auto& choice : protocol::kChoices) {
    out += "### " + std::string(choice.name) + "\n\n" + std::string(choice.about) + "\n\n";
    for (std::size_t i = 0; i < choice.values.size(); ++i) {
      out += (i == 0 ? "" : ", ") + std::string("`") + std::string(choice.values[i]) + "`";
    }
    out += "\n\n";
  }
  out.pop_back();
  return out;
}

bool write(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::cerr << "trevolin-protocol: could not write " << path << "\n";
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: trevolin-protocol TYPES_FILE REFERENCE_FILE\n";
    return 2;
  }
  return write(argv[1], typeDeclarations()) && write(argv[2], reference()) ? 0 : 1;
}
