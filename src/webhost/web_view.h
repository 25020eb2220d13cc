#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "bridge/native_controller.h"

namespace trevolin {

struct WebViewOptions {
  std::string webRoot;        // the "web" folder; empty when there is none
  std::string bridgeScript;   // path of the optional "native-bridge.js"
  std::string dataDirectory;  // persistent website data (cookies, local storage)
  std::string cacheDirectory;
  bool inspector = false;  // WebKit's web inspector, for web developers
};

// The one WebKit web view and everything wired into it: the app:// scheme, the frame-aware
// message channel, the page flags, the navigation policy and the process-death hook. Every
// callback reaches the controller through a weak reference.
class WebKitPage final : public WebPage, public std::enable_shared_from_this<WebKitPage> {
 public:
  static std::shared_ptr<WebKitPage> create(const std::shared_ptr<NativeController>& controller,
                                            const WebViewOptions& options);
  ~WebKitPage() override;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  void loadIndex() override;
  void evaluateScript(const std::string& script) override;
  void runFlush(const std::string& flushID, std::function<void()> done) override;
  void applyInterfaceStyle(InterfaceStyle style) override;

 private:
  WebKitPage() = default;
  void build(const std::shared_ptr<NativeController>& controller, const WebViewOptions& options);
  void followAppearance();

  WebKitWebView* view_ = nullptr;  // owned: a sunk reference
  gulong darkHandler_ = 0;
};

// Answers one app:// request from `webRoot` (exposed for tests and benchmarks).
void answerAssetRequest(WebKitURISchemeRequest* request, const std::string& webRoot);

// The media type the desktop's type registry gives a file extension, if any.
std::optional<std::string> registryMediaType(std::string_view extension);

}  // namespace trevolin
