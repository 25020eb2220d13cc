#pragma once

#include <string>

#include "media/video_encoder.h"

namespace trevolin {

// H.264 (libx264) in MP4 through FFmpeg; frames are PNG images decoded with libspng and drawn
// over opaque white, converted to YUV 4:2:0.
// A frame is decoded and converted when its request comes and encoded on a thread of the
// encoder's own while the next one is converted; one converted frame waits at most, so the
// worker is still paced by the encoder.
class FfmpegVideoEncoder;

// Creates a started encoder writing "export-<UUID>.mp4" in `directory`.
Result<std::unique_ptr<VideoEncoder>> startFfmpegEncoder(const std::string& id, int64_t width,
                                                         int64_t height, int64_t fps,
                                                         const std::string& directory);

}  // namespace trevolin
