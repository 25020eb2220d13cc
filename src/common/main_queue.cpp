#include "common/main_queue.h"

namespace trevolin {

void MainQueue::setWake(Wake wake) {
  bool pending;
  {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Work posted before there was a wake gets its one call now.
    pending = !tasks_.empty() && wake_;
    wakePending_ = pending;
  }
  if (pending) wake_();
}

void MainQueue::post(Task task) {
  Wake wake;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    hasWork_.store(true, std::memory_order_release);
    if (wake_ && !wakePending_) {
      wakePending_ = true;
      wake = wake_;
    }
  }
  if (wake) wake();
}

std::shared_ptr<WorkItem> MainQueue::postDelayed(std::chrono::steady_clock::duration delay,
                                                 Task task) {
  std::call_once(timersOnce_,
                 [this] { timers_ = std::make_unique<SerialQueue>("trevolin.timers"); });
  auto item = std::make_shared<WorkItem>(std::move(task));
  // The timer thread only hands the item over; it runs, or is found cancelled, on this queue.
  timers_->postDelayed(delay, [this, item] {
    if (!item->isCancelled()) post([item] { item->perform(); });
  });
  return item;
}

std::size_t MainQueue::runOnce() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    wakePending_ = false;
    hasWork_.store(false, std::memory_order_relaxed);
  }
  // What a task holds goes as soon as it has run, before the next task of the batch runs.
  for (auto& task : batch) {
    task();
    task = nullptr;
  }
  // Work posted by this batch (or meanwhile by other threads) needs another turn.
  Wake wake;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty() && wake_ && !wakePending_) {
      wakePending_ = true;
      wake = wake_;
    }
  }
  if (wake) wake();
  return batch.size();
}

// Spins on hasWork_ without taking the mutex, yielding between looks. Work already queued gives
// true at once, even with a limit of zero.
bool MainQueue::awaitWork(std::chrono::microseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!hasWork_.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::size_t MainQueue::runPending() {
  std::size_t total = 0;
  while (std::size_t ran = runOnce()) total += ran;
  return total;
}

}  // namespace trevolin
