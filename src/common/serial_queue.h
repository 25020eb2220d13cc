#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trevolin {

// A unit of work that can be cancelled until it starts.
class WorkItem {
 public:
  explicit WorkItem(std::function<void()> fn) : fn_(std::move(fn)) {}
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  // Runs the work unless it was cancelled.
  void perform() {
    if (!cancelled_.load()) fn_();
  }

 private:
  std::function<void()> fn_;
  std::atomic<bool> cancelled_{false};
};

// One worker thread that runs tasks one at a time in the order they were submitted, plus
// delayed work items that run when their time comes unless cancelled first.
class SerialQueue {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  explicit SerialQueue(std::string label);
  // Pending work is dropped; a task that is running finishes first.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  void post(Task task);
  // A task that cancelPending() leaves in its place: work the user confirmed, which stopping
  // must finish rather than drop.
  void postKept(Task task);
  std::shared_ptr<WorkItem> postDelayed(Clock::duration delay, Task task);
  // Blocks until every task submitted before the call has run. Not for use on the queue itself.
  void sync();
  // Drops the tasks and delayed items that have not started, but for kept tasks; a task that
  // is running goes on.
  void cancelPending();

 private:
  // Shared with the thread, which may outlive the queue object when the queue is destroyed
  // from one of its own tasks.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    struct Queued {
      Task task;
      bool kept = false;
    };
    std::deque<Queued> ready;
    std::multimap<Clock::time_point, std::shared_ptr<WorkItem>> delayed;
    bool stopping = false;
  };
  static void run(const std::shared_ptr<State>& state);
  void enqueue(Task task, bool kept);

  std::string label_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace trevolin
