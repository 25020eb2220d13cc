#include "ui/gtk_renderer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif
// GTK 4.18 deprecates the X11 backend's calls (and draws through EGL there): from then on an X11
// display takes the full probe.
#if defined(GDK_WINDOWING_X11) && !GTK_CHECK_VERSION(4, 18, 0)
#define TREVOLIN_X11_QUERY 1
#include <epoxy/glx.h>
#include <gdk/x11/gdkx.h>
#endif

#include "common/gobject_ptr.h"
#include "ui/renderer.h"

namespace trevolin::ui {

std::string glRendererOf(GdkDisplay* display) {
  GErrorPtr error;
  if (!display || !gdk_display_prepare_gl(display, error.out())) return {};
  auto context =
      GObjectPtr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, error.out()));
  if (!context || !gdk_gl_context_realize(context.get(), error.out())) return {};
  gdk_gl_context_make_current(context.get());
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string renderer = name ? name : "";
  gdk_gl_context_clear_current();
  return renderer;
}

namespace {

// The extensions' calls are looked up here, not through epoxy's own names: with no context
// current (or another library's), epoxy finds no provider for them and aborts.
std::string eglDriver(EGLDisplay egl) {
  if (!egl || !epoxy_has_egl_extension(egl, "EGL_MESA_query_driver")) return {};
  auto driverName = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
      eglGetProcAddress("eglGetDisplayDriverName"));
  const char* name = driverName ? driverName(egl) : nullptr;
  return name ? name : "";
}

}  // namespace

GLDevice glDeviceOf(GdkDisplay* display) {
  GErrorPtr error;
  if (!display || !gdk_display_prepare_gl(display, error.out())) return {};
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return {eglDriver(gdk_wayland_display_get_egl_display(display)), ""};
  }
#endif
#ifdef TREVOLIN_X11_QUERY
  if (GDK_IS_X11_DISPLAY(display)) {
    if (EGLDisplay egl = gdk_x11_display_get_egl_display(display)) return {eglDriver(egl), ""};
    Display* x = gdk_x11_display_get_xdisplay(display);
    int screen = gdk_x11_screen_get_screen_number(gdk_x11_display_get_screen(display));
    if (!epoxy_has_glx_extension(x, screen, "GLX_MESA_query_renderer")) return {};
    auto query = reinterpret_cast<PFNGLXQUERYRENDERERSTRINGMESAPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
    const char* device = query ? query(x, screen, 0, GLX_RENDERER_DEVICE_ID_MESA) : nullptr;
    return {"", device ? device : ""};
  }
#endif
  return {};
}

RendererChoice chooseRenderer(GdkDisplay* display) {
  RendererChoice choice;
  // The user's choice holds, and a user who chose may have a driver that breaks on OpenGL.
  const char* chosen = g_getenv("GSK_RENDERER");
  if (chosen && *chosen) {
    choice.renderer = chosen;
    return choice;
  }
  // Mesa tells its driver, or under GLX the renderer, without a context of ours: only another
  // vendor's driver costs one (some milliseconds of the main thread, while the page loads).
  GLDevice device = glDeviceOf(display);
  bool software = false;
  if (!device.driver.empty()) {
    choice.gl = "Mesa's " + device.driver + " driver";
    software = isSoftwareDriver(device.driver);
  } else {
    choice.gl = device.renderer.empty() ? glRendererOf(display) : device.renderer;
    software = isSoftwareRasterizer(choice.gl);
  }
  if (software) {
    choice.renderer = "cairo";
    // GTK takes the renderer named on the display before GSK_RENDERER (its inspector chooses
    // one this way). Unlike the environment it reaches no program the app starts, such as the
    // browser of the sign-in.
    g_object_set_data_full(G_OBJECT(display), "gsk-renderer", g_strdup(choice.renderer.c_str()),
                           g_free);
  }
  return choice;
}

}  // namespace trevolin::ui
