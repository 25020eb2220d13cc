#include "common/glib_main_queue.h"

#include <atomic>

namespace trevolin {

// Shared by the driver and every source it scheduled, so that a source that fires after the
// driver is gone does nothing.
struct GLibMainQueueDriver::Link {
  MainQueue* queue;
  GMainContext* context;
  std::atomic<bool> detached{false};
  Link(MainQueue* q, GMainContext* c) : queue(q), context(c ? g_main_context_ref(c) : nullptr) {}
  ~Link() {
    if (context) g_main_context_unref(context);
  }
};

GLibMainQueueDriver::GLibMainQueueDriver(MainQueue& queue, GMainContext* context)
    : queue_(queue), link_(std::make_shared<Link>(&queue, context)) {
  // Always a new source, never g_main_context_invoke: that calls back at once when the
  // caller owns the context, and a post must never run its task before returning.
  queue_.setWake([link = link_] {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto& l = *static_cast<std::shared_ptr<Link>*>(data);
          if (!l->detached.load()) l->queue->runOnce();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Link>(link),
        [](gpointer data) { delete static_cast<std::shared_ptr<Link>*>(data); });
    g_source_attach(source, link->context);
    g_source_unref(source);
  });
}

GLibMainQueueDriver::~GLibMainQueueDriver() {
  link_->detached.store(true);
  queue_.setWake({});
}

}  // namespace trevolin
