// trevolin-web-extension: loaded by WebKit into the web content process, where a page's typed
// arrays are readable as bytes (the script message channel turns them into objects of one
// property per byte, and a request body that is a Blob crashes the UI process). It gives the top
// frame of app://local one function, kPageFunction, that hands an export frame's pixels to the
// web host in a sealed memfd (see webextension/pixel_message.h).
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "bridge/messages.h"
#include "webextension/pixel_message.h"

namespace {

using namespace trevolin;

constexpr std::string_view kOrigin = "app://local/";
constexpr char kStateKey[] = "trevolin-pixels";

// What one page has on its way (the web process's main thread only).
struct PageState {
  int inFlight = 0;
};

PageState& stateOf(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), kStateKey));
  if (!state) {
    state = new PageState();
    g_object_set_data_full(G_OBJECT(page), kStateKey, state,
                           [](gpointer data) { delete static_cast<PageState*>(data); });
  }
  return *state;
}

// The page the function was made for, held weakly: the page's script may keep the function
// past the page.
struct Target {
  GWeakRef page;
};

void deleteTarget(gpointer data) {
  auto* target = static_cast<Target*>(data);
  g_weak_ref_clear(&target->page);
  delete target;
}

void onReplied(GObject* source, GAsyncResult* result, gpointer) {
  auto* page = WEBKIT_WEB_PAGE(source);
  GError* error = nullptr;
  if (WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error))
    g_object_unref(reply);
  g_clear_error(&error);
  PageState& state = stateOf(page);
  if (state.inFlight > 0) --state.inFlight;
  g_object_unref(page);
}

// The frame's pixels in a new memfd that nobody can change, shrink or grow from now on (the
// host maps it); -1 when the system gives none.
int sealedCopy(const void* data, std::size_t size) {
  int fd = memfd_create("trevolin-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const auto* from = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, from + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (done != size ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The index as the page gave it, or -1 (no frame has it) for anything but a whole number.
gint64 indexOf(JSCValue* value) {
  if (!jsc_value_is_number(value)) return -1;
  double number = jsc_value_to_double(value);
  if (!std::isfinite(number) || number < 0 || number > 9007199254740991.0 ||
      std::floor(number) != number)
    return -1;
  return static_cast<gint64>(number);
}

// kPageFunction(id, index, pixels).
void sendPixels(GPtrArray* arguments, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  auto* target = static_cast<Target*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&target->page));
  if (!page) {
    jsc_context_throw(context, "The page is gone");
    return;
  }
  auto done = [page] { g_object_unref(page); };
  auto** values = reinterpret_cast<JSCValue**>(arguments->pdata);
  if (arguments->len != 3 || !jsc_value_is_string(values[0]) ||
      !jsc_value_is_typed_array(values[2]) ||
      (jsc_value_typed_array_get_type(values[2]) != JSC_TYPED_ARRAY_UINT8 &&
       jsc_value_typed_array_get_type(values[2]) != JSC_TYPED_ARRAY_UINT8_CLAMPED)) {
    jsc_context_throw_with_name(context, "TypeError",
                                "Expected (id, index, pixels): a text, a number and a "
                                "Uint8ClampedArray or Uint8Array of RGBA pixels");
    return done();
  }
  PageState& state = stateOf(page);
  if (state.inFlight >= pixels::kMaxInFlight) {
    jsc_context_throw(context, messages::kBusy);
    return done();
  }
  char* id = jsc_value_to_string(values[0]);
  if (!id || std::strlen(id) > pixels::kMaxIdBytes) {
    g_free(id);
    jsc_context_throw_with_name(context, "RangeError", "The export's id is too long");
    return done();
  }
  GVariant* parameters = g_variant_new(pixels::kParameters, id, indexOf(values[1]));
  g_free(id);
  GUnixFDList* descriptors = nullptr;
  gsize size = jsc_value_typed_array_get_size(values[2]);
  // An array past the largest frame goes without its bytes: the host answers it as oversized.
  if (size <= pixels::kMaxBytes) {
    gsize length = 0;
    void* bytes = jsc_value_typed_array_get_data(values[2], &length);
    int fd = sealedCopy(bytes, size);
    if (fd < 0) {
      g_variant_unref(g_variant_ref_sink(parameters));
      jsc_context_throw(context, "Could not hand the frame to the shell");
      return done();
    }
    descriptors = g_unix_fd_list_new_from_array(&fd, 1);  // takes fd
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(pixels::kMessageName, parameters, descriptors);
  if (descriptors) g_object_unref(descriptors);
  ++state.inFlight;
  // The reference to the page goes to the reply's callback.
  webkit_web_page_send_message_to_view(page, message, nullptr, onReplied, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kOrigin))
    return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* target = new Target();
  g_weak_ref_init(&target->page, page);
  JSCValue* function = jsc_value_new_function_variadic(
      context, pixels::kPageFunction, G_CALLBACK(sendPixels), target, deleteTarget, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Enumerable, so that the page's flags list it; neither writable nor configurable, so that
  // nothing in the page puts another function in its place.
  jsc_value_object_define_property_data(global, pixels::kPageFunction,
                                        JSC_VALUE_PROPERTY_ENUMERABLE, function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
}
