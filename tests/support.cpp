/*
 * Runs a controller against fakes and turns what it did back into values a test can compare. A
 * message goes in as JSON text through `handleMessage`, `settle` lets the worker and the main
 * queue finish, and the scripts the fake page recorded are parsed back into events. Reading events
 * empties that record, so each read covers what happened since the one before. The remaining
 * helpers build chrome states, read files and command output, decode video through ffmpeg and make
 * PNG images.
 */
#include "support.h"

#include <spng.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sheets/sheets.h"

namespace trevolin::testing {

// Cuts the script at its fixed parts: `window.dispatchEvent(new
// CustomEvent('x',{detail:{"a":1}}));` gives the name `x` and the detail `{"a":1}`.
std::optional<RaisedEvent> readEventScript(std::string_view script) {
  constexpr std::string_view kPrefix = "window.dispatchEvent(new CustomEvent('";
  constexpr std::string_view kMiddle = "',{detail:";
  constexpr std::string_view kSuffix = "}));";
  // The length is checked before the suffix is compared, because the unsigned subtraction would
  // wrap on a shorter script.
  if (script.substr(0, kPrefix.size()) != kPrefix || script.size() < kSuffix.size() ||
      script.substr(script.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  // The first match is the right one: the name comes before the detail, so the same text inside
  // the detail is not mistaken for the separator.
  auto middle = script.find(kMiddle);
  if (middle == std::string_view::npos) return std::nullopt;
  std::string name(script.substr(kPrefix.size(), middle - kPrefix.size()));
  auto detail = script.substr(middle + kMiddle.size(),
                              script.size() - middle - kMiddle.size() - kSuffix.size());
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  Json value = Json::parse(detail, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return RaisedEvent{std::move(name), std::move(value)};
}

RaisedEvent parseEventScript(const std::string& script) {
  auto event = readEventScript(script);
  // ASSERT would need a function returning void, so the failure is recorded and an empty event is
  // returned for the test to go on with.
  EXPECT_TRUE(event.has_value()) << script;
  return event.value_or(RaisedEvent{});
}

ControllerFixture::ControllerFixture(NativeController::Limits limits) {
  NativeController::Services services{main, store, "https://site.example"};
  services.limits = limits;
  // The callbacks hold `this`, so the controller must not run them after the fixture is gone; the
  // destructor drains the work first.
  services.trace = [this](std::string_view line) { traced.emplace_back(line); };
  services.lost = [this](const std::string& what) {
    // This callback may come from any thread, so a test that reads `lost` while work is running
    // needs the same lock.
    std::lock_guard hold(lostMutex);
    lost.push_back(what);
  };
  controller = NativeController::create(std::move(services));
  webhost::Services web;
  web.openURL = [this](const std::string& url) { opened.push_back(url); };
  web.backgroundTasks = &tasks;
  host = webhost::install(*controller, std::move(web));
  sheets::install(*controller);
  host->attachPage(page);
}

ControllerFixture::~ControllerFixture() {
  // Finishes queued work while the store, the page and the lists it may touch still exist. A test
  // may already have released the controller, hence the check.
  if (controller) controller->worker().sync();
  main.runPending();
}

void ControllerFixture::post(const Json& body) {
  postFrom(body, true, "app", "local");
}

void ControllerFixture::postFrom(const Json& body, bool mainFrame, const std::string& protocol,
                                 const std::string& originHost) {
  controller->handleMessage({mainFrame, protocol, originHost, body.dump()});
}

void ControllerFixture::settle() {
  // Work on one queue can put more on the other, so a single pass is not enough. Each round
  // follows one trip from the worker to the main queue; a longer chain needs another call.
  for (int i = 0; i < 3; ++i) {
    controller->worker().sync();
    main.runPending();
  }
}

// Events left unread from before are counted too, so call `takeEvents` first if earlier steps
// raised some.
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
  // Missing frames and texts are written as null, with their keys present. `contentButtons` and a
  // button's `symbol` are instead left out when absent, while an empty button list is written as
  // an empty array.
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

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The exit status is dropped and standard error is not captured, so a command that fails silently
// looks like one that printed nothing.
std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  pclose(pipe);
  return text;
}

std::string decodedRgb24(const std::filesystem::path& path) {
  // The path stands in single quotes in a shell command, so it must not contain one. Each frame
  // yields width * height * 3 bytes.
  return commandOutput("ffmpeg -v error -i '" + path.string() + "' -f rawvideo -pix_fmt rgb24 -");
}

void removeTree(const std::filesystem::path& path) {
  std::error_code error;
  // Up to 40 tries, 50 ms apart, wait about two seconds in all. A folder that does not exist is no
  // error and ends the loop at once.
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::filesystem::remove_all(path, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
}

// `rgba` must hold exactly width * height * 4 bytes, for example 16 for a 2 by 2 image.
std::string rgbaPng(int width, int height, std::span<const uint8_t> rgba) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  void* out = spng_get_png_buffer(ctx, &size, &error);
  // The buffer belongs to the caller once libspng hands it over, so it is copied here and then
  // released with `free`.
  std::string bytes(static_cast<const char*>(out), size);
  free(out);
  spng_ctx_free(ctx);
  return bytes;
}

}  // namespace trevolin::testing
