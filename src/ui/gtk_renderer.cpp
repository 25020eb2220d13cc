#include "ui/gtk_renderer.h"

#include <epoxy/gl.h>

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

RendererChoice chooseRenderer(GdkDisplay* display) {
  RendererChoice choice;
  // The user's choice holds, and a user who chose may have a driver that breaks on OpenGL.
  const char* chosen = g_getenv("GSK_RENDERER");
  if (chosen && *chosen) {
    choice.renderer = chosen;
    return choice;
  }
  choice.gl = glRendererOf(display);
  if (isSoftwareRasterizer(choice.gl)) {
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
