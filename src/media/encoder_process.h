#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "media/video_encoder.h"

namespace trevolin::media {

struct EncoderProgram {
  std::string path;  // trevolin-encoder
  // How long a frame may wait for the encoder to take it, and the file to be completed.
  std::chrono::milliseconds frameLimit{15000};
  std::chrono::milliseconds finishLimit{60000};
  std::chrono::milliseconds startLimit{15000};
  // How long the process is kept with no export, and what runs a task on the worker queue that
  // long after (none: the process leaves by itself, and is collected at the next export).
  std::chrono::milliseconds quietLimit{60000};
  std::function<void(std::chrono::milliseconds, std::function<void()>)> later = {};
};

// The encoder's own process: started for the first export and kept for the next; ended after a
// quiet minute, and when the app goes. The decoders and x264 run there, so a damaged frame that
// crashes a decoder, or an encoder that hangs, ends the export, never the app. Used on the
// worker queue only: the process is tied to the thread that starts it (it is killed when that
// thread ends), which must live as long as the exports.
class EncoderProcess : public std::enable_shared_from_this<EncoderProcess> {
 public:
  explicit EncoderProcess(EncoderProgram program) : program_(std::move(program)) {}
  ~EncoderProcess();
  EncoderProcess(const EncoderProcess&) = delete;
  EncoderProcess& operator=(const EncoderProcess&) = delete;

  // A started export writing "export-<UUID>.mp4" in `directory`.
  Result<std::unique_ptr<VideoEncoder>> startExport(const std::string& id, int64_t width,
                                                    int64_t height, int64_t fps,
                                                    const std::string& directory);

  // The running process, or 0 (for tests and the bench).
  pid_t pid() const { return pid_; }

 private:
  friend class ProcessVideoEncoder;
  bool running();
  Result<> spawn();
  // Ends the process at once (it hangs, or said what it should not).
  void stop();
  // An export ended: the process is ended once it has stayed quiet for the limit.
  void quiet();
  // Waits a moment for the process to leave after its socket closed, then ends it.
  void collect();

  EncoderProgram program_;
  pid_t pid_ = 0;
  int socket_ = -1;
  uint32_t exports_ = 0;  // the number of the last export started
};

}  // namespace trevolin::media
