#include "bridge/native_controller.h"

#include <array>

#include "common/text.h"

namespace trevolin {
namespace {

constexpr std::size_t kMaxRequestIdCharacters = 128;
constexpr std::size_t kMaxNewProjectTitleUnits = 100;

// The operations that run on the worker, in the order of the bridge's table.
constexpr std::array<std::string_view, 11> kWorkerOperations = {
    "configureBackend", "beginLogin",   "beginAppleLogin", "beginGoogleLogin",
    "apiRequest",       "openExternal", "saveFile",        "startVideo",
    "addVideoFrame",    "finishVideo",  "cancelVideo"};

bool isVideoOperation(std::string_view op) {
  return op == "startVideo" || op == "addVideoFrame" || op == "finishVideo";
}

// Sheet and preferences requests need an id of 1 to 128 user-perceived characters.
std::optional<std::string> usableRequestId(const Json& body) {
  auto it = body.find("id");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto& id = it->get_ref<const std::string&>();
  if (id.empty() || !text::graphemesAtMost(id, kMaxRequestIdCharacters)) return std::nullopt;
  return id;
}

}  // namespace

std::string eventScript(std::string_view name, std::string_view detailJson) {
  std::string script;
  script.reserve(detailJson.size() + name.size() + 64);
  script.append("window.dispatchEvent(new CustomEvent('");
  script.append(name);
  script.append("',{detail:");
  script.append(detailJson);
  script.append("}));");
  return script;
}

std::shared_ptr<NativeController> NativeController::create(Services services) {
  return std::shared_ptr<NativeController>(new NativeController(std::move(services)));
}

NativeController::NativeController(Services services)
    : services_(std::move(services)),
      chrome(defaultChromeState()),
      activeSheet(std::nullopt),
      preferences(loadPreferences(services_.defaults)),
      worker("trevolin.native"),
      backend([this] {
        auto stored = services_.defaults.value("backend");
        return stored && stored->is_string() ? stored->get<std::string>() : std::string();
      }()) {
  registerOperation("openExternal",
                    [](NativeController& self, const Json& body,
                       const std::string&) -> Result<std::optional<Json>> {
                      auto opened = self.openExternal(json::stringOrEmpty(body, "url"));
                      if (!opened.ok()) return opened.error();
                      return std::optional<Json>(Json::object());
                    });
}

NativeController::~NativeController() = default;

bool NativeController::isWorkerOperation(std::string_view name) {
  return std::find(kWorkerOperations.begin(), kWorkerOperations.end(), name) !=
         kWorkerOperations.end();
}

bool NativeController::registerOperation(std::string_view name, Operation operation) {
  if (!isWorkerOperation(name) || !operation) return false;
  operations_[std::string(name)] = std::move(operation);
  return true;
}

void NativeController::onMain(std::function<void(NativeController&)> task) {
  services_.main.post([weak = weak_from_this(), task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  });
}

void NativeController::handleMessage(const ScriptMessage& message) {
  if (recoveringWebContent) return;
  if (!message.mainFrame) return;
  if (message.originProtocol != "app" || message.originHost != "local") return;
  std::optional<Json> parsed = json::parseUntrusted(message.body);
  if (!parsed || !parsed->is_object()) return;
  const Json& body = *parsed;
  std::string op = json::stringOrEmpty(body, "operation");

  if (op == "pluginLinksReady" && body.size() == 1) {
    pluginLinksReady = true;
    deliverPendingPlugin();
    return;
  }
  if (handleSheetRequest(op, body)) return;
  if (op == "setPreferences") {
    auto id = usableRequestId(body);
    if (!id) return;
    auto it = body.find("preferences");
    auto decoded = decodePreferences(it == body.end() ? std::nullopt : std::optional<Json>(*it));
    if (!decoded) {
      replyFailure(*id, op, "Invalid interface preferences");
      return;
    }
    onMain([p = std::move(*decoded), id = *id](NativeController& self) {
      self.setPreferences(p, id);
    });
    return;
  }
  if (op == "updateChrome") {
    auto it = body.find("state");
    if (it == body.end()) return;
    auto state = NativeChromeState::fromMessage(*it);
    if (!state) return;
    auto apply = [state = std::move(*state)](NativeController& self) {
      if (state != self.chrome.get()) self.applyChrome(state);
    };
    if (services_.main.isMainThread()) {
      apply(*this);
    } else {
      onMain(std::move(apply));
    }
    return;
  }
  worker.post([weak = weak_from_this(), body = std::move(*parsed)] {
    if (auto self = weak.lock()) self->performOperation(body);
  });
  // Most worker operations answer within microseconds; waiting that long here spares the
  // reply a sleep and wake-up of the main loop. Slow ones are simply answered later.
  if (services_.main.isMainThread()) services_.main.awaitWork(std::chrono::microseconds(250));
}

// Intake of the four sheet requests. Returns false when `op` is not one of them.
bool NativeController::handleSheetRequest(const std::string& op, const Json& body) {
  if (op == "presentCreatorProfile" || op == "presentCreatorStats") {
    auto id = usableRequestId(body);
    if (!id) return true;
    bool isProfile = op == "presentCreatorProfile";
    const char* recordKey = isProfile ? "profile" : "stats";
    std::optional<NativeCreatorProfile> profile;
    std::optional<NativeCreatorStats> stats;
    bool valid = json::hasExactKeys(body, {"id", "operation", "scopeID", recordKey}) &&
                 body["scopeID"].is_string();
    if (valid) {
      if (isProfile) {
        profile = decodeCreatorProfile(body["profile"]);
        valid = profile.has_value();
      } else {
        stats = decodeCreatorStats(body["stats"]);
        valid = stats.has_value();
      }
    }
    if (!valid) {
      replyFailure(*id, op, "Invalid creator sheet request");
      return true;
    }
    onMain([op, id = *id, scope = body["scopeID"].get<std::string>(), profile = std::move(profile),
            stats = std::move(stats)](NativeController& self) {
      self.presentCreatorSheet(op, id, scope, profile, stats);
    });
    return true;
  }
  if (op == "presentNewProject" || op == "presentMainMenu") {
    auto id = usableRequestId(body);
    if (!id) return true;
    std::string title = json::stringOrEmpty(body, "title");
    bool valid;
    if (op == "presentNewProject") {
      valid = json::hasExactKeys(body, {"id", "operation", "title"}) && body["title"].is_string() &&
              text::utf16Length(title) <= kMaxNewProjectTitleUnits;
    } else {
      valid = json::hasExactKeys(body, {"id", "operation"});
    }
    if (!valid) {
      replyFailure(*id, op, "Invalid sheet request");
      return true;
    }
    onMain([op, id = *id, title = std::move(title)](NativeController& self) {
      self.presentSheet(op, id, title);
    });
    return true;
  }
  return false;
}

void NativeController::performOperation(const Json& body) {
  std::string op = json::stringOrEmpty(body, "operation");
  std::string id = json::stringOrEmpty(body, "id");
  auto handler = operations_.find(op);
  Result<std::optional<Json>> result =
      handler == operations_.end()
          ? Result<std::optional<Json>>(NativeError{"Unsupported native operation"})
          : handler->second(*this, body, id);
  if (result.ok()) {
    if (result.value()) replySuccess(id, op, std::move(*result.value()));
    return;
  }
  if (isVideoOperation(op) && encoder) {
    encoder->cancel();
    encoder.reset();
  }
  const NativeError& error = result.error();
  bool transport = op == "apiRequest" && error.kind == NativeError::Kind::network;
  replyFailure(id, op, error.description(), transport);
}

void NativeController::emit(std::string_view name, Json detail) {
  auto text = json::toCompact(detail);
  if (!text) return;  // not representable as UTF-8 JSON: dropped
  services_.main.post([weak = weak_from_this(), name = std::string(name), text = std::move(*text)] {
    if (auto self = weak.lock()) self->evaluateEvent(name, text);
  });
}

void NativeController::evaluateEvent(std::string_view name, const std::string& json) {
  if (!web) return;
  web->evaluateScript(eventScript(name, json));
}

void NativeController::replySuccess(const std::string& id, const std::string& operation,
                                    Json fields) {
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
  if (transportError) detail["transportError"] = *transportError;
  emit(events::kNativeResult, std::move(detail));
}

void NativeController::applyChrome(NativeChromeState state) {
  chrome.set(std::move(state));
  if (activeSheet.get() && !chrome->keepsSheet(*activeSheet.get())) {
    cancelSheet(activeSheet.get()->id);
  }
}

void NativeController::setPreferences(NativePreferences value, const std::string& id) {
  preferences.set(std::move(value));
  storePreferences(services_.defaults, preferences->theme, preferences->language);
  applyPreferences();
  replySuccess(id, "setPreferences");
}

void NativeController::applyPreferences() {
  InterfaceStyle style = interfaceStyle(preferences->theme);
  if (!web) return;
  web->applyInterfaceStyle(style);
}

}  // namespace trevolin
