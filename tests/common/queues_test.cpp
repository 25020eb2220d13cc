#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/glib_main_queue.h"
#include "common/gobject_ptr.h"
#include "common/main_queue.h"
#include "common/observable.h"
#include "common/serial_queue.h"
#include "common/signal.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

TEST(MainQueueTest, KeepsPostingOrderPerThreadAndRunsOnlyOnTheMainThread) {
  MainQueue queue;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence)
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&queue, &ran, t] {
      EXPECT_FALSE(queue.isMainThread());
      for (int i = 0; i < 500; ++i)
        queue.post([&ran, &queue, t, i] {
          EXPECT_TRUE(queue.isMainThread());
          ran.emplace_back(t, i);
        });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(queue.runPending(), 2000u);
  int next[4] = {};
  for (auto [t, i] : ran) EXPECT_EQ(i, next[t]++);
}

TEST(MainQueueTest, WorkPostedWhileRunningWaitsForTheNextTurn) {
  MainQueue queue;
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("a");
    queue.post([&] { order.push_back("c"); });
  });
  queue.post([&] { order.push_back("b"); });
  EXPECT_EQ(queue.runOnce(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue.runOnce(), 1u);
  EXPECT_EQ(order.back(), "c");
}

// A task that holds something whose end does work (a dialog that closes as it goes) lets it
// go once it has run, before the tasks behind it in the same turn.
TEST(MainQueueTest, WhatATaskHoldsGoesBeforeTheNextTaskRuns) {
  MainQueue queue;
  std::vector<std::string> order;
  auto held = std::shared_ptr<int>(new int(0), [&](int* value) {
    order.push_back("released");
    delete value;
  });
  queue.post([held] {});
  held.reset();
  queue.post([&] { order.push_back("next"); });
  EXPECT_EQ(queue.runOnce(), 2u);
  EXPECT_EQ(order, (std::vector<std::string>{"released", "next"}));
}

TEST(MainQueueTest, AwaitWorkReturnsWhenAnotherThreadPostsOrTheLimitPasses) {
  MainQueue queue;
  EXPECT_FALSE(queue.awaitWork(std::chrono::microseconds(200)));
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    queue.post([] {});
  });
  EXPECT_TRUE(queue.awaitWork(std::chrono::microseconds(5000000)));
  poster.join();
  EXPECT_EQ(queue.runPending(), 1u);
  EXPECT_FALSE(queue.awaitWork(std::chrono::microseconds(100)));
}

TEST(MainQueueTest, GLibDriverRunsPostsFromOtherThreadsOnTheLoop) {
  MainQueue queue;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    GLibMainQueueDriver driver(queue, context);
    // This thread owns the context, yet a post never runs its task before returning.
    bool ranAtOnce = false;
    queue.post([&] { ranAtOnce = true; });
    EXPECT_FALSE(ranAtOnce);
    std::vector<int> seen;
    std::thread poster([&] {
      for (int i = 0; i < 100; ++i) queue.post([&seen, i] { seen.push_back(i); });
    });
    poster.join();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.size() < 100 && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context, TRUE);
    }
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    queue.post([] { ADD_FAILURE() << "ran after the driver was gone"; });
  }
  // A source that was scheduled before the driver went away does nothing.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

// A driver may go while other threads post: a wake that one of them took just before must not
// reach a source that is gone (the sanitizer builds see it if it does).
TEST(MainQueueTest, TheGLibDriverCanGoWhileOtherThreadsPost) {
  MainQueue queue;
  GMainContext* context = g_main_context_new();
  std::atomic<bool> stop{false};
  // Each poster keeps a few hundred tasks waiting: unthrottled, four posters outran the one thread
  // that runs them (each turn runs all that waits), and the backlog grew without end.
  std::atomic<int> waiting{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      while (!stop) {
        if (waiting.load() > 1000) {
          std::this_thread::yield();
          continue;
        }
        ++waiting;
        queue.post([&] { --waiting; });
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    GLibMainQueueDriver driver(queue, context);
    g_main_context_iteration(context, FALSE);
  }
  stop = true;
  for (auto& poster : posters) poster.join();
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
}

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
  SerialQueue queue("trevolin.native");
  std::vector<int> order;
  std::atomic<int> running{0};
  for (int i = 0; i < 200; ++i) {
    queue.post([&, i] {
      EXPECT_EQ(running.fetch_add(1), 0);
      EXPECT_TRUE(queue.isCurrent());
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.sync();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  char name[16] = {};
  std::promise<std::string> threadName;
  queue.post([&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName.set_value(name);
  });
  EXPECT_EQ(threadName.get_future().get(), "trevolin.native");
}

TEST(SerialQueueTest, DelayedItemsRunWhenDueUnlessCancelled) {
  SerialQueue queue("test");
  std::vector<std::string> order;
  std::promise<void> done;
  auto cancelled = queue.postDelayed(20ms, [&] { order.push_back("cancelled"); });
  queue.postDelayed(60ms, [&] {
    order.push_back("late");
    done.set_value();
  });
  queue.postDelayed(30ms, [&] { order.push_back("early"); });
  queue.post([&] { order.push_back("now"); });
  cancelled->cancel();
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  queue.sync();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
}

// Dropping what waits, while the thread waits for a delayed item's time: nothing dropped runs
// (kept tasks are not dropped), the queue goes on, and the waiting thread does not read the
// dropped item.
TEST(SerialQueueTest, CancelPendingDropsWaitingWorkAndGoesOn) {
  SerialQueue queue("test.cancel");
  std::atomic<int> ran{0};
  // Behind a task that is running.
  std::promise<void> blocked;
  std::promise<void> release;
  auto released = release.get_future().share();
  queue.post([&blocked, released] {
    blocked.set_value();
    released.wait();
  });
  blocked.get_future().wait();
  std::vector<std::string> kept;
  queue.post([&] { ++ran; });
  queue.postKept([&] { kept.push_back("first"); });
  queue.post([&] { ++ran; });
  queue.postKept([&] { kept.push_back("second"); });
  queue.cancelPending();
  release.set_value();
  queue.sync();
  EXPECT_EQ(ran.load(), 0);
  // What the user confirmed stays, in its order.
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
  // While the thread waits for a delayed item's time.
  auto delayed = queue.postDelayed(std::chrono::milliseconds(100), [&] { ++ran; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.cancelPending();
  EXPECT_TRUE(delayed->isCancelled());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  queue.sync();
  EXPECT_EQ(ran.load(), 0);
  queue.post([&] { ran += 10; });
  queue.sync();
  EXPECT_EQ(ran.load(), 10);
}

TEST(SerialQueueTest, CanBeDestroyedFromItsOwnTask) {
  auto queue = std::make_shared<SerialQueue>("test");
  std::promise<void> done;
  SerialQueue* raw = queue.get();
  raw->post([q = std::move(queue), &done]() mutable {
    q.reset();
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(ObservableTest, NotifiesEveryAssignmentUntilUnsubscribed) {
  Observable<int> value(1);
  std::vector<int> seen;
  Subscription first = value.subscribe([&](int v) { seen.push_back(v); });
  Subscription second;
  second = value.subscribe([&](int v) {
    seen.push_back(-v);
    second.reset();  // unsubscribing while notified is safe
  });
  value.set(2);
  value.set(2);
  first.reset();
  value.set(3);
  EXPECT_EQ(seen, (std::vector<int>{2, -2, 2}));
  EXPECT_EQ(*value, 3);
}

TEST(GObjectPtrTest, AdoptRetainAndFloatingReferences) {
  GObject* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_add_weak_pointer(plain, reinterpret_cast<gpointer*>(&plain));
  {
    auto owner = GObjectPtr<GObject>::adopt(plain);
    auto copy = owner;  // NOLINT(performance-unnecessary-copy-initialization): what is tested
    auto other = GObjectPtr<GObject>::retain(plain);
    EXPECT_EQ(plain->ref_count, 3u);
  }
  EXPECT_EQ(plain, nullptr);

  GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  g_object_add_weak_pointer(floating, reinterpret_cast<gpointer*>(&floating));
  {
    auto owner = GObjectPtr<GObject>::retain(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(floating->ref_count, 1u);
  }
  EXPECT_EQ(floating, nullptr);
}

void countActivation(GSimpleAction*, GVariant*, int* count) {
  ++*count;
}
void wrongArity(GSimpleAction*, int* count) {
  ++*count;
}
gboolean wrongReturn(GSimpleAction*, GVariant*, int* count) {
  return ++*count > 0;
}

TEST(SignalConnectionTest, EndsWithItsOwnerAndRefusesCallbacksThatDoNotFitTheSignal) {
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("a", nullptr));
  int count = 0;
  {
    SignalConnection connection = connect(action.get(), "activate", countActivation, &count);
    EXPECT_TRUE(connection.connected());
    g_action_activate(G_ACTION(action.get()), nullptr);
    SignalConnection moved = std::move(connection);  // the handler follows the move
    EXPECT_FALSE(connection.connected());  // NOLINT(bugprone-use-after-move): what is tested
    g_action_activate(G_ACTION(action.get()), nullptr);
  }
  g_action_activate(G_ACTION(action.get()), nullptr);  // gone with its owner
  EXPECT_EQ(count, 2);

  // A callback whose argument count or return kind does not fit is not connected.
  EXPECT_FALSE(connect(action.get(), "activate", wrongArity, &count).connected());
  EXPECT_FALSE(connect(action.get(), "activate", wrongReturn, &count).connected());
  EXPECT_FALSE(connect(action.get(), "no-such-signal", countActivation, &count).connected());
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 2);

  // An instance that goes first leaves the connection with nothing to end.
  SignalConnection outlived = connect(action.get(), "activate", countActivation, &count);
  action.reset();
  EXPECT_FALSE(outlived.connected());
}

}  // namespace
}  // namespace trevolin
