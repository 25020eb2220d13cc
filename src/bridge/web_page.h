#pragma once

#include <string>

#include "state/preferences.h"

namespace trevolin {

// What the controller needs of the one web view (the WebKit adapter implements it).
class WebPage {
 public:
  virtual ~WebPage() = default;
  // Evaluates a script in the page's main frame; the result is not read.
  virtual void evaluateScript(const std::string& script) = 0;
  // Colour scheme and tint of the web view and of the window that holds it.
  virtual void applyInterfaceStyle(InterfaceStyle style) = 0;
};

}  // namespace trevolin
