#pragma once

#include <gtk/gtk.h>

#include "common/gobject_ptr.h"
#include "common/signal.h"

namespace trevolin {

// The accent colour of the native controls, for the display, following light and dark.
class AccentStyle {
 public:
  AccentStyle();
  ~AccentStyle();
  AccentStyle(const AccentStyle&) = delete;
  AccentStyle& operator=(const AccentStyle&) = delete;

 private:
  GObjectPtr<GtkCssProvider> provider_;
  SignalConnection darkChanged_;
};

}  // namespace trevolin
