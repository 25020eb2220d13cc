#include "webhost/webkit_page.h"

#include <adwaita.h>
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/text.h"
#include "common/url.h"
#include "ui/gtk_appearance.h"
#include "webextension/pixel_message.h"
#include "webhost/pixel_frames.h"
#include "webhost/policies.h"

namespace trevolin {
namespace {

constexpr char kBridgeWorld[] = "trevolin-bridge";

// Runs in the page's own world: gives the page window.webkit.messageHandlers.kadrix, which
// hands each message (as JSON text) to the private world through a DOM event. Only the top
// frame gets it; a frame can reach it only through its parent, as it could any of the
// parent's functions.
constexpr char kPageChannelScript[] =
    "(()=>{const post=body=>{window.dispatchEvent(new CustomEvent('trevolin-bridge-message',"
    "{detail:JSON.stringify(body)}));};"
    "const handlers=Object.freeze({kadrix:Object.freeze({postMessage:post})});"
    "try{Object.defineProperty(window,'webkit',{value:Object.freeze({messageHandlers:handlers}),"
    "configurable:false,writable:false});}catch(e){}})();";

// Runs in the private world of the top frame only: forwards the page's messages to the shell.
constexpr char kPrivateChannelScript[] =
    "window.addEventListener('trevolin-bridge-message',e=>{if(typeof e.detail==='string')"
    "window.webkit.messageHandlers.kadrix.postMessage(e.detail);});";

GQuark errorQuark() {
  return g_quark_from_static_string("trevolin-native-error");
}

void failRequest(WebKitURISchemeRequest* request, std::string_view message) {
  GErrorPtr error{g_error_new_literal(errorQuark(), 0, std::string(message).c_str())};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The scheme handler belongs to the web context, which may outlive the page and the
// controller: it reaches the controller weakly.
struct WeakSchemeHandler {
  std::weak_ptr<NativeController> target;
  std::string webRoot;
};

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* handler = static_cast<WeakSchemeHandler*>(data);
  if (!handler->target.lock()) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  answerAssetRequest(request, handler->webRoot);
}

void deleteSchemeHandler(gpointer data) {
  delete static_cast<WeakSchemeHandler*>(data);
}

void setBackground(WebKitWebView* view, bool dark) {
  GdkRGBA colour;
  gdk_rgba_parse(&colour, dark ? "#242424" : "#fafafa");
  webkit_web_view_set_background_color(view, &colour);
}

// Whether the main frame shows a document the app:// scheme answered. After a failed load WebKit
// loads an error page of its own in its place (no response of ours, status 0): no page of the app.
bool showsAnsweredDocument(WebKitWebView* view) {
  WebKitWebResource* document = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = document ? webkit_web_resource_get_response(document) : nullptr;
  guint status = response ? webkit_uri_response_get_status_code(response) : 0;
  return status >= 200 && status < 300;
}

// The origin of the document the top frame shows now.
void setOrigin(WebKitWebView* view, std::string& protocol, std::string& host) {
  const char* uri = webkit_web_view_get_uri(view);
  if (auto url = parseUrl(uri ? uri : "", UrlGrammar::webKit)) {
    protocol = url->scheme;
    host = url->host.value_or("");
  }
}

}  // namespace

gboolean WebKitPage::onUserMessage(WebKitWebView*, WebKitUserMessage* message, WebKitPage* self) {
  if (g_strcmp0(webkit_user_message_get_name(message), pixels::kMessageName) != 0) return FALSE;
  // Every one is answered, so that the extension sends the next; its descriptors are this
  // process's to close.
  uint64_t number = ++self->lastPixelMessage_;
  self->pixelMessages_.emplace(number, GObjectPtr<WebKitUserMessage>::retain(message));
  auto controller = self->controller_.lock();
  auto frame = webhost::readPixelFrame(webkit_user_message_get_parameters(message),
                                       webkit_user_message_get_fd_list(message));
  if (!controller || !frame) {
    self->answerPixels(number);
    return TRUE;
  }
  BytesMessage request;
  request.mainFrame = true;  // the extension speaks for the top frame only
  setOrigin(self->view(), request.originProtocol, request.originHost);
  request.body = Json{{"operation", "addVideoPixels"}, {"id", frame->id}, {"index", frame->index}};
  request.bytes = std::move(frame->pixels);
  request.done = [weak = self->weak_from_this(), number] {
    if (auto page = weak.lock()) page->answerPixels(number);
  };
  controller->handleBytesMessage(std::move(request));
  return TRUE;
}

void WebKitPage::answerPixels(uint64_t number) {
  auto waiting = pixelMessages_.find(number);
  if (waiting == pixelMessages_.end()) return;
  webkit_user_message_send_reply(waiting->second.get(), webkit_user_message_new("done", nullptr));
  pixelMessages_.erase(waiting);
}

void WebKitPage::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitPage* self) {
  auto controller = self->controller_.lock();
  if (!controller || !jsc_value_is_string(value)) return;
  ScriptMessage message;
  message.mainFrame = true;  // only the top frame has the channel
  if (GCharPtr text{jsc_value_to_string(value)}) message.body = text.get();
  // The origin of the document the top frame shows now.
  const char* uri = webkit_web_view_get_uri(self->view());
  if (auto url = parseUrl(uri ? uri : "", UrlGrammar::webKit)) {
    message.originProtocol = url->scheme;
    message.originHost = url->host.value_or("");
  }
  controller->handleMessage(std::move(message));
}

gboolean WebKitPage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, WebKitPage* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  auto host = self->host_.lock();
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  webhost::NavigationRequest request;
  WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
  if (const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr) {
    request.url = uri;
  }
  // WebKitGTK names no target frame; a new-window request is the one case it does tell.
  request.target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                       ? webhost::NavigationTarget::newWindow
                       : webhost::NavigationTarget::unknownFrame;
  request.userGesture = webkit_navigation_action_is_user_gesture(action);
  // Without the host the page keeps its own folder and nothing goes outside.
  bool allow = host ? host->decidePolicy(request) : webhost::decideNavigation(request).allow;
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WebKitPage::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WebKitPage* self) {
  if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (auto host = self->host_.lock()) {
    host->loadFinished(!self->loadFailed_ && showsAnsweredDocument(view));
  }
}

gboolean WebKitPage::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                  WebKitPage* self) {
  self->loadFailed_ = true;
  return FALSE;
}

void WebKitPage::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     WebKitPage* self) {
  if (auto host = self->host_.lock()) host->recoverWebContent(self);
}

// A neutral background that follows light and dark, so no white flash shows before the page
// paints.
void WebKitPage::onDarkChanged(AdwStyleManager* manager, GParamSpec*, WebKitPage* self) {
  setBackground(self->view(), adw_style_manager_get_dark(manager));
}

std::optional<std::string> registryMediaType(std::string_view extension) {
  std::string name = "file." + std::string(extension);
  gboolean uncertain = FALSE;
  GCharPtr type{g_content_type_guess(name.c_str(), nullptr, 0, &uncertain)};
  if (!type || uncertain) return std::nullopt;
  GCharPtr mime{g_content_type_get_mime_type(type.get())};
  if (!mime || std::string_view(mime.get()) == "application/octet-stream") return std::nullopt;
  return std::string(mime.get());
}

}  // namespace trevolin

// An input stream that gives a set number of bytes of another: a byte range of a file. The
// other ending first (a file that shrank while it was read) is an error, so the answer fails
// rather than end short of the length it announced.
struct TrevolinLimitedStream {
  GInputStream parent;
  GInputStream* base;
  guint64 remaining;
};
struct TrevolinLimitedStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(TrevolinLimitedStream, trevolin_limited_stream, G_TYPE_INPUT_STREAM)

namespace {

gssize limitedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                   GError** error) {
  auto* self = reinterpret_cast<TrevolinLimitedStream*>(stream);
  if (self->remaining == 0) return 0;
  gssize read =
      g_input_stream_read(self->base, buffer, MIN(count, self->remaining), cancellable, error);
  if (read > 0) self->remaining -= static_cast<guint64>(read);
  if (read == 0 && count > 0) {
    g_set_error_literal(error, trevolin::errorQuark(), 0,
                        std::string(trevolin::webhost::kAssetNotFound).c_str());
    return -1;
  }
  return read;
}

gboolean limitedClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
  GInputStream* base = reinterpret_cast<TrevolinLimitedStream*>(stream)->base;
  return base ? g_input_stream_close(base, cancellable, error) : TRUE;
}

// The parent's dispose closes the stream, which closes the base: it goes after.
void limitedDispose(GObject* object) {
  G_OBJECT_CLASS(trevolin_limited_stream_parent_class)->dispose(object);
  g_clear_object(&reinterpret_cast<TrevolinLimitedStream*>(object)->base);
}

}  // namespace

static void trevolin_limited_stream_class_init(TrevolinLimitedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = limitedRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = limitedClose;
  G_OBJECT_CLASS(klass)->dispose = limitedDispose;
}
static void trevolin_limited_stream_init(TrevolinLimitedStream* self) {
  self->base = nullptr;
  self->remaining = 0;
}

namespace trevolin {
namespace {

// The next `length` bytes of `base` (a new reference, the caller's).
GInputStream* limitedStream(GInputStream* base, uint64_t length) {
  auto* stream = reinterpret_cast<TrevolinLimitedStream*>(
      g_object_new(trevolin_limited_stream_get_type(), nullptr));
  stream->base = G_INPUT_STREAM(g_object_ref(base));
  stream->remaining = length;
  return G_INPUT_STREAM(stream);
}

}  // namespace

// Answers up to this size are read into memory at once; larger ones as WebKit takes them.
constexpr uint64_t kReadWholeUpTo = 4 * 1024 * 1024;

void answerAssetRequest(WebKitURISchemeRequest* request, const std::string& webRoot) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  auto resolved = webhost::resolveAsset(webRoot, uri, registryMediaType);
  if (auto* message = std::get_if<std::string_view>(&resolved)) {
    failRequest(request, *message);
    return;
  }
  const auto& file = std::get<webhost::AssetFile>(resolved);
  // Plain system calls: a page's assets come by the hundred, and GIO's file objects cost more
  // than the read of a small file.
  // (Not blocking: a FIFO in the folder would wait for a writer; a regular file ignores it.)
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info{};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    failRequest(request, webhost::kAssetNotFound);
    return;
  }
  auto size = static_cast<uint64_t>(info.st_size);
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  auto decision =
      webhost::decideByteRange(range ? std::optional<std::string_view>(range) : std::nullopt, size);

  using Kind = webhost::ByteRangeDecision::Kind;
  guint status = 200;
  uint64_t first = 0, length = size;
  std::string contentRange;
  if (decision.kind == Kind::unsatisfiable) {
    status = 416;
    length = 0;
    contentRange = "bytes */" + std::to_string(size);
  } else if (decision.kind == Kind::part) {
    status = 206;
    first = decision.first;
    length = decision.last - decision.first + 1;
    contentRange = "bytes " + std::to_string(decision.first) + "-" + std::to_string(decision.last) +
                   "/" + std::to_string(size);
  }
  if (first > 0 && lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0) {
    close(fd);
    failRequest(request, webhost::kAssetNotFound);
    return;
  }
  GObjectPtr<GInputStream> stream;
  if (length <= kReadWholeUpTo) {
    // Read at once here: WebKit takes a stream 8 KiB a read, each a trip through GIO's threads
    // for a file.
    auto* contents = static_cast<char*>(g_malloc(std::max<uint64_t>(length, 1)));
    uint64_t done = 0;
    while (done < length) {
      ssize_t got = read(fd, contents + done, length - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<uint64_t>(got);
    }
    close(fd);
    if (done != length) {
      g_free(contents);
      failRequest(request, webhost::kAssetNotFound);
      return;
    }
    GBytesPtr bytes{g_bytes_new_take(contents, length)};
    stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  } else {
    // Larger: read a megabyte at a time as WebKit takes it, never beyond the length announced.
    auto whole = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));  // owns fd
    auto limited = GObjectPtr<GInputStream>::adopt(limitedStream(whole.get(), length));
    stream = GObjectPtr<GInputStream>::adopt(
        g_buffered_input_stream_new_sized(limited.get(), kReadWholeUpTo / 4));
  }
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  if (!response) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), file.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file.contentType.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  if (!contentRange.empty()) {
    soup_message_headers_append(headers, "Content-Range", contentRange.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::shared_ptr<WebKitPage> WebKitPage::create(const std::shared_ptr<NativeController>& controller,
                                               const std::shared_ptr<webhost::PageHost>& host,
                                               const WebViewOptions& options) {
  std::shared_ptr<WebKitPage> page(new WebKitPage());
  page->build(controller, host, options);
  return page;
}

void WebKitPage::build(const std::shared_ptr<NativeController>& controller,
                       const std::shared_ptr<webhost::PageHost>& host,
                       const WebViewOptions& options) {
  controller_ = controller;
  host_ = host;
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // Only the app's own folder: WebKit loads every library it finds there.
  if (!options.webExtensions.empty()) {
    webkit_web_context_set_web_process_extensions_directory(context.get(),
                                                            options.webExtensions.c_str());
  }
  webkit_web_context_register_uri_scheme(context.get(), "app", onSchemeRequest,
                                         new WeakSchemeHandler{controller, options.webRoot},
                                         deleteSchemeHandler);
  // app://local is a secure context and may use CORS, like an https origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new(
      options.dataDirectory.empty() ? nullptr : options.dataDirectory.c_str(),
      options.cacheDirectory.empty() ? nullptr : options.cacheDirectory.c_str()));

  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(content.get(), "kadrix",
                                                              kBridgeWorld);
  connections_.push_back(
      connect(content.get(), "script-message-received::kadrix", onScriptMessage, this));
  auto addScript = [&content](const char* source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  };
  addScript(kPrivateChannelScript, kBridgeWorld);
  addScript(kPageChannelScript, nullptr);
  addScript(kFeatureFlagScript, nullptr);
  GCharPtr bridge;
  gsize bridgeLength = 0;
  if (!options.bridgeScript.empty() &&
      g_file_get_contents(options.bridgeScript.c_str(), bridge.out(), &bridgeLength, nullptr)) {
    std::string_view text(bridge.get(), bridgeLength);
    if (text::isValidUtf8(text) && text.find('\0') == std::string_view::npos) {
      addScript(bridge.get(), nullptr);
    }
  }

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), options.inspector);

  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session.get(),
      "user-content-manager", content.get(), "settings", settings.get(), nullptr)));
  connections_.push_back(connect(view(), "decide-policy", onDecidePolicy, this));
  connections_.push_back(connect(view(), "load-changed", onLoadChanged, this));
  connections_.push_back(connect(view(), "load-failed", onLoadFailed, this));
  connections_.push_back(connect(view(), "web-process-terminated", onProcessTerminated, this));
  connections_.push_back(connect(view(), "user-message-received", onUserMessage, this));
  if (adw_is_initialized()) followAppearance();
}

void WebKitPage::followAppearance() {
  if (followsAppearance_) return;
  followsAppearance_ = true;
  if (style_) applyColorScheme(*style_);
  AdwStyleManager* manager = adw_style_manager_get_default();
  setBackground(view(), adw_style_manager_get_dark(manager));
  connections_.push_back(connect(manager, "notify::dark", onDarkChanged, this));
}

// The connections go first: no callback reaches this page once it is gone.
WebKitPage::~WebKitPage() = default;

void WebKitPage::loadIndex() {
  auto request = GObjectPtr<WebKitURIRequest>::adopt(
      webkit_uri_request_new(std::string(webhost::kIndexURL).c_str()));
  webkit_web_view_load_request(view(), request.get());
}

void WebKitPage::evaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view(), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Whether a script answered true (a failed script gives no value).
bool isTrue(JSCValue* value) {
  return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GErrorPtr error;
  auto value = GObjectPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  (*done)(isTrue(value.get()));
}

void onFlushDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GErrorPtr error;
  auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  // Whatever the page answered, or if the script failed: the flush ends either way.
  (*done)(isTrue(value.get()));
}

}  // namespace

void WebKitPage::evaluateScriptForTrue(const std::string& script, std::function<void(bool)> done) {
  webkit_web_view_evaluate_javascript(view(), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, onEvaluated,
                                      new std::function<void(bool)>(std::move(done)));
}

void WebKitPage::runFlush(const std::string& flushID, std::function<void(bool)> done) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "flushID", g_variant_new_string(flushID.c_str()));
  webkit_web_view_call_async_javascript_function(
      view(), kFlushScript, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      onFlushDone, new std::function<void(bool)>(std::move(done)));
}

void WebKitPage::applyInterfaceStyle(InterfaceStyle style) {
  style_ = style;
  if (followsAppearance_) applyColorScheme(style);
}

}  // namespace trevolin
