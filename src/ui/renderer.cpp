#include "ui/renderer.h"

#include <array>

namespace trevolin::ui {

bool isSoftwareRasterizer(std::string_view glRenderer) {
  // Mesa names them first ("llvmpipe (LLVM 15.0.6, 256 bits)"); a GPU's driver may name LLVM
  // too ("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, …)"), never these.
  constexpr std::array<std::string_view, 3> kSoftware{"llvmpipe", "softpipe",
                                                      "Software Rasterizer"};
  for (std::string_view name : kSoftware) {
    if (glRenderer.starts_with(name)) return true;
  }
  return false;
}

bool isSoftwareDriver(std::string_view driverName) {
  return driverName == "swrast" || driverName == "kms_swrast";
}

}  // namespace trevolin::ui
