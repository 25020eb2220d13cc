#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trevolin::testing {

// The desktop's session manager as GTK speaks to it (org.gnome.SessionManager on the session
// bus), on a thread of its own so that GTK's blocking calls from the main thread get answers.
// It records what applications ask of it and can announce the end of the session.
class FakeSessionManager {
 public:
  FakeSessionManager();
  ~FakeSessionManager();
  FakeSessionManager(const FakeSessionManager&) = delete;
  FakeSessionManager& operator=(const FakeSessionManager&) = delete;

  // Whether it owns its name on the bus (wait for it before starting an app).
  bool waitUntilReady();

  struct Inhibitor {
    std::string appID;
    std::string reason;
    unsigned flags = 0;
    unsigned cookie = 0;
    bool released = false;
  };
  // What the applications have asked, so far.
  std::vector<std::string> registeredApps();
  std::vector<Inhibitor> inhibitors();
  std::vector<bool> endSessionResponses();

  // Tells the registered clients that the session is about to end, or ends now.
  void queryEndSession();
  void endSession();

 private:
  void run();
  void emit(const char* signal);
  static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool failed_ = false;
  std::vector<std::string> registered_;
  std::vector<Inhibitor> inhibitors_;
  std::vector<bool> responses_;
};

}  // namespace trevolin::testing
