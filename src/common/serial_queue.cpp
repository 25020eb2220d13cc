#include "common/serial_queue.h"

#include <pthread.h>

#include <future>

namespace trevolin {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  thread_ = std::thread([state = state_] { run(state); });
  // Thread names are limited to 15 bytes.
  pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  // The last owner may let go from a task of this very queue; the thread then ends by itself.
  if (isCurrent()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

// Both posts hold the state while they wake the thread: the task may run, and let go of the
// queue's last owner, before `notify_one` (the queue is gone then; its state is not).
void SerialQueue::post(Task task) {
  enqueue(std::move(task), false);
}

void SerialQueue::postKept(Task task) {
  enqueue(std::move(task), true);
}

void SerialQueue::enqueue(Task task, bool kept) {
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->ready.push_back({std::move(task), kept});
  }
  state->wake.notify_one();
}

std::shared_ptr<WorkItem> SerialQueue::postDelayed(Clock::duration delay, Task task) {
  auto item = std::make_shared<WorkItem>(std::move(task));
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->delayed.emplace(Clock::now() + delay, item);
  }
  state->wake.notify_one();
  return item;
}

void SerialQueue::sync() {
  std::promise<void> done;
  post([&done] { done.set_value(); });
  done.get_future().wait();
}

void SerialQueue::cancelPending() {
  std::deque<State::Queued> dropped;
  std::multimap<Clock::time_point, std::shared_ptr<WorkItem>> delayed;
  {
    std::lock_guard lock(state_->mutex);
    std::deque<State::Queued> kept;
    for (auto& queued : state_->ready) (queued.kept ? kept : dropped).push_back(std::move(queued));
    state_->ready.swap(kept);
    delayed.swap(state_->delayed);
  }
  state_->wake.notify_one();
  for (auto& [when, item] : delayed) item->cancel();
  // What the tasks hold is let go here, off the lock.
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.stopping) return;
    // Delayed items that are due join the FIFO in the order of their deadlines.
    auto now = Clock::now();
    while (!s.delayed.empty() && s.delayed.begin()->first <= now) {
      auto item = std::move(s.delayed.begin()->second);
      s.delayed.erase(s.delayed.begin());
      if (!item->isCancelled()) s.ready.push_back({[item] { item->perform(); }});
    }
    if (s.ready.empty()) {
      if (s.delayed.empty()) {
        s.wake.wait(lock);
      } else {
        // A copy: the item may be dropped (cancelPending) while this waits.
        Clock::time_point deadline = s.delayed.begin()->first;
        s.wake.wait_until(lock, deadline);
      }
      continue;
    }
    Task task = std::move(s.ready.front().task);
    s.ready.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // captured state is released off the lock, on this thread
    lock.lock();
  }
}

}  // namespace trevolin
