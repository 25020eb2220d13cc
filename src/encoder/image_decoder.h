#pragma once

#include <cstdint>
#include <span>

// Export frames (the page's PNG, or JPEG) decoded into the pixels the encoder takes.
namespace trevolin::encoder {

// Decodes a PNG or JPEG frame of exactly `width` x `height` (each 1 to 1920) into straight-alpha
// RGBA8, rows top to bottom, no padding (`rgba.size()` must be width·height·4). False when it is
// neither, has other dimensions, or is damaged: a chunk's CRC, the zlib stream's Adler-32, data
// cut short, missing or left over, a PNG without IEND or with bytes after it, a JPEG decoder's
// warning. `rgba` holds nothing usable after a refusal. Safe to call from several threads at
// once, each with its own `rgba`.
bool decodeFrame(std::span<const uint8_t> image, int width, int height, std::span<uint8_t> rgba);

}  // namespace trevolin::encoder
