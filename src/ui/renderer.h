#pragma once

#include <string_view>

namespace trevolin::ui {

// Whether an OpenGL renderer string names one of Mesa's software rasterisers (llvmpipe,
// softpipe, the older swrast): a "GPU" that is the CPU, where GTK 4.8's GL renderer compiles a
// shader on the CPU for each kind of node it draws first, and draws slower than its cairo
// renderer.
bool isSoftwareRasterizer(std::string_view glRenderer);

// Whether a Mesa driver's name (EGL_MESA_query_driver) is the one that holds those rasterisers:
// "swrast", or "kms_swrast" on a display device without a GPU driver. Every other driver, zink
// on lavapipe too, names a renderer that is not one of them.
bool isSoftwareDriver(std::string_view driverName);

}  // namespace trevolin::ui
