#include "media/frame_header.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace trevolin::media {
namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t bigEndian16(const uint8_t* p) {
  return (uint32_t{p[0]} << 8) | p[1];
}

std::optional<ImageSize> pngSize(std::span<const uint8_t> image) {
  // Signature, then the IHDR chunk's length and type, then its width and height.
  constexpr std::size_t kNeeded = 8 + 8 + 8;
  if (image.size() < kNeeded) return std::nullopt;
  const uint8_t* chunk = image.data() + kPngSignature.size();
  if (bigEndian32(chunk) != 13 || chunk[4] != 'I' || chunk[5] != 'H' || chunk[6] != 'D' ||
      chunk[7] != 'R')
    return std::nullopt;
  return ImageSize{bigEndian32(chunk + 8), bigEndian32(chunk + 12)};
}

// SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool isFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, with no length after them: TEM and RST0..RST7.
bool standsAlone(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

std::optional<ImageSize> jpegSize(std::span<const uint8_t> image) {
  const std::size_t size = image.size();
  std::size_t at = 2;  // past SOI
  while (true) {
    if (at >= size || image[at] != 0xFF) return std::nullopt;
    while (at < size && image[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) return std::nullopt;
    const uint8_t marker = image[at++];
    if (standsAlone(marker)) continue;
    // SOI again, EOI, a scan or a stuffed zero before any frame header: no size to be had.
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (size - at < 2) return std::nullopt;
    const std::size_t length = bigEndian16(image.data() + at);
    if (length < 2) return std::nullopt;
    if (isFrameHeader(marker)) {
      // Length, sample precision, then the height and the width (and the component count,
      // which the length must leave room for).
      if (length < 8 || size - at < 7) return std::nullopt;
      return ImageSize{bigEndian16(image.data() + at + 5), bigEndian16(image.data() + at + 3)};
    }
    if (size - at < length) return std::nullopt;
    at += length;
  }
}

}  // namespace

std::optional<ImageSize> frameImageSize(std::span<const uint8_t> image) {
  if (image.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin()))
    return pngSize(image);
  if (image.size() >= 2 && image[0] == 0xFF && image[1] == 0xD8) return jpegSize(image);
  return std::nullopt;
}

}  // namespace trevolin::media
