#pragma once

#include <adwaita.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/native_controller.h"
#include "common/gobject_ptr.h"
#include "common/signal.h"
#include "webhost/page_host.h"

namespace trevolin {

struct WebViewOptions {
  std::string webRoot;        // the "web" folder; empty when there is none
  std::string bridgeScript;   // path of the optional "native-bridge.js"
  std::string dataDirectory;  // persistent website data (cookies, local storage)
  std::string cacheDirectory;
  // The app's own folder of trevolin-web-extension (the pixel path of exports); empty: none is
  // loaded, and the page gets no such path.
  std::string webExtensions;
  bool inspector = false;  // WebKit's web inspector, for web developers
};

// The one WebKit web view and everything wired into it: the app:// scheme, the frame-aware
// message channel, the page flags, the navigation policy and the process-death hook. The
// page's messages reach the controller, its loads, navigations and the death of its process
// the page's host, each through a weak reference.
class WebKitPage final : public WebPage, public std::enable_shared_from_this<WebKitPage> {
 public:
  static std::shared_ptr<WebKitPage> create(const std::shared_ptr<NativeController>& controller,
                                            const std::shared_ptr<webhost::PageHost>& host,
                                            const WebViewOptions& options);
  ~WebKitPage() override;

  WebKitWebView* view() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  void loadIndex() override;
  void evaluateScript(const std::string& script) override;
  void evaluateScriptForTrue(const std::string& script, std::function<void(bool)> done) override;
  void runFlush(const std::string& flushID, std::function<void(bool)> done) override;
  void applyInterfaceStyle(InterfaceStyle style) override;
  // Takes the interface style and the background from libadwaita's style manager, and follows
  // it. The app starts the page's load before libadwaita is set up (its style sheets take a
  // while), and calls this once it is; a page built after does it itself.
  void followAppearance();

 private:
  WebKitPage() = default;
  void build(const std::shared_ptr<NativeController>& controller,
             const std::shared_ptr<webhost::PageHost>& host, const WebViewOptions& options);
  static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitPage* self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, WebKitPage* self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebKitPage* self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, WebKitPage* self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                  WebKitPage* self);
  static void onDarkChanged(AdwStyleManager* manager, GParamSpec*, WebKitPage* self);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, WebKitPage* self);
  // Answers a frame's message from the extension once the controller is done with it.
  void answerPixels(uint64_t number);

  // Every callback reaches the controller and the host weakly: the web view may outlive them in
  // teardown.
  std::weak_ptr<NativeController> controller_;
  std::weak_ptr<webhost::PageHost> host_;
  GObjectPtr<WebKitWebView> view_;
  bool loadFailed_ = false;
  bool followsAppearance_ = false;
  std::optional<InterfaceStyle> style_;  // the last one asked for
  // The extension's frame messages not answered yet, by number (main thread).
  std::map<uint64_t, GObjectPtr<WebKitUserMessage>> pixelMessages_;
  uint64_t lastPixelMessage_ = 0;
  std::vector<SignalConnection> connections_;
};

// Answers one app:// request from `webRoot` (exposed for tests and benchmarks).
void answerAssetRequest(WebKitURISchemeRequest* request, const std::string& webRoot);

// The media type the desktop's type registry gives a file extension, if any.
std::optional<std::string> registryMediaType(std::string_view extension);

}  // namespace trevolin
