#pragma once

#include <gdk/gdk.h>

#include <string>

namespace trevolin::ui {

// The OpenGL renderer GDK draws with on this display ("llvmpipe (LLVM 15.0.6, 256 bits)"); ""
// when it has no OpenGL.
std::string glRendererOf(GdkDisplay* display);

// What the display's OpenGL runs on, told without making an OpenGL context: the name of Mesa's
// driver (EGL_MESA_query_driver: "swrast", "iris") or, under GLX, the renderer itself
// (GLX_MESA_query_renderer); neither with another vendor's driver, or on an X11 display from
// GTK 4.18.
struct GLDevice {
  std::string driver;
  std::string renderer;
};
GLDevice glDeviceOf(GdkDisplay* display);

struct RendererChoice {
  // The display's OpenGL renderer, or Mesa's driver; "" without OpenGL.
  std::string gl;
  std::string renderer;  // what the windows draw with: the user's, ours, or "" for GTK's choice
};

// Chooses the renderer of the app's windows on this display, before the first is shown: cairo
// on a software rasteriser (see renderer.h), unless the user chose one with GSK_RENDERER.
RendererChoice chooseRenderer(GdkDisplay* display);

}  // namespace trevolin::ui
