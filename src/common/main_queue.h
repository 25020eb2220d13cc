#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/serial_queue.h"

namespace trevolin {

// The one FIFO of work for the main (UI) thread. Tasks posted from any thread run in the
// order they were posted. The queue does not run anything by itself: a driver is woken when
// work arrives and calls runPending() on the main thread. The GLib driver lives in
// glib_main_queue.h; without a driver (manual mode) tests call runPending() themselves.
class MainQueue {
 public:
  using Task = std::function<void()>;
  using Wake = std::function<void()>;

  // The constructing thread becomes the main thread.
  MainQueue() : mainThread_(std::this_thread::get_id()) {}
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Called, from any thread, when the queue receives work while no run is pending.
  void setWake(Wake wake);

  void post(Task task);
  // Runs `task` on this queue once `delay` has passed, unless the item is cancelled first.
  std::shared_ptr<WorkItem> postDelayed(std::chrono::steady_clock::duration delay, Task task);
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Runs the tasks that were queued when it was called; tasks they post wait for the next
  // turn, so the loop gets to breathe between batches. Returns how many ran.
  std::size_t runOnce();
  // Waits on the calling (main) thread, at most `limit`, until work is queued. Used right after
  // handing a quick request to another thread: the answer then runs without the main loop
  // going to sleep and being woken again, which costs more than the request itself.
  bool awaitWork(std::chrono::microseconds limit);
  // Runs turns until the queue is empty (manual mode).
  std::size_t runPending();

 private:
  std::thread::id mainThread_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::atomic<bool> hasWork_{false};
  Wake wake_;
  bool wakePending_ = false;
  std::once_flag timersOnce_;
  std::unique_ptr<SerialQueue> timers_;  // keeps time for delayed items; runs none of them
};

}  // namespace trevolin
