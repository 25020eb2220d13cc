#include "common/glib_main_queue.h"

#include <atomic>
#include <memory>

namespace trevolin {

// One source for the life of the driver: a wake marks it ready (from any thread), and its
// dispatch runs one turn of the queue. Cheaper than a new source per wake, and never runs a
// task inside post() (g_main_context_invoke would, when the caller owns the context).
namespace {

struct QueueSource {
  GSource source;
  MainQueue* queue;
};

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->queue->runOnce();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kFuncs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

}  // namespace

GLibMainQueueDriver::GLibMainQueueDriver(MainQueue& queue, GMainContext* context)
    : queue_(queue), source_(g_source_new(&kFuncs, sizeof(QueueSource))) {
  GSource* source = source_;
  reinterpret_cast<QueueSource*>(source)->queue = &queue;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_name(source, "trevolin main queue");
  g_source_attach(source, context);
  // A wake holds its own reference: another thread may have taken one just before the driver
  // went, and calls it after. Marking a destroyed source ready does nothing.
  std::shared_ptr<GSource> held(g_source_ref(source), g_source_unref);
  queue_.setWake([held] { g_source_set_ready_time(held.get(), 0); });
}

GLibMainQueueDriver::~GLibMainQueueDriver() {
  // After this no new wake reaches the source, and a pending dispatch is gone with it.
  queue_.setWake({});
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace trevolin
