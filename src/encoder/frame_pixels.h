#pragma once

#include <cstdint>
#include <span>

// A decoded frame's pixels made into what x264 takes: drawn over opaque white, then converted to
// YUV 4:2:0 (BT.709, limited range).
namespace trevolin::encoder {

// Straight alpha over white, in place: c·a + 255·(1 − a), rounded, alpha then 255.
void drawOverWhite(std::span<uint8_t> rgba);

struct Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yStride, uStride, vStride;
};

// Opaque RGBA8 of `width` x `height` (both even), rows of width·4 bytes, into the planes: each
// luma sample from its pixel, each chroma sample from the mean of its 2 x 2 pixels.
void rgbaToI420(const uint8_t* rgba, int width, int height, const Planes& out);

// Straight RGBA8 rows that stay as they are (another process's read-only memory) into the
// planes: each pair of rows drawn over white in `scratch` (at least two rows' bytes) and
// converted from there, as drawOverWhite then rgbaToI420 would.
void straightRgbaToI420(const uint8_t* rgba, int width, int height, const Planes& out,
                        std::span<uint8_t> scratch);

}  // namespace trevolin::encoder
