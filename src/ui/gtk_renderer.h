#pragma once

#include <gdk/gdk.h>

#include <string>

namespace trevolin::ui {

// The OpenGL renderer GDK draws with on this display ("llvmpipe (LLVM 15.0.6, 256 bits)"); ""
// when it has no OpenGL.
std::string glRendererOf(GdkDisplay* display);

struct RendererChoice {
  std::string gl;        // the display's OpenGL renderer, "" without OpenGL
  std::string renderer;  // what the windows draw with: the user's, ours, or "" for GTK's choice
};

// Chooses the renderer of the app's windows on this display, before the first is shown: cairo
// on a software rasteriser (see renderer.h), unless the user chose one with GSK_RENDERER.
RendererChoice chooseRenderer(GdkDisplay* display);

}  // namespace trevolin::ui
