#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The pixel size an export frame declares, read from its header alone: the cheap check that
// answers a frame of the wrong size before anything decodes it.
namespace trevolin::media {

struct ImageSize {
  uint32_t width = 0, height = 0;
  bool operator==(const ImageSize&) const = default;
};

// A PNG's size from its IHDR (which must be the first chunk, 13 bytes long), or a JPEG's from
// its first frame header (SOF0 to SOF15, the segments walked from SOI); nothing for any other
// bytes or a header cut short. The sizes are as declared (a PNG's IHDR may say 0). Reads
// nothing past `image`.
std::optional<ImageSize> frameImageSize(std::span<const uint8_t> image);

}  // namespace trevolin::media
