// The message intake as a sequence of page messages (one per line) on a controller with the
// media and sheets subsystems and fakes: every request gets at most one reply per message that
// carried its id, and every event script the page is handed reads back as a name and a JSON detail.
#include <map>

#include "bridge/native_controller.h"
#include "common/json.h"
#include "fuzz.h"
#include "media/files.h"
#include "sheets/sheets.h"
#include "support.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MainQueue main;
  trevolin::testing::MemoryStore store;
  auto page = std::make_shared<trevolin::testing::FakeWebPage>();
  NativeController::Services services{main, store, "https://trevolin.app"};
  auto controller = NativeController::create(std::move(services));
  auto host = webhost::install(*controller);
  host->attachPage(page);
  media::Services media;
  media.temporaryDirectory = "/tmp";
  static bool cancelled = false;
  media.startEncoder = [](const std::string& id, int64_t, int64_t,
                          int64_t) -> Result<std::unique_ptr<VideoEncoder>> {
    return std::unique_ptr<VideoEncoder>(
        std::make_unique<trevolin::testing::FakeEncoder>(&cancelled, id));
  };
  media::install(*controller, std::move(media));
  sheets::install(*controller);
  host->pageLoaded();

  std::map<std::string, int> asked;
  std::string_view rest = asText(data, size);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (auto body = json::parseUntrusted(line); body && body->is_object()) {
      // A request without a string id is answered under "".
      auto id = body->find("id");
      ++asked[id != body->end() && id->is_string() ? id->get<std::string>() : ""];
    }
    controller->handleMessage({true, "app", "local", std::string(line)});
  }
  controller->worker().sync();
  main.runPending();
  controller->worker().sync();
  main.runPending();

  std::map<std::string, int> replies;
  for (const auto& script : page->scripts) {
    auto event = trevolin::testing::readEventScript(script);
    FUZZ_CHECK(event.has_value());
    if (event->name == "kadrix-native-result") {
      FUZZ_CHECK(event->detail.is_object() && event->detail.contains("id"));
      if (event->detail["id"].is_string()) ++replies[event->detail["id"]];
    }
  }
  for (const auto& [id, count] : replies) {
    FUZZ_CHECK(count <= asked[id]);
  }
  return 0;
}
