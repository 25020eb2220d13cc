// Writes the web developer's types (index.d.ts) and the protocol reference (protocol.md) from
// the bridge's own tables, so that neither can say something the shell does not do:
//   trevolin-protocol TYPES_FILE REFERENCE_FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "bridge/operations.h"
#include "bridge/protocol.h"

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

export interface Shell {
  readonly inShell: boolean;
  readonly capabilities: Capabilities;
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

export declare function createShell(options?: {channel?: Channel | null; target?: EventTarget}): Shell;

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

// Headings' anchors as Markdown renderers make them: lower case.
std::string anchorOf(std::string_view name) {
  std::string anchor;
  for (char c : name) anchor += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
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

std::string reference() {
  std::string out;
  out += R"(# The Trevolin shell's bridge

<!-- Generated from the shell's bridge tables by sdk/generate.cpp; do not edit
     (cmake --build BUILD --target update-protocol writes it anew). -->

The page talks to the shell through one channel and hears back through DOM events. The client
module (`sdk/js`, package `@kadrix/trevolin-shell`) does all of this for you; this page says what
crosses the channel, for those who debug it or write a client of their own.

- **Requests.** The page posts a JSON object on `window.webkit.messageHandlers.kadrix`:
  `{"operation": NAME, "id": ID, ...fields}`. Only the main frame of `app://local` is heard.
  Sheet and preference requests need an id of 1 to 128 characters; the export's calls carry the
  export's own id.
- **Replies.** The shell answers with the event `kadrix-native-result` on `window`; its
  `detail` holds the request's `id` and `operation`, `ok`, and on success the fields listed
  below. A failure holds `error` (a message for the user), and `transportError` for
  `apiRequest`. Replies to different requests may come in any order.
- **Events.** The shell's own events come the same way, as `kadrix-…` events on `window`.
- **Save request.** On `kadrix-flush-request` the page saves and dispatches
  `kadrix-flush-result` with `{"id": the request's id, "ok": saved}` within 8 seconds.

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
