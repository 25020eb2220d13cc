#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/native_error.h"

namespace trevolin::encoder {

struct ExportSettings {
  int width = 0, height = 0, fps = 0;
  std::string path;  // made here, private to the user; must not exist yet
};

// One MP4 export: H.264 (libx264) in MP4 through FFmpeg. Frames are decoded, drawn over opaque
// white and converted to YUV 4:2:0 on a few threads of their own, and handed to x264 in index
// order. At most a few frames are in flight: `add` waits for room, so memory stays flat
// whatever the export's length and however fast frames come.
class H264Export {
 public:
  // `failed` is called once, on any of the export's threads, when a frame cannot be taken or
  // written; the export then takes nothing more.
  static Result<std::unique_ptr<H264Export>> start(const ExportSettings& settings,
                                                   std::function<void(NativeError)> failed);
  virtual ~H264Export() = default;

  // Frame `index`, the next one in order, as PNG or JPEG bytes.
  virtual void add(uint64_t index, std::vector<uint8_t> image) = 0;
  // The same as straight RGBA rows, width × height × 4 bytes: drawn without decoding.
  virtual void addPixels(uint64_t index, std::vector<uint8_t> rgba) = 0;
  // The same rows in the app's memfd (`fd`, taken), sealed against writing and resizing and of
  // exactly that size (anything else fails the export), read where they are. `taken` is called,
  // on a thread of the export's, once they are converted and the memory let go.
  virtual void addShared(uint64_t index, int fd, std::function<void()> taken) = 0;
  // Waits for every frame added, then completes the file.
  virtual Result<> finish() = 0;
  // Drops what is in flight and removes the file.
  virtual void cancel() = 0;
};

// How many threads decode frames ahead of x264, how many x264 runs on, and how many frames it
// looks ahead, for a frame size on a machine of `cores`.
// The cores this process may run on (what a CPU mask or a container leaves it).
unsigned usableCores();
int decodingThreads(unsigned cores);
int encodingThreads(unsigned cores, int width, int height);
int lookaheadFrames(int width, int height);

}  // namespace trevolin::encoder
