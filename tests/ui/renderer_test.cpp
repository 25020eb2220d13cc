#include "ui/renderer.h"

#include <gtest/gtest.h>

namespace trevolin::ui {
namespace {

// Renderer strings as Mesa and GPU drivers give them.
TEST(RendererTest, OnlyMesasSoftwareRasterisersAreSoftware) {
  struct Case {
    const char* gl;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},  // Mesa's older swrast
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"virgl (AMD Radeon RX 6600 (navi23, LLVM 15.0.6))", false},  // a virtual machine's GPU
      {"Mali-G52 (Panfrost)", false},
      {"", false},  // no OpenGL: GTK draws with cairo by itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSoftwareRasterizer(c.gl), c.software) << c.gl;
  }
}

TEST(RendererTest, OnlyMesasSoftwareDriverIsSoftware) {
  for (const char* driver : {"swrast", "kms_swrast"}) EXPECT_TRUE(isSoftwareDriver(driver));
  for (const char* driver : {"iris", "radeonsi", "zink", "virtio_gpu", "panfrost", "", "SWRAST"}) {
    EXPECT_FALSE(isSoftwareDriver(driver)) << driver;
  }
}

}  // namespace
}  // namespace trevolin::ui
