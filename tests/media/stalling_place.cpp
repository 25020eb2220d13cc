/*
 * Gives tests a GIO destination on which a copy hangs until it is cancelled. Registration hands
 * GIO a lookup for the scheme, the lookup turns a URI into a stall file, replacing that file
 * yields a stall stream, and the stream's write function blocks its caller until the cancellable
 * fires. The counter is the one piece of state shared with the tests: it is raised while a write
 * is blocked, so a test can wait for it to rise before it cancels.
 */
#include "media/stalling_place.h"

#include <gio/gio.h>

#include <string>

namespace trevolin::testing {

std::atomic<int> stalledWrites{0};

}  // namespace trevolin::testing

// The stream: writes wait for their cancellable (and fail without one, rather than hang).
G_DECLARE_FINAL_TYPE(TrevolinStallStream, trevolin_stall_stream, TREVOLIN, STALL_STREAM,
                     GFileOutputStream)
struct _TrevolinStallStream {
  GFileOutputStream parent;
};
G_DEFINE_FINAL_TYPE(TrevolinStallStream, trevolin_stall_stream, G_TYPE_FILE_OUTPUT_STREAM)

namespace {

// Returns -1 on both paths, so no byte ever counts as written. After a cancellation the caller
// gets the cancellable's own error, G_IO_ERROR_CANCELLED.
gssize stallWrite(GOutputStream*, const void*, gsize, GCancellable* cancellable, GError** error) {
  if (!cancellable) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "a write that could never end");
    return -1;
  }
  // Atomic because the copy may write on a worker thread while the test reads the count on its
  // own.
  ++trevolin::testing::stalledWrites;
  GPollFD poll{};
  // The descriptor turns readable on cancellation, which wakes a poll that has no timeout. The
  // loop asks the cancellable again because a poll can also return early, for example on a signal.
  g_cancellable_make_pollfd(cancellable, &poll);
  while (!g_cancellable_is_cancelled(cancellable)) g_poll(&poll, 1, -1);
  // Pairs with g_cancellable_make_pollfd, which keeps a descriptor reserved until this call.
  g_cancellable_release_fd(cancellable);
  --trevolin::testing::stalledWrites;
  g_cancellable_set_error_if_cancelled(cancellable, error);
  return -1;
}

}  // namespace

static void trevolin_stall_stream_class_init(TrevolinStallStreamClass* klass) {
  G_OUTPUT_STREAM_CLASS(klass)->write_fn = stallWrite;
}
static void trevolin_stall_stream_init(TrevolinStallStream*) {}

// The file: just enough of GFile for GIO's copy to open it for writing.
G_DECLARE_FINAL_TYPE(TrevolinStallFile, trevolin_stall_file, TREVOLIN, STALL_FILE, GObject)
struct _TrevolinStallFile {
  GObject parent;
  // Owned copy, null until newStallFile fills it and freed in stallFileFinalize.
  char* uri;
};

namespace {

// Declared ahead because the type macro below needs the name, while the functions it installs need
// the cast that comes with the type.
void stallFileInterface(GFileIface* iface);

}  // namespace

G_DEFINE_FINAL_TYPE_WITH_CODE(TrevolinStallFile, trevolin_stall_file, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_FILE, stallFileInterface))

namespace {

GFile* newStallFile(const char* uri) {
  auto* file = TREVOLIN_STALL_FILE(g_object_new(trevolin_stall_file_get_type(), nullptr));
  file->uri = g_strdup(uri);
  return G_FILE(file);
}

const char* uriOf(GFile* file) {
  return TREVOLIN_STALL_FILE(file)->uri;
}

GFile* dup(GFile* file) {
  return newStallFile(uriOf(file));
}
// Hash and equality both go by the URI text, so equal files hash alike, as GFile requires.
guint hash(GFile* file) {
  return g_str_hash(uriOf(file));
}
gboolean equal(GFile* a, GFile* b) {
  return g_str_equal(uriOf(a), uriOf(b));
}
// Together with the null from noPath this tells GIO that no local file stands behind the URI.
gboolean isNative(GFile*) {
  return FALSE;
}
gboolean hasScheme(GFile*, const char* scheme) {
  return g_ascii_strcasecmp(scheme, trevolin::testing::kStallingScheme) == 0;
}
char* scheme(GFile*) {
  return g_strdup(trevolin::testing::kStallingScheme);
}
char* basename(GFile* file) {
  return g_path_get_basename(uriOf(file));
}
char* noPath(GFile*) {
  return nullptr;
}
char* uri(GFile* file) {
  return g_strdup(uriOf(file));
}
GFile* parent(GFile*) {
  return nullptr;
}
// Opening succeeds at once, whatever the flags; the stall begins with the first write.
GFileOutputStream* replace(GFile*, const char*, gboolean, GFileCreateFlags, GCancellable*,
                           GError**) {
  return G_FILE_OUTPUT_STREAM(g_object_new(trevolin_stall_stream_get_type(), nullptr));
}

void stallFileInterface(GFileIface* iface) {
  iface->dup = dup;
  iface->hash = hash;
  iface->equal = equal;
  iface->is_native = isNative;
  iface->has_uri_scheme = hasScheme;
  iface->get_uri_scheme = scheme;
  iface->get_basename = basename;
  iface->get_path = noPath;
  iface->get_uri = uri;
  iface->get_parse_name = uri;
  iface->get_parent = parent;
  iface->replace = replace;
}

void stallFileFinalize(GObject* object) {
  g_free(TREVOLIN_STALL_FILE(object)->uri);
  G_OBJECT_CLASS(trevolin_stall_file_parent_class)->finalize(object);
}

// Serves as both the URI and the parse name lookup, since the two texts are the same here.
GFile* lookup(GVfs*, const char* identifier, gpointer) {
  return newStallFile(identifier);
}

}  // namespace

static void trevolin_stall_file_class_init(TrevolinStallFileClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = stallFileFinalize;
}
static void trevolin_stall_file_init(TrevolinStallFile* self) {
  self->uri = nullptr;
}

namespace trevolin::testing {

void registerStallingPlaces() {
  // A function-local static runs the registration once per process, however often tests call this.
  static const bool registered = g_vfs_register_uri_scheme(
      g_vfs_get_default(), kStallingScheme, lookup, nullptr, nullptr, lookup, nullptr, nullptr);
  (void)registered;
}

}  // namespace trevolin::testing
