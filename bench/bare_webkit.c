// The reference for the app's start-up: a bare WebKitGTK window program, linking GTK 4 and
// WebKitGTK only. It serves DIR at app://local/ through a custom scheme of its own and loads
// app://local/index.html, the page and the kind of origin the app's web view has (a secure,
// CORS-enabled custom scheme: a file:// page would be another origin, with module scripts and
// import maps allowed only by loosening file access). The page reports its load through the
// script-message handler "kadrix", as it does to the app, with the message
// {operation: "openExternal", url: MARKER}. It prints, in CLOCK_MONOTONIC microseconds, when the
// report arrived and when the window's first frame after it was drawn, then quits:
//   load <us> frame <us>
// Usage: bare_webkit DIR MARKER
#include <gtk/gtk.h>
#include <string.h>
#include <webkit/webkit.h>

typedef struct {
  const char* root;
  const char* marker;
  GtkWidget* window;
  GMainLoop* loop;
  gint64 loadedAt;
  gint64 drawnAt;
  gulong paintHandler;
} Bare;

// A minimal table: the cheapest a handler can be is the fair reference for the app's.
static const char* mediaType(const char* path) {
  static const char* const kTypes[][2] = {
      {".html", "text/html"},    {".js", "application/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".json", "application/json"},     {".png", "image/png"},
  };
  for (gsize i = 0; i < G_N_ELEMENTS(kTypes); ++i) {
    if (g_str_has_suffix(path, kTypes[i][0])) return kTypes[i][1];
  }
  return "application/octet-stream";
}

static void failRequest(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Reads the file and answers with it; nothing else.
static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const Bare* bare = data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || strstr(path, "..") != NULL) {
    failRequest(request);
    return;
  }
  char* file = g_build_filename(bare->root, strcmp(path, "/") == 0 ? "index.html" : path, NULL);
  char* contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    g_free(file);
    failRequest(request);
    return;
  }
  GBytes* bytes = g_bytes_new_take(contents, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, mediaType(file));
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_free(file);
}

static void onAfterPaint(GdkFrameClock* clock, gpointer data) {
  Bare* bare = data;
  bare->drawnAt = g_get_monotonic_time();
  g_signal_handler_disconnect(clock, bare->paintHandler);
  g_main_loop_quit(bare->loop);
}

static void onMessage(WebKitUserContentManager* content, JSCValue* value, gpointer data) {
  (void)content;
  Bare* bare = data;
  if (bare->loadedAt != 0 || !jsc_value_is_object(value)) return;
  JSCValue* url = jsc_value_object_get_property(value, "url");
  char* text = jsc_value_is_string(url) ? jsc_value_to_string(url) : NULL;
  gboolean report = text && strcmp(text, bare->marker) == 0;
  g_free(text);
  g_object_unref(url);
  if (!report) return;
  bare->loadedAt = g_get_monotonic_time();
  // The next frame the window draws: asked for, since the page may have been drawn already.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(bare->window);
  bare->paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), bare);
  gtk_widget_queue_draw(bare->window);
}

static gboolean onTooLong(gpointer data) {
  g_main_loop_quit(((Bare*)data)->loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s DIR MARKER\n", argv[0]);
    return 2;
  }
  gtk_init();
  Bare bare = {.root = argv[1], .marker = argv[2], .loop = g_main_loop_new(NULL, FALSE)};

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", onSchemeRequest, &bare, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "kadrix", NULL);
  g_signal_connect(content, "script-message-received::kadrix", G_CALLBACK(onMessage), &bare);
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  g_object_unref(content);

  // The app's default window size.
  bare.window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(bare.window), 1024, 720);
  gtk_window_set_child(GTK_WINDOW(bare.window), view);
  gtk_window_present(GTK_WINDOW(bare.window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://local/index.html");

  guint timeout = g_timeout_add_seconds(60, onTooLong, &bare);
  g_main_loop_run(bare.loop);
  if (bare.drawnAt == 0) {
    g_printerr("bare_webkit: no load report from the page\n");
    return 1;
  }
  g_source_remove(timeout);
  g_print("load %" G_GINT64_FORMAT " frame %" G_GINT64_FORMAT "\n", bare.loadedAt, bare.drawnAt);
  gtk_window_destroy(GTK_WINDOW(bare.window));
  g_main_loop_unref(bare.loop);
  return 0;
}
