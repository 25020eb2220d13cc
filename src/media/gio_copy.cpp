/*
 * Copies a local file to a GIO URI while a second thread watches for stalls. g_file_copy blocks
 * the calling thread and reports bytes through onProgress, which stamps the time of each movement;
 * StallWatch reads that stamp and cancels a copy that has stood still too long. The cancellable is
 * also published in current_, where shutdown() can reach it from another thread, so after a
 * cancelled copy the code works out which of the two ended it.
 */
#include "media/gio_copy.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "media/messages.h"

namespace trevolin::media {
namespace {

using Clock = std::chrono::steady_clock;

// When the copy last moved, as GIO reports its progress (from whichever thread it calls).
struct Progress {
  std::atomic<Clock::rep> lastMoved{Clock::now().time_since_epoch().count()};
  // Starts at -1, so that even a first report of 0 bytes counts as movement.
  std::atomic<goffset> bytes{-1};
};

void onProgress(goffset current, goffset, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  if (progress->bytes.exchange(current) != current) {
    progress->lastMoved = Clock::now().time_since_epoch().count();
  }
}

// Cancels the copy once it has not moved for `limit`; ends with the copy.
class StallWatch {
 public:
  StallWatch(GCancellable* cancellable, const Progress& progress, std::chrono::milliseconds limit)
      : thread_([this, cancellable, &progress, limit] {
          std::unique_lock lock(mutex_);
          // With a limit of 30 s the thread wakes about once a second, so the cancel comes roughly
          // 30 to 31 s after the last movement; a limit of 200 ms shortens the wait to 200 ms.
          auto tick = std::min<std::chrono::milliseconds>(limit, std::chrono::seconds(1));
          while (!done_) {
            wake_.wait_for(lock, tick);
            Clock::time_point moved{Clock::duration(progress.lastMoved.load())};
            if (!done_ && Clock::now() - moved > limit) {
              stalled_ = true;
              g_cancellable_cancel(cancellable);
              return;
            }
          }
        }) {}
  ~StallWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // After the copy: whether this ended it.
  bool stalled() {
    std::lock_guard lock(mutex_);
    return stalled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool stalled_ = false;
  // Declared last because the thread starts in the initialiser list and uses the mutex and flags
  // above, which must exist by then.
  std::thread thread_;
};

}  // namespace

Result<> RemoteCopies::copy(const std::string& file, const std::string& uri) {
  auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  {
    // Check and publication share one lock: either a shutdown() is seen here, or it finds current_
    // and cancels it.
    std::lock_guard lock(mutex_);
    if (shutDown_) return NativeError{messages::kSaveEndedByQuit};
    current_ = cancellable;
  }
  auto source = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
  auto target = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  GErrorPtr error;
  Progress progress;
  bool stalled = false;
  gboolean copied = FALSE;
  {
    StallWatch watch(cancellable.get(), progress, stallLimit_);
    copied = g_file_copy(source.get(), target.get(), G_FILE_COPY_OVERWRITE, cancellable.get(),
                         onProgress, &progress, error.out());
    stalled = watch.stalled();
  }
  bool quitting = false;
  {
    std::lock_guard lock(mutex_);
    current_.reset();
    quitting = shutDown_;
  }
  // Success is tested first, so a cancel that comes too late does not turn a finished copy into an
  // error.
  if (copied) return {};
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    if (quitting) return NativeError{messages::kSaveEndedByQuit};
    if (stalled) return NativeError{messages::kPlaceStalled};
  }
  return NativeError{error ? error->message : "The file could not be saved"};
}

void RemoteCopies::shutdown() {
  std::lock_guard lock(mutex_);
  shutDown_ = true;
  if (current_) g_cancellable_cancel(current_.get());
}

}  // namespace trevolin::media
