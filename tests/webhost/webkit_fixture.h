#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/glib_main_queue.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "support.h"
#include "webhost/webkit_page.h"

namespace trevolin::testing {

// A real WebKit web view in a window, with a web root made by the test.
class WebKitFixture : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Writes a file under the web root (folders are created).
  void writeWebFile(const std::string& relative, const std::string& contents);
  // Builds the web view, shows it and waits for the page to load.
  // `beforeLoad` runs with the controller before the web view exists.
  void start(NativeController::Limits limits = {},
             const std::function<void(NativeController&)>& beforeLoad = {});
  // Iterates the main loop until `done` or the time-out; returns `done()`.
  bool runUntil(const std::function<bool()>& done, int milliseconds = 10000);
  // Runs `body` as an async function in the page and returns its result as JSON.
  Json call(const std::string& body);
  // The events the fixture page recorded (name and detail).
  std::vector<Json> pageEvents();

  std::string bridgeScript;  // path of a "native-bridge.js" to inject, if any
  // Whether the web process loads the app's extension (the pixel path of exports).
  bool loadsWebExtension = true;
  std::filesystem::path base;
  std::filesystem::path webRoot;
  MainQueue main;
  std::unique_ptr<GLibMainQueueDriver> driver;
  MemoryStore store;
  FakeBackgroundTasks tasks;
  std::vector<std::string> opened;
  std::shared_ptr<NativeController> controller;
  std::shared_ptr<webhost::PageHost> host;
  std::shared_ptr<WebKitPage> page;
  GtkWidget* window = nullptr;
  int loads = 0;
  SignalConnection loadCounter;
};

// Runs `body` as an async function in the web view's page; its result as JSON.
Json callScript(WebKitWebView* view, const std::string& body,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// A page that records every event of the bridge it receives.
extern const char kRecorderPage[];

}  // namespace trevolin::testing
