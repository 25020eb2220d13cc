#pragma once

namespace trevolin {

// The running MP4 export. Used on the worker queue only.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Ends the export and deletes its file.
  virtual void cancel() = 0;
};

}  // namespace trevolin
