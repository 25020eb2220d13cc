#pragma once

#include <string_view>

namespace trevolin::ui {

// Whether an OpenGL renderer string names one of Mesa's software rasterisers (llvmpipe,
// softpipe, the older swrast): a "GPU" that is the CPU, where GTK 4.8's GL renderer compiles a
// shader on the CPU for each kind of node it draws first, and draws slower than its cairo
// renderer.
bool isSoftwareRasterizer(std::string_view glRenderer);

}  // namespace trevolin::ui
