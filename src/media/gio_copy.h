#pragma once

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <string>

#include "bridge/native_error.h"
#include "common/gobject_ptr.h"

namespace trevolin::media {

// How long a copy to a remote place may go without moving a byte before it is given up.
inline constexpr std::chrono::seconds kRemoteCopyStallLimit{30};

// Copies local files to places GIO reaches by URI (a remote folder that has no local path),
// replacing what is there. A copy that stops moving (a server that went silent) is cancelled
// after the stall limit, and quitting cancels the one in flight, so neither can hold the worker
// or the process. One copy at a time (the worker's); shutdown() from any thread.
class RemoteCopies {
 public:
  explicit RemoteCopies(std::chrono::milliseconds stallLimit = kRemoteCopyStallLimit)
      : stallLimit_(stallLimit) {}

  // The error says why it failed.
  Result<> copy(const std::string& file, const std::string& uri);
  // Ends the copy in flight and refuses later ones.
  void shutdown();

 private:
  std::chrono::milliseconds stallLimit_;
  std::mutex mutex_;
  GObjectPtr<GCancellable> current_;
  bool shutDown_ = false;
};

}  // namespace trevolin::media
