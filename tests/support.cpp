#include "support.h"

namespace trevolin::testing {

RaisedEvent parseEventScript(const std::string& script) {
  static const std::string kPrefix = "window.dispatchEvent(new CustomEvent('";
  static const std::string kMiddle = "',{detail:";
  static const std::string kSuffix = "}));";
  EXPECT_EQ(script.rfind(kPrefix, 0), 0u) << script;
  auto nameEnd = script.find(kMiddle);
  EXPECT_NE(nameEnd, std::string::npos);
  EXPECT_TRUE(script.size() >= kSuffix.size() &&
              script.compare(script.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
  std::string name = script.substr(kPrefix.size(), nameEnd - kPrefix.size());
  std::string detail = script.substr(nameEnd + kMiddle.size(),
                                     script.size() - nameEnd - kMiddle.size() - kSuffix.size());
  return {name, Json::parse(detail)};
}

ControllerFixture::ControllerFixture(NativeController::Limits limits) {
  NativeController::Services services{main, store, "https://site.example"};
  services.openURL = [this](const std::string& url) { opened.push_back(url); };
  services.backgroundTasks = &tasks;
  services.limits = limits;
  services.trace = [this](std::string_view line) { traced.emplace_back(line); };
  controller = NativeController::create(std::move(services));
  controller->web = page;
}

ControllerFixture::~ControllerFixture() {
  if (controller) controller->worker.sync();
  main.runPending();
}

void ControllerFixture::post(const Json& body) {
  postFrom(body, true, "app", "local");
}

void ControllerFixture::postFrom(const Json& body, bool mainFrame, const std::string& protocol,
                                 const std::string& host) {
  controller->handleMessage({mainFrame, protocol, host, body.dump()});
}

void ControllerFixture::settle() {
  for (int i = 0; i < 3; ++i) {
    controller->worker.sync();
    main.runPending();
  }
}

Json ControllerFixture::answerTo(const Json& body) {
  post(body);
  auto events = takeEvents();
  EXPECT_EQ(events.size(), 1u) << body.dump().substr(0, 200);
  return events.size() == 1 ? events[0].detail : Json();
}

std::vector<RaisedEvent> ControllerFixture::takeEvents() {
  settle();
  std::vector<RaisedEvent> events;
  for (const auto& script : page->scripts) events.push_back(parseEventScript(script));
  page->scripts.clear();
  return events;
}

void ControllerFixture::publish(const NativeChromeState& state) {
  post({{"operation", "updateChrome"}, {"state", toJson(state)}});
  settle();
}

NativeChromeState homeState(std::string page) {
  NativeChromeState s = defaultChromeState();
  s.scopeID = kScope;
  s.page = std::move(page);
  return s;
}

Json toJson(const NativeChromeState& s) {
  auto frame = [](const std::optional<NativeChromeFrame>& f) -> Json {
    if (!f) return nullptr;
    return {{"x", f->x}, {"y", f->y}, {"width", f->width}, {"height", f->height}};
  };
  Json j{{"version", s.version},
         {"scopeID", s.scopeID},
         {"screen", s.screen},
         {"page", s.page},
         {"title", s.title},
         {"modalOpen", s.modalOpen},
         {"closing", s.closing},
         {"canUndo", s.canUndo},
         {"canRedo", s.canRedo},
         {"playing", s.playing},
         {"loop", s.loop},
         {"expanded", s.expanded},
         {"playbackVisible", s.playbackVisible},
         {"activeTool", s.activeTool},
         {"communityTab", s.communityTab},
         {"playbackFrame", frame(s.playbackFrame)},
         {"communityFrame", frame(s.communityFrame)},
         {"accountFrame", frame(s.accountFrame)},
         {"communitySection", s.communitySection ? Json(*s.communitySection) : Json(nullptr)},
         {"communityQuery", s.communityQuery ? Json(*s.communityQuery) : Json(nullptr)},
         {"communitySearchFrame", frame(s.communitySearchFrame)}};
  if (s.contentButtons) {
    Json buttons = Json::array();
    for (const auto& b : *s.contentButtons) {
      Json button{{"id", b.id},
                  {"label", b.label},
                  {"frame", frame(b.frame)},
                  {"disabled", b.disabled},
                  {"prominent", b.prominent},
                  {"modal", b.modal}};
      if (b.symbol) button["symbol"] = *b.symbol;
      buttons.push_back(std::move(button));
    }
    j["contentButtons"] = std::move(buttons);
  }
  return j;
}

}  // namespace trevolin::testing
