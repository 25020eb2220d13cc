#include "webhost/web_view.h"

#include <adwaita.h>
#include <libsoup/soup.h>

#include "common/text.h"
#include "common/url.h"
#include "webhost/policies.h"

namespace trevolin {
namespace {

// The message handler and the forwarding script are both registered under this world name. If the
// two differed, the script would find no native handler to post to.
constexpr char kBridgeWorld[] = "trevolin-bridge";
constexpr char kBridgeEvent[] = "trevolin-bridge-message";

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

// Ends the request with an error, so the caller must return straight after it. The message is
// copied into a string first because a string_view need not end in a null byte, which the C call
// relies on.
void failRequest(WebKitURISchemeRequest* request, std::string_view message) {
  GError* error = g_error_new_literal(errorQuark(), 0, std::string(message).c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Proxies that reach the controller weakly (the web view may outlive it in teardown).
struct WeakScriptMessageHandler {
  // Locked for each message, so a message that arrives after the controller is gone is dropped.
  std::weak_ptr<NativeController> target;
  std::weak_ptr<WebKitPage> page;
};

struct WeakSchemeHandler {
  std::weak_ptr<NativeController> target;
  // A copy of the path, since the web context can keep this handler after the options passed to
  // build are gone.
  std::string webRoot;
};

struct WeakNavigationDelegate {
  std::weak_ptr<NativeController> target;
  std::weak_ptr<WebKitPage> page;
  // Carries a failure from the load-failed signal to the finished event that WebKit still sends
  // after it.
  bool loadFailed = false;
};

// Turns one string from the private world into a ScriptMessage. The body stays JSON text here and
// is not parsed. Anything other than a string is dropped, as is a message that comes when the
// controller or page has gone.
void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* handler = static_cast<WeakScriptMessageHandler*>(data);
  auto controller = handler->target.lock();
  auto page = handler->page.lock();
  if (!controller || !page || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  ScriptMessage message;
  message.mainFrame = true;  // only the top frame has the channel
  message.body = text ? text : "";
  g_free(text);
  // The origin of the document the top frame shows now.
  const char* uri = webkit_web_view_get_uri(page->view());
  // If the address is missing or does not parse, both origin fields stay empty and the message is
  // still delivered, so the controller has to judge an empty origin too.
  if (auto url = parseUrl(uri ? uri : "")) {
    message.originProtocol = url->scheme;
    message.originHost = url->host.value_or("");
  }
  controller->handleMessage(message);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  // The controller is locked only to see whether it is still alive; the answer itself needs
  // nothing but the folder path.
  auto* handler = static_cast<WeakSchemeHandler*>(data);
  if (!handler->target.lock()) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  answerAssetRequest(request, handler->webRoot);
}

// Returning TRUE tells WebKit the decision was made here, so each path that does so must first
// call use or ignore. Response decisions leave before the cast below, because they are not
// navigation decisions.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* delegate = static_cast<WeakNavigationDelegate*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  auto controller = delegate->target.lock();
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  webhost::NavigationRequest request;
  WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
  // A request without an address keeps an empty url and is still put to the policy.
  if (const char* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr) {
    request.url = uri;
  }
  // WebKitGTK names no target frame; a new-window request is the one case it does tell.
  request.target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                       ? webhost::NavigationTarget::newWindow
                       : webhost::NavigationTarget::unknownFrame;
  request.userGesture = webkit_navigation_action_is_user_gesture(action);
  // Without the controller the page keeps its own folder and nothing goes outside.
  bool allow =
      controller ? controller->decidePolicy(request) : webhost::decideNavigation(request).allow;
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Reports a page as loaded only when its load finished without a failure. For a failed load the
// order is started, failed, finished: the flag is cleared, set, and then stops the last event
// here. The next start clears it again.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* delegate = static_cast<WeakNavigationDelegate*>(data);
  if (event == WEBKIT_LOAD_STARTED) delegate->loadFailed = false;
  if (event != WEBKIT_LOAD_FINISHED || delegate->loadFailed) return;
  if (auto controller = delegate->target.lock()) controller->pageLoaded();
}

// FALSE lets WebKit go on with its own handling of the failure.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
  static_cast<WeakNavigationDelegate*>(data)->loadFailed = true;
  return FALSE;
}

// Both locks are held through the call, so the page handed over as a plain pointer stays alive
// while the controller recovers it.
void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* delegate = static_cast<WeakNavigationDelegate*>(data);
  auto controller = delegate->target.lock();
  auto page = delegate->page.lock();
  if (controller && page) controller->recoverWebContent(page.get());
}

// Matches GLib's closure notification, so a handler's data is freed when its signal connection
// goes away.
template <typename T>
void deleteData(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

}  // namespace

// Guesses from a made-up file name alone, with no file read: "png" is looked up as "file.png". An
// uncertain guess or the generic application/octet-stream counts as no answer, which leaves the
// caller free to choose a type.
std::optional<std::string> registryMediaType(std::string_view extension) {
  std::string name = "file." + std::string(extension);
  gboolean uncertain = FALSE;
  char* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  std::optional<std::string> result;
  if (type && !uncertain) {
    if (char* mime = g_content_type_get_mime_type(type)) {
      if (std::string_view(mime) != "application/octet-stream") result = mime;
      g_free(mime);
    }
  }
  g_free(type);
  return result;
}

// Every path finishes the request exactly once, either with an error or with a complete 200
// response. The whole file is held in memory while it is served.
void answerAssetRequest(WebKitURISchemeRequest* request, const std::string& webRoot) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  // The result holds either an error message or a file with its path and content type. The
  // registry lookup is passed in as a function for the resolver to call.
  auto resolved = webhost::resolveAsset(webRoot, uri, registryMediaType);
  if (auto* message = std::get_if<std::string_view>(&resolved)) {
    failRequest(request, *message);
    return;
  }
  const auto& file = std::get<webhost::AssetFile>(resolved);
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.path.c_str(), &contents, &length, nullptr)) {
    failRequest(request, webhost::kAssetNotFound);
    return;
  }
  // The bytes take over the buffer, so it must not be freed here. The stream then holds its own
  // reference to them, and the response holds the stream, which is why each local reference can be
  // dropped at once.
  GBytes* bytes = g_bytes_new_take(contents, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  if (!response) {
    failRequest(request, webhost::kAssetsUnavailable);
    return;
  }
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, file.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file.contentType.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The shared pointer is made before build runs, because weak_from_this gives an empty pointer
// until one owns the object. Doing the wiring in the constructor would leave the handlers with no
// page.
std::shared_ptr<WebKitPage> WebKitPage::create(const std::shared_ptr<NativeController>& controller,
                                               const WebViewOptions& options) {
  std::shared_ptr<WebKitPage> page(new WebKitPage());
  page->build(controller, options);
  return page;
}

// Sets up the context, session, scripts and settings first, since the view receives them at
// construction, and connects the view's signals last.
void WebKitPage::build(const std::shared_ptr<NativeController>& controller,
                       const WebViewOptions& options) {
  WebKitWebContext* context = webkit_web_context_new();
  // The context owns the handler and deletes it through the function given here.
  webkit_web_context_register_uri_scheme(
      context, "app", onSchemeRequest, new WeakSchemeHandler{controller, options.webRoot},
      [](gpointer data) { delete static_cast<WeakSchemeHandler*>(data); });
  // app://local is a secure context and may use CORS, like an https origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  // An empty path is passed as null, which leaves the choice of directory to WebKit.
  WebKitNetworkSession* session = webkit_network_session_new(
      options.dataDirectory.empty() ? nullptr : options.dataDirectory.c_str(),
      options.cacheDirectory.empty() ? nullptr : options.cacheDirectory.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered for the private world only, so the page's own scripts do not see this handler and
  // must go through the event channel.
  webkit_user_content_manager_register_script_message_handler(content, "kadrix", kBridgeWorld);
  g_signal_connect_data(content, "script-message-received::kadrix", G_CALLBACK(onScriptMessage),
                        new WeakScriptMessageHandler{controller, weak_from_this()},
                        deleteData<WeakScriptMessageHandler>, GConnectFlags(0));
  // A null world means the page's own. Scripts run at document start, ahead of the page's scripts,
  // and in the order they are added.
  auto addScript = [content](const char* source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // The listener goes in before the channel that feeds it, so no early message is lost. The
  // optional bridge script comes last and can rely on the channel and the flags.
  addScript(kPrivateChannelScript, kBridgeWorld);
  addScript(kPageChannelScript, nullptr);
  addScript(kFeatureFlagScript, nullptr);
  gchar* bridge = nullptr;
  gsize bridgeLength = 0;
  if (!options.bridgeScript.empty() &&
      g_file_get_contents(options.bridgeScript.c_str(), &bridge, &bridgeLength, nullptr)) {
    std::string_view text(bridge, bridgeLength);
    // The script is handed over as a C string, so a null byte inside would cut it short. A file
    // with one, or with invalid UTF-8, is left out and the page runs without it.
    if (text::isValidUtf8(text) && text.find('\0') == std::string_view::npos) {
      addScript(bridge, nullptr);
    }
    g_free(bridge);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, options.inspector);

  // The context, session and content manager can be set only while the view is being constructed,
  // hence g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "network-session", session, "user-content-manager", content,
                                       "settings", settings, nullptr));
  // A new widget starts with a floating reference; sinking it makes this object an owner whether
  // or not the view is ever put in a window. The view keeps its own references to the four objects
  // released below.
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(session);
  g_object_unref(context);

  // One delegate serves all four signals, so that the failure flag set by one is seen by another.
  // Only the last connection carries the deleter; a second one would free it twice.
  auto* delegate = new WeakNavigationDelegate{controller, weak_from_this()};
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), delegate);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), delegate);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), delegate);
  g_signal_connect_data(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), delegate,
                        deleteData<WeakNavigationDelegate>, GConnectFlags(0));
  followAppearance();
}

// The style manager is shared by the whole process and outlives the view. Its handler holds a bare
// view pointer, so it is disconnected before the reference is dropped; otherwise a later theme
// change could reach a destroyed view.
WebKitPage::~WebKitPage() {
  if (darkHandler_) g_signal_handler_disconnect(adw_style_manager_get_default(), darkHandler_);
  if (view_) g_object_unref(view_);
}

// A neutral background that follows light and dark, so no white flash shows before the page
// paints.
void WebKitPage::followAppearance() {
  auto apply = [](AdwStyleManager* manager, GParamSpec*, gpointer data) {
    GdkRGBA colour;
    gdk_rgba_parse(&colour, adw_style_manager_get_dark(manager) ? "#242424" : "#fafafa");
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(data), &colour);
  };
  AdwStyleManager* manager = adw_style_manager_get_default();
  // Applied once by hand, because the signal reports only later changes.
  apply(manager, nullptr, view_);
  darkHandler_ = g_signal_connect(manager, "notify::dark", G_CALLBACK(+apply), view_);
}

void WebKitPage::loadIndex() {
  WebKitURIRequest* request = webkit_uri_request_new(std::string(webhost::kIndexURL).c_str());
  webkit_web_view_load_request(view_, request);
  g_object_unref(request);
}

// Starts the script and returns without waiting. No callback is given, so its result and any error
// are not reported.
void WebKitPage::evaluateScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Calls the flush script as an async function, with flushID as a named argument rather than text
// pasted into the source, so the value needs no escaping. The view waits for a returned promise to
// settle before it calls back.
void WebKitPage::runFlush(const std::string& flushID, std::function<void()> done) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "flushID", g_variant_new_string(flushID.c_str()));
  // The C callback carries a single pointer, so the function moves to the heap; the callback takes
  // it back into a unique_ptr, which frees it after its one run.
  auto* callback = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, kFlushScript, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*finish)();  // whatever the page answered, or if the script failed
      },
      callback);
}

// Sets the scheme for the whole application, not just this view. When that changes whether dark is
// in effect, the notify::dark handler repaints the view's background. Any style other than light
// or dark goes back to the default scheme.
void WebKitPage::applyInterfaceStyle(InterfaceStyle style) {
  AdwColorScheme scheme = style == InterfaceStyle::light  ? ADW_COLOR_SCHEME_FORCE_LIGHT
                          : style == InterfaceStyle::dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                          : ADW_COLOR_SCHEME_DEFAULT;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
}

}  // namespace trevolin
