#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bridge/native_controller.h"
#include "media/video_encoder.h"
#include "state/key_value_store.h"
#include "webhost/page_host.h"

namespace trevolin::testing {

// The controller's inside and that of the subsystems it reads (the sheets, the page's host),
// for tests that set up a state the page would reach by a longer path (a loaded page, a web
// process being replaced, a plugin link waiting) or watch one field. Both are installed.
struct ControllerInside {
  explicit ControllerInside(NativeController& c)
      : ControllerInside(c, static_cast<webhost::PageHost&>(*c.pages_).state) {}
  ControllerInside(NativeController& c, webhost::PageHostState& host)
      : chrome(c.chrome_),
        activeSheet(c.sheets_->openSheet()),
        preferences(c.preferences_),
        pendingPluginID(host.pendingPluginID),
        pluginLinksReady(host.pluginLinksReady),
        ready(host.ready),
        recoveringWebContent(host.recovering),
        backgroundFlushID(host.flushID),
        backgroundTask(host.backgroundTask),
        lastFlushSaved(host.lastFlushSaved) {}
  Observable<NativeChromeState>& chrome;
  Observable<std::optional<NativeSheetRequest>>& activeSheet;
  Observable<NativePreferences>& preferences;
  std::optional<std::string>& pendingPluginID;
  bool& pluginLinksReady;
  bool& ready;
  bool& recoveringWebContent;
  std::optional<std::string>& backgroundFlushID;
  bool& backgroundTask;
  std::optional<bool>& lastFlushSaved;
};
inline ControllerInside inside(NativeController& c) {
  return ControllerInside(c);
}

// User defaults in memory, counting writes.
class MemoryStore final : public KeyValueStore {
 public:
  std::optional<Json> value(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool setValue(std::string_view key, Json value) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (failWrites) return false;
    values[std::string(key)] = std::move(value);
    return true;
  }
  bool removeValue(std::string_view key) override {
    std::lock_guard lock(mutex_);
    ++writes;
    values.erase(std::string(key));
    return true;
  }

  std::map<std::string, Json> values;
  int writes = 0;
  bool failWrites = false;  // a full disk: writes fail and change nothing

 private:
  mutable std::mutex mutex_;
};

// A page that records every script it is asked to run.
class FakeWebPage final : public WebPage {
 public:
  void loadIndex() override { ++loads; }
  void evaluateScript(const std::string& script) override { scripts.push_back(script); }
  void evaluateScriptForTrue(const std::string& script, std::function<void(bool)> done) override {
    evaluations.emplace_back(script, std::move(done));
  }
  void runFlush(const std::string& flushID, std::function<void(bool)> done) override {
    flushes.emplace_back(flushID, std::move(done));
  }
  void applyInterfaceStyle(InterfaceStyle style) override {
    styles.push_back(style);
    if (appliesStyle) appliesStyle(style);
  }

  int loads = 0;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::function<void(bool)>>> flushes;
  std::vector<std::pair<std::string, std::function<void(bool)>>> evaluations;
  std::vector<InterfaceStyle> styles;
  // What the real page does with a style (the view tests set libadwaita's scheme).
  std::function<void(InterfaceStyle)> appliesStyle;
};

// Counts begun and ended background tasks.
class FakeBackgroundTasks final : public BackgroundTasks {
 public:
  void begin(const char* name) override { names.push_back(name); }
  void end() override { ++ended; }
  std::vector<std::string> names;
  int ended = 0;
};

// An export that records its cancellation and takes any frame.
class FakeEncoder final : public VideoEncoder {
 public:
  explicit FakeEncoder(bool* cancelled, std::string id = "")
      : cancelled_(cancelled), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Result<> appendFrame(int64_t, std::span<const uint8_t>) override { return {}; }
  Result<> appendPixels(int64_t, std::span<const uint8_t>, int) override { return {}; }
  Result<std::string> finish() override { return NativeError{"not a real export"}; }
  void cancel() override { *cancelled_ = true; }

 private:
  bool* cancelled_;
  std::string id_;
};

struct RaisedEvent {
  std::string name;
  Json detail;
};

// Splits an event script back into its name and detail; nothing when it has another form.
std::optional<RaisedEvent> readEventScript(std::string_view script);
// The same, failing the test on another form.
RaisedEvent parseEventScript(const std::string& script);

// A controller on a manual main queue with an in-memory store and a recording page, with the
// page's host and the sheets installed as the shell installs them.
class ControllerFixture : public ::testing::Test {
 public:
  explicit ControllerFixture(NativeController::Limits limits = {});
  ~ControllerFixture() override;

  // Posts a message from the main frame of app://local.
  void post(const Json& body);
  void postFrom(const Json& body, bool mainFrame, const std::string& protocol,
                const std::string& originHost);
  // Lets the worker and the main queue finish everything in flight.
  void settle();
  // Events raised since the last call.
  std::vector<RaisedEvent> takeEvents();
  // Posts `body` and returns the detail of the one event it raised (null if not exactly one).
  Json answerTo(const Json& body);
  // Publishes a chrome state through the intake.
  void publish(const NativeChromeState& state);

  MainQueue main;
  MemoryStore store;
  FakeBackgroundTasks tasks;
  std::vector<std::string> opened;  // links handed to the system
  std::vector<std::string> traced;  // the developer's log
  std::mutex lostMutex;
  std::vector<std::string> lost;  // work lost while quitting (any thread)
  std::shared_ptr<FakeWebPage> page = std::make_shared<FakeWebPage>();
  std::shared_ptr<NativeController> controller;
  std::shared_ptr<webhost::PageHost> host;
};

// A valid state on the home screen's home page with a real scope.
NativeChromeState homeState(std::string page = "home");
Json toJson(const NativeChromeState& state);

// Removes a test's folder and never throws. A web or GPU process that is still on its way out
// may write into it meanwhile (the shader cache): the removal is tried again for a while, and a
// folder that stays is said on stderr rather than failing a test that passed.
void removeTree(const std::filesystem::path& path);

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// What a shell command prints on its standard output (empty when it cannot run).
std::string commandOutput(const std::string& command);
// The frames of the video at `path`, decoded by ffmpeg, as 8-bit RGB bytes one after another.
std::string decodedRgb24(const std::filesystem::path& path);
// 8-bit RGBA pixels, rows top to bottom, as PNG bytes (libspng's encoder).
std::string rgbaPng(int width, int height, std::span<const uint8_t> rgba);

inline constexpr char kScope[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

}  // namespace trevolin::testing
