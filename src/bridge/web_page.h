#pragma once

#include <functional>
#include <string>

#include "state/preferences.h"

namespace trevolin {

// What the controller needs of the one web view (the WebKit adapter implements it).
class WebPage {
 public:
  virtual ~WebPage() = default;
  // Loads app://local/index.html.
  virtual void loadIndex() = 0;
  // Evaluates a script in the page's main frame; the result is not read.
  virtual void evaluateScript(const std::string& script) = 0;
  // Evaluates a script in the page's main frame; `done` runs once on the main thread, with true
  // exactly when the script's value is the boolean true.
  virtual void evaluateScriptForTrue(const std::string& script, std::function<void(bool)> done) = 0;
  // Runs the save request in the page with the argument `flushID`; `done` runs once on the
  // main thread when the page's promise settles (with true when it said it saved) or the
  // script fails (with false).
  virtual void runFlush(const std::string& flushID, std::function<void(bool saved)> done) = 0;
  // Colour scheme and tint of the web view and of the window that holds it.
  virtual void applyInterfaceStyle(InterfaceStyle style) = 0;
};

// Keeps the app alive while the page saves (a named background task).
class BackgroundTasks {
 public:
  virtual ~BackgroundTasks() = default;
  virtual void begin(const char* name) = 0;
  virtual void end() = 0;
};

// The six lines the page is asked to save with; `flushID` is the script's argument.
inline constexpr char kFlushScript[] =
    "return await new Promise(resolve => {\n"
    "  const done=event=>{if(event.detail?.id!==flushID)return;clearTimeout(timer);window."
    "removeEventListener('kadrix-flush-result',done);resolve(event.detail.ok===true);};\n"
    "  const timer=setTimeout(()=>{window.removeEventListener('kadrix-flush-result',done);"
    "resolve(false)},8000);\n"
    "  window.addEventListener('kadrix-flush-result',done);\n"
    "  window.dispatchEvent(new CustomEvent('kadrix-flush-request',{detail:{id:flushID}}));\n"
    "});";

// The script that announces the shell's native features before any page script runs.
inline constexpr char kFeatureFlagScript[] =
    "window.__kadrixNativeChrome=1;window.__kadrixBrowserAuthProviders=1;window."
    "__kadrixWorkspaceSettings=1;window.__kadrixFeedNavigation=1;window.__kadrixDesignNavigation="
    "1;window.__kadrixNativeAccount=1;window.__kadrixNativePreferences=1;window."
    "__kadrixNativeSheets=1;window.__kadrixCreatorSheets=1;window.__kadrixCommunityBrowser=1;"
    "window.__kadrixContentButtons=1;";

}  // namespace trevolin
