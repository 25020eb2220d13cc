#pragma once

#include <glib.h>

#include "common/main_queue.h"

namespace trevolin {

// Drives a MainQueue from a GLib main context: each wake schedules one turn of the queue on
// that context. The queue must outlive the driver.
class GLibMainQueueDriver {
 public:
  explicit GLibMainQueueDriver(MainQueue& queue, GMainContext* context = nullptr);
  ~GLibMainQueueDriver();
  GLibMainQueueDriver(const GLibMainQueueDriver&) = delete;
  GLibMainQueueDriver& operator=(const GLibMainQueueDriver&) = delete;

 private:
  MainQueue& queue_;
  GSource* source_;  // ours for the life of the driver
};

}  // namespace trevolin
