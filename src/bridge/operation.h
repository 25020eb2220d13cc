#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "bridge/native_error.h"
#include "common/json.h"

namespace trevolin {

class NativeController;

// What a worker operation answers when it succeeds: the success reply's own fields, or
// Reply::later() when the operation sends its reply itself (when a dialog closes, say).
class Reply {
 public:
  Reply(Json fields = Json::object()) : fields_(std::move(fields)) {}  // NOLINT: implicit
  static Reply later() {
    Reply reply;
    reply.later_ = true;
    return reply;
  }
  bool isLater() const { return later_; }
  Json& fields() { return fields_; }

 private:
  Json fields_;
  bool later_ = false;
};

// Bytes that came beside a request rather than in its JSON (an export frame's pixels, handed
// over by the web process's extension). Read on the worker; released on any thread.
class AttachedBytes {
 public:
  virtual ~AttachedBytes() = default;
  virtual std::span<const uint8_t> bytes() const = 0;
  // A sealed memfd holding exactly bytes(), open as long as this object, for handing the bytes
  // on to another process without copying them; -1 when there is none.
  virtual int descriptor() const { return -1; }
};

// An operation of the bridge's table that runs on the worker, with the rules of its failures.
struct WorkerOperation {
  using Run =
      std::function<Result<Reply>(NativeController&, const Json& body, const std::string& id)>;
  // For an operation whose request carries bytes beside it: those bytes (null when none came,
  // as for the same request sent as a script message).
  using RunWithBytes = std::function<Result<Reply>(
      NativeController&, const Json& body, const std::string& id, const AttachedBytes* bytes)>;
  Run run;
  // Runs on the worker when the operation raised an error, before the failure reply.
  std::function<void()> onFailure = {};
  // Whether its network-level errors reach the page as "transportError".
  bool reportsTransportErrors = false;
  RunWithBytes runWithBytes = {};  // instead of `run`
};

// An operation the intake carries out at once on the main thread. Returns false when the
// message is not one it takes after all; the message then goes to the worker.
using IntakeOperation = std::function<bool(NativeController&, const Json& body)>;

// A subsystem that keeps state of its own and follows the controller's life.
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  // Main thread: the page finished loading (`ready` is true again).
  virtual void pageLoaded(NativeController&) {}
  // Worker: the web content process died; runs after every operation queued before it.
  virtual void webContentLost(NativeController&) {}
  // Main thread: a link the app was opened with that no one before took; true when taken.
  virtual bool openLink(NativeController&, const std::string& /*url*/) { return false; }
  // Main thread: the app is quitting, after the page's save request. Ends what is in flight
  // (any thread may be inside the subsystem's work meanwhile).
  virtual void shutdown(NativeController&) {}
};

}  // namespace trevolin
