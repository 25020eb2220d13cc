#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bridge/native_error.h"

namespace trevolin {

// The running MP4 export. Used on the worker queue only.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // The id of the "startVideo" request; later requests of this export carry the same.
  virtual const std::string& id() const = 0;
  // Appends image (PNG or JPEG) as frame `index`, drawn over opaque white. A frame out of order
  // or whose header says another size fails this call; one found damaged later, or that cannot
  // be written, fails the next call or finish().
  virtual Result<> appendFrame(int64_t index, std::span<const uint8_t> image) = 0;
  // Appends straight RGBA rows (exactly width × height × 4 bytes) as frame `index`, the same way.
  // `sealed`, when not -1, is a sealed memfd holding exactly `rgba`, which the encoder may read
  // instead of a copy; it stays the caller's. An export takes its frames one way: images or
  // pixels.
  virtual Result<> appendPixels(int64_t index, std::span<const uint8_t> rgba, int sealed) = 0;
  // Closes the file; its path, or the error.
  virtual Result<std::string> finish() = 0;
  // Ends the export and deletes its file.
  virtual void cancel() = 0;
};

// Makes a started encoder (id, width, height, fps), or gives the error.
using VideoEncoderFactory = std::function<Result<std::unique_ptr<VideoEncoder>>(
    const std::string& id, int64_t width, int64_t height, int64_t fps)>;

// The average bit rate of an export: width × height × fps / 5, within 1 and 24 Mbit/s.
constexpr int64_t exportBitRate(int64_t width, int64_t height, int64_t fps) {
  const int64_t e = width * height * fps;
  if (e >= 120000000) return 24000000;
  if (e <= 4999999) return 1000000;
  return e / 5;
}

}  // namespace trevolin
