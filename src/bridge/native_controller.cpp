#include "bridge/native_controller.h"

#include "bridge/messages.h"
#include "bridge/operations.h"
#include "common/text.h"

namespace trevolin {
namespace {

constexpr std::size_t kMaxRequestIdCharacters = 128;
// Bytes an id may take before its characters are counted: one character can hold any number
// of combining marks, which segmenting would scan on the main thread. 128 bytes a character is
// what stream-safe text (at most 30 marks after a base) ever needs.
constexpr std::size_t kMaxRequestIdBytes = kMaxRequestIdCharacters * 128;

// Sheet and preferences requests need an id of 1 to 128 user-perceived characters.
bool isUsableRequestId(const std::string& id) {
  return !id.empty() && id.size() <= kMaxRequestIdBytes &&
         text::graphemesAtMost(id, kMaxRequestIdCharacters);
}

// The text of a message's "operation" and "id" values, as written, found without reading the
// rest of the message.
struct Envelope {
  bool isObject = false;
  std::string_view operation;
  std::string_view id;
};

Envelope glance(std::string_view text) {
  Envelope envelope;
  envelope.isObject =
      json::forEachTopLevelMember(text, [&](std::string_view key, std::string_view value) {
        if (key == "operation") envelope.operation = value;
        if (key == "id") envelope.id = value;
      });
  return envelope;
}

// The string a value's text holds; nothing when it is no string, or when its text is longer
// than `maxBytes` (a value of megabytes is not read on the main thread).
std::optional<std::string> readString(std::string_view value,
                                      std::size_t maxBytes = std::string_view::npos) {
  if (!value.starts_with('"') || value.size() > maxBytes) return std::nullopt;
  auto read = json::parseUntrusted(value);
  if (!read || !read->is_string()) return std::nullopt;
  return read->get<std::string>();
}

// The longest text of an "operation" or "id" value an oversized message is answered by: every
// operation's name fits, and so does a usable id written with escapes throughout.
constexpr std::size_t kMaxGlancedOperationBytes = 64;
constexpr std::size_t kMaxGlancedIdBytes = kMaxRequestIdBytes * 6 + 2;

}  // namespace

// Both arguments are pasted in unescaped: the name must be free of quotes and backslashes, and the
// detail must already be valid JSON. The name "kadrix-native-active" with {} gives
// window.dispatchEvent(new CustomEvent('kadrix-native-active',{detail:{}}));
std::string eventScript(std::string_view name, std::string_view detailJson) {
  std::string script;
  // The fixed text takes 52 characters, so 64 leaves room and the string is allocated once even
  // for a large detail.
  script.reserve(detailJson.size() + name.size() + 64);
  script.append("window.dispatchEvent(new CustomEvent('");
  script.append(name);
  script.append("',{detail:");
  script.append(detailJson);
  script.append("}));");
  return script;
}

std::optional<std::string> usableRequestId(const Json& body) {
  auto it = body.find("id");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto& id = it->get_ref<const std::string&>();
  if (!isUsableRequestId(id)) return std::nullopt;
  return id;
}

// The controller must be owned by a shared_ptr: weakly() and emit() rely on weak_from_this(),
// which yields nothing for an object that is not.
std::shared_ptr<NativeController> NativeController::create(Services services) {
  return std::shared_ptr<NativeController>(new NativeController(std::move(services)));
}

NativeController::NativeController(Services services)
    : services_(std::move(services)),
      chrome_(defaultChromeState()),
      preferences_(loadPreferences(services_.defaults)),
      worker_("trevolin.native") {
  auto changed = [this](const auto&) { viewsChanged(); };
  viewSources_.push_back(chrome_.subscribe(changed));
  viewSources_.push_back(preferences_.subscribe(changed));
  viewSources_.push_back(preferences_.subscribe([this](const NativePreferences& preferences) {
    if (interfaceStyle(preferences.theme) != appliedStyle_) applyPreferences();
  }));
  registerIntake();
}

NativeController::~NativeController() = default;

// Batches may nest; the count lets the outermost one alone publish.
NativeController::ViewBatch::ViewBatch(NativeController& controller) : controller_(controller) {
  ++controller_.viewBatches_;
}

NativeController::ViewBatch::~ViewBatch() {
  // The count drops first, and the flag is read and cleared only when it reaches zero. With two
  // nested batches and a change in the inner one, the inner end takes the count from 2 to 1 and
  // leaves the flag set, and the outer end then publishes once.
  if (--controller_.viewBatches_ > 0 || !std::exchange(controller_.viewsChangedInBatch_, false)) {
    return;
  }
  // The number is just a tick to wake the watchers; they read the state itself from viewState().
  controller_.viewPublishes_.set(controller_.viewPublishes_.get() + 1);
}

void NativeController::viewsChanged() {
  if (viewBatches_ > 0) {
    viewsChangedInBatch_ = true;
    return;
  }
  viewPublishes_.set(viewPublishes_.get() + 1);
}

// The state is put together anew for each publish, so the drawing function gets the values as they
// are then, not those at the time of subscribing.
Subscription NativeController::watchViews(std::function<void(const ViewState&)> draw) {
  return viewPublishes_.subscribe([this, draw = std::move(draw)](uint64_t) { draw(viewState()); });
}

bool NativeController::runInPage(const std::string& script, std::function<void(bool)> done) {
  const auto& web = this->web();
  if (!web) return false;
  web->evaluateScriptForTrue(script, std::move(done));
  return true;
}

void NativeController::later(std::function<void(ViewPort&)> task) {
  onMain([task = std::move(task)](NativeController& controller) { task(controller); });
}

// The line is joined only when someone listens, which keeps tracing nearly free when it is off.
void NativeController::trace(std::string_view first, std::string_view second) const {
  if (!services_.trace) return;
  std::string line;
  line.reserve(first.size() + second.size());
  line.append(first).append(second);
  services_.trace(line);
}

bool NativeController::isWorkerOperation(std::string_view name) {
  const bridge::Operation* row = bridge::findOperation(name);
  return row && row->runs == bridge::Runs::worker;
}

bool NativeController::registerOperation(std::string_view name, WorkerOperation operation) {
  const bool runs = operation.run || operation.runWithBytes;
  if (!isWorkerOperation(name) || !runs) {
    refused_.push_back(
        "\"" + std::string(name) + "\"" +
        (runs ? " is not a worker operation of the table" : " registered with nothing to run"));
    return false;
  }
  operations_[bridge::findOperation(name)->name] = std::move(operation);
  return true;
}

void NativeController::addIntake(std::string_view name, IntakeOperation operation) {
  const bridge::Operation* row = bridge::findOperation(name);
  // Unlike a worker operation, an intake operation cannot be replaced: a second handler for the
  // same name is refused and the first one stays.
  if (!row || row->runs != bridge::Runs::intake || intake_.contains(name)) {
    refused_.push_back("\"" + std::string(name) + "\" is not an intake operation of the table");
    return;
  }
  intake_[row->name] = std::move(operation);
}

// Starts from the refused registrations, so one misspelt name can give two entries: the refusal,
// and the table's operation left without a handler. Shell::compose ends the program on the first
// entry.
std::vector<std::string> NativeController::operationGaps() const {
  std::vector<std::string> gaps = refused_;
  for (const auto& row : bridge::kOperations) {
    bool served = row.runs == bridge::Runs::intake ? intake_.contains(row.name)
                                                   : operations_.contains(row.name);
    if (!served) gaps.push_back("no handler for \"" + std::string(row.name) + "\"");
  }
  return gaps;
}

// Subsystems are shut down in the order they were added here.
void NativeController::addSubsystem(std::shared_ptr<Subsystem> subsystem) {
  subsystems_.push_back(std::move(subsystem));
}

void NativeController::registerSheets(std::shared_ptr<SheetOwner> owner) {
  sheetSource_.reset();
  sheets_ = std::move(owner);
  if (sheets_) {
    sheetSource_ = sheets_->openSheet().subscribe([this](const auto&) { viewsChanged(); });
  }
}

const std::optional<NativeSheetRequest>& NativeController::activeSheet() const {
  static const std::optional<NativeSheetRequest> kNone;  // no sheet opens without an owner
  return sheets_ ? sheets_->openSheet().get() : kNone;
}

void NativeController::registerPage(std::shared_ptr<PageOwner> owner) {
  pages_ = std::move(owner);
}

const std::shared_ptr<WebPage>& NativeController::web() const {
  static const std::shared_ptr<WebPage> kNone;
  return pages_ ? pages_->page() : kNone;
}

void NativeController::tellPageLoaded() {
  for (const auto& subsystem : subsystems_) subsystem->pageLoaded(*this);
}

void NativeController::resetPageState() {
  ViewBatch batch(*this);
  chrome_.set(defaultChromeState());
  if (sheets_) sheets_->dropSheet();
}

void NativeController::tellContentLost() {
  for (const auto& subsystem : subsystems_) subsystem->webContentLost(*this);
}

void NativeController::handleIncomingLink(const std::string& url) {
  if (!services_.main.isMainThread()) {
    onMain([url](NativeController& self) { self.handleIncomingLink(url); });
    return;
  }
  if (pages_ && pages_->takePluginLink(url)) {
    trace("link: a plugin link");
    return;
  }
  for (const auto& subsystem : subsystems_) {
    if (subsystem->openLink(*this, url)) {
      trace("link: a sign-in return link");
      return;
    }
  }
  trace("link: not one the app handles");
}

void NativeController::registerImport(ImportDocument import) {
  import_ = std::move(import);
}

void NativeController::cancelSheet(std::string id) {
  if (sheets_) sheets_->cancelSheet(*this, std::move(id));
}

void NativeController::finishSheet(const NativeSheetResult& result, std::string id) {
  if (sheets_) sheets_->finishSheet(*this, result, std::move(id));
}

void NativeController::importDocument(std::string path, std::string scopeID) {
  if (import_) import_(*this, std::move(path), std::move(scopeID));
}

// Queued work does not keep the controller alive: if it has gone by the time the task comes up,
// the task is skipped. While a task runs, the locked pointer holds the controller, so the
// reference stays valid throughout.
std::function<void()> NativeController::weakly(std::function<void(NativeController&)> task) {
  return [weak = weak_from_this(), task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  };
}

// Posts even when called on the main thread, so the task never runs inside the caller.
void NativeController::onMain(std::function<void(NativeController&)> task) {
  services_.main.post(weakly(std::move(task)));
}

void NativeController::onWorker(std::function<void(NativeController&)> task) {
  if (shutDown_) return;
  worker_.post(weakly(std::move(task)));
}

// Has no shutDown_ test, unlike onWorker, so work can still be posted from a subsystem's shutdown.
void NativeController::onWorkerKept(std::function<void(NativeController&)> task) {
  worker_.postKept(weakly(std::move(task)));
}

void NativeController::reportLost(const std::string& what) const {
  if (services_.lost) services_.lost(what);
}

void NativeController::shutdown() {
  // The exchange lets only the first call through, and sets the flag before the pending work is
  // cancelled, so that onWorker turns new work away from then on.
  if (shutDown_.exchange(true)) return;
  trace("shutting down");
  worker_.cancelPending();
  for (const auto& subsystem : subsystems_) subsystem->shutdown(*this);
}

void NativeController::handleMessage(ScriptMessage message) {
  if (replacingContent() || shutDown_) return;
  ViewBatch batch(*this);
  if (!message.mainFrame) return;
  if (message.originProtocol != "app" || message.originHost != "local") return;
  const Limits& limits = services_.limits;
  if (message.body.size() > limits.maxMessageBytes) {
    refuseOversized(message.body);
    return;
  }
  if (message.body.size() >= limits.readOnWorkerFrom && handOverUnread(message.body)) return;
  json::ParseBudget budget{limits.maxMessageNodes};
  std::optional<Json> parsed = json::parseUntrusted(message.body, budget);
  if (!parsed || !parsed->is_object()) return;
  const Json& body = *parsed;
  const std::string& operation = json::stringOrEmpty(body, "operation");
  auto quick = intake_.find(operation);
  if (services_.trace) {
    bool known = quick != intake_.end() || isWorkerOperation(operation);
    trace("page asks: ", known ? std::string_view(operation) : "an unknown operation");
  }
  if (quick != intake_.end() && quick->second(*this, body)) return;

  // A page that sends faster than the worker answers (frames without awaiting their replies)
  // is told so rather than allowed to fill the memory, or to queue so many requests that what
  // it asks for next (a sign-in, a save) waits minutes behind them.
  std::size_t cost = message.body.size() + budget.nodes * kBacklogBytesPerNode;
  if (!joinBacklog(cost)) {
    replyFailure(json::stringOrEmpty(body, "id"), operation, messages::kBusy);
    return;
  }
  onWorker([body = std::move(*parsed), cost](NativeController& self) {
    self.performOperation(body);
    self.leaveBacklog(cost);
  });
  // Most worker operations answer within microseconds; waiting that long here spares the
  // reply a sleep and wake-up of the main loop. Slow ones are simply answered later.
  if (services_.main.isMainThread()) services_.main.awaitWork(std::chrono::microseconds(250));
}

void NativeController::handleBytesMessage(BytesMessage message) {
  auto done = [&message] {
    if (message.done) std::exchange(message.done, {})();
  };
  if (replacingContent() || shutDown_ || !message.mainFrame || message.originProtocol != "app" ||
      message.originHost != "local" || !message.body.is_object()) {
    return done();
  }
  const std::string& operation = json::stringOrEmpty(message.body, "operation");
  const std::string& id = json::stringOrEmpty(message.body, "id");
  trace("page asks: ",
        isWorkerOperation(operation) ? std::string_view(operation) : "an unknown operation");
  // A frame waiting holds its memory: few may wait, and they count in the backlog's bytes.
  std::size_t cost =
      (message.bytes ? message.bytes->bytes().size() : 0) + id.size() + kBacklogBytesPerNode;
  if (bytesMessages_.load() >= services_.limits.maxBytesMessages || !joinBacklog(cost)) {
    replyFailure(id, operation, messages::kBusy);
    return done();
  }
  ++bytesMessages_;
  onWorker([message = std::move(message), cost](NativeController& self) mutable {
    self.performOperation(message.body, message.bytes.get());
    message.bytes.reset();  // the frame's memory goes before the sender may send the next
    --self.bytesMessages_;
    self.leaveBacklog(cost);
    if (message.done) self.services_.main.post(std::move(message.done));
  });
}

// A message of megabytes (an export's frame, a file to save) would hold the window up for as
// long as it takes to read: when it asks for a worker operation, the worker reads it. Only its
// "operation" and "id" are looked at here, to keep the main-thread operations on this thread
// and in order and to answer a full backlog at once.
bool NativeController::handOverUnread(std::string& text) {
  Envelope envelope = glance(text);
  std::string operation = readString(envelope.operation).value_or("");
  if (!envelope.isObject || !isWorkerOperation(operation) || intake_.contains(operation)) {
    return false;
  }
  trace("page asks: ", operation);
  // Unread, it costs its text; its values are bounded when the worker reads it.
  std::size_t cost = text.size();
  if (!joinBacklog(cost)) {
    replyFailure(readString(envelope.id).value_or(""), operation, messages::kBusy);
    return true;
  }
  onWorker([text = std::move(text), cost](NativeController& self) {
    json::ParseBudget budget{self.services_.limits.maxMessageNodes};
    std::optional<Json> body = json::parseUntrusted(text, budget);
    if (body && body->is_object()) self.performOperation(*body);
    self.leaveBacklog(cost);
  });
  return true;
}

// A page that sent more than the shell reads would wait for its reply for ever: it is told,
// when its "operation" and "id" come within the bound's bytes (only those are glanced at, as
// in a long message; the rest stays unread whatever its size). A message whose operation is
// never answered, or that the intake would drop for its id, is dropped.
void NativeController::refuseOversized(std::string_view text) {
  Envelope envelope = glance(text.substr(0, services_.limits.maxMessageBytes));
  auto operation = readString(envelope.operation, kMaxGlancedOperationBytes);
  auto id = readString(envelope.id, kMaxGlancedIdBytes);
  const bridge::Operation* row = operation ? bridge::findOperation(*operation) : nullptr;
  bool answered = row && row->answer != bridge::Answer::none && id &&
                  (row->runs == bridge::Runs::worker || isUsableRequestId(*id));
  if (!answered) {
    trace("too large, dropped: a message without an operation and id to answer");
    return;
  }
  trace("too large, refused: ", row->name);
  replyFailure(*id, std::string(row->name), messages::kMessageTooLarge);
}

bool NativeController::joinBacklog(std::size_t cost) {
  const Limits& limits = services_.limits;
  if (backlogBytes_.load() + cost > limits.maxBacklogBytes ||
      backlogMessages_.load() >= limits.maxBacklogMessages) {
    return false;
  }
  backlogBytes_ += cost;
  ++backlogMessages_;
  return true;
}

void NativeController::leaveBacklog(std::size_t cost) {
  backlogBytes_ -= cost;
  --backlogMessages_;
}

// The operations the intake carries out on the main thread.
void NativeController::registerIntake() {
  addIntake("setPreferences", [](NativeController& self, const Json& body) {
    auto id = usableRequestId(body);
    if (!id) return true;
    auto it = body.find("preferences");
    auto decoded = decodePreferences(it == body.end() ? std::nullopt : std::optional<Json>(*it));
    if (!decoded) {
      self.replyFailure(*id, "setPreferences", messages::kInvalidPreferences);
      return true;
    }
    self.inIntakeOrder(
        [p = std::move(*decoded), id = *id](NativeController& c) { c.setPreferences(p, id); });
    return true;
  });

  addIntake("updateChrome", [](NativeController& self, const Json& body) {
    auto it = body.find("state");
    if (it == body.end()) return true;
    auto state = NativeChromeState::fromMessage(*it);
    if (!state) return true;
    auto apply = [state = std::move(*state)](NativeController& c) {
      if (state != c.chrome_.get()) c.applyChrome(state);
    };
    // At once, unless an earlier message's work still waits on the main queue: a state must
    // not overtake the sheet request the page sent before it.
    if (self.services_.main.isMainThread() && self.intakeQueued_ == 0) {
      apply(self);
    } else {
      self.inIntakeOrder(std::move(apply));
    }
    return true;
  });
}

// The count covers tasks posted but not yet started. A sheet request raises it to 1; an
// updateChrome arriving before that task runs sees this, queues behind it and makes it 2. Once
// both have started it is 0 again, and a state may be applied at once.
void NativeController::inIntakeOrder(std::function<void(NativeController&)> task) {
  ++intakeQueued_;
  onMain([task = std::move(task)](NativeController& self) {
    --self.intakeQueued_;
    task(self);
  });
}

void NativeController::performOperation(const Json& body, const AttachedBytes* bytes) {
  const std::string& op = json::stringOrEmpty(body, "operation");
  const std::string& id = json::stringOrEmpty(body, "id");
  auto handler = operations_.find(op);
  if (handler == operations_.end()) {
    replyFailure(id, op, messages::kUnsupportedOperation, false);
    return;
  }
  const WorkerOperation& operation = handler->second;
  Result<Reply> result = operation.runWithBytes ? operation.runWithBytes(*this, body, id, bytes)
                                                : operation.run(*this, body, id);
  if (result) {
    if (!result->isLater()) replySuccess(id, op, std::move(result->fields()));
    return;
  }
  if (operation.onFailure) operation.onFailure();
  const NativeError& error = result.error();
  bool transport = operation.reportsTransportErrors && error.kind == NativeError::Kind::network;
  replyFailure(id, op, error.description(), transport);
}

// The detail is turned into text on the calling thread, so a large reply from the worker costs the
// main thread only the running of the script.
void NativeController::emit(std::string_view name, Json detail) {
  auto text = json::toCompact(detail);
  if (!text) return;  // not representable as UTF-8 JSON: dropped
  services_.main.post([weak = weak_from_this(), name = std::string(name), text = std::move(*text)] {
    if (auto self = weak.lock()) self->evaluateEvent(name, text);
  });
}

void NativeController::evaluateEvent(std::string_view name, const std::string& json) {
  const auto& web = this->web();
  if (!web) return;
  trace("event to the page: ", name);
  web->evaluateScript(eventScript(name, json));
}

void NativeController::replySuccess(const std::string& id, const std::string& operation,
                                    Json fields) {
  // A reply without fields becomes an empty object. The three fields below are set last, so they
  // win over any of the same name from the handler.
  if (!fields.is_object()) fields = Json::object();
  fields["id"] = id;
  fields["operation"] = operation;
  fields["ok"] = true;
  emit(events::kNativeResult, std::move(fields));
}

void NativeController::replyFailure(const std::string& id, const std::string& operation,
                                    const std::string& message,
                                    std::optional<bool> transportError) {
  Json detail{{"error", message}, {"id", id}, {"operation", operation}, {"ok", false}};
  // The field has three states: true, false, or absent when the caller gave no value.
  if (transportError) detail["transportError"] = *transportError;
  emit(events::kNativeResult, std::move(detail));
}

void NativeController::applyChrome(NativeChromeState state) {
  ViewBatch batch(*this);
  chrome_.set(std::move(state));
  if (activeSheet() && !chrome_->keepsSheet(*activeSheet())) cancelSheet(activeSheet()->id);
}

void NativeController::setPreferences(NativePreferences value, const std::string& id) {
  preferences_.set(std::move(value));
  bool saved = storePreferences(services_.defaults, preferences_->theme, preferences_->language);
  // Applied either way; a write that failed is said, not answered as success.
  if (!saved) {
    replyFailure(id, "setPreferences", messages::kPreferencesNotSaved);
    return;
  }
  replySuccess(id, "setPreferences");
}

void NativeController::applyPreferences() {
  const auto& web = this->web();
  if (!web) return;
  appliedStyle_ = interfaceStyle(preferences_->theme);
  web->applyInterfaceStyle(*appliedStyle_);
}

}  // namespace trevolin
