#pragma once

#include <adwaita.h>

#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "state/preferences.h"

namespace trevolin {

// Light, dark or the desktop's choice, for every window of the app (the web view follows).
void applyColorScheme(InterfaceStyle style);

// The look of the native chrome on the display while it lives: the accent colour, following
// light and dark, and the chrome's own style classes (bars and capsules over the page).
class Appearance {
 public:
  Appearance();
  ~Appearance();
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

 private:
  static void onDarkChanged(AdwStyleManager* manager, GParamSpec*, Appearance* self);

  GObjectPtr<GtkCssProvider> accent_;
  GObjectPtr<GtkCssProvider> chrome_;  // the resource's style.css
  GObjectPtr<GtkCssProvider> dark_;    // style-dark.css while dark, else empty
  SignalConnection darkChanged_;
};

}  // namespace trevolin
