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
  // Decodes one image (PNG), draws it over opaque white and appends it as frame `index`. An
  // image it cannot take fails this call; a frame it cannot write may fail the next call or
  // finish().
  virtual Result<> appendFrame(int64_t index, std::span<const uint8_t> image) = 0;
  // Closes the file; its path, or the error.
  virtual Result<std::string> finish() = 0;
  // Ends the export and deletes its file.
  virtual void cancel() = 0;
};

// Makes a started encoder (id, width, height, fps), or gives the error.
using VideoEncoderFactory = std::function<Result<std::unique_ptr<VideoEncoder>>(
    const std::string& id, int64_t width, int64_t height, int64_t fps)>;

// The average bit rate of an export: width × height × fps / 5, within 1 and 24 Mbit/s.
int64_t exportBitRate(int64_t width, int64_t height, int64_t fps);

}  // namespace trevolin
