// Frames into a real 16 × 16 export, decoded and encoded on the export's own threads: any bytes
// are taken as a frame or refused; nothing crashes, reads out of bounds or allocates without
// bound (libFuzzer's memory limit stops the run otherwise).
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "encoder/h264_export.h"
#include "fuzz.h"

using namespace trevolin;

namespace {
std::unique_ptr<encoder::H264Export>& running() {
  static std::unique_ptr<encoder::H264Export> current;
  return current;
}
std::atomic<bool> refused{false};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t index = 0;
  // An export ends after a refused frame (as the page's would), and well before 36,000 frames.
  if (running() && (refused || index > 20000)) {
    running()->cancel();
    running().reset();
  }
  if (!running()) {
    index = 0;
    refused = false;
    static const std::string path = "/tmp/trevolin-fuzz-" + std::to_string(getpid()) + ".mp4";
    auto started =
        encoder::H264Export::start({16, 16, 1, path}, [](NativeError) { refused = true; });
    FUZZ_CHECK(started.has_value());
    running() = std::move(*started);
    static const bool cleaned = std::atexit([] {
                                  if (running()) running()->cancel();
                                }) == 0;
    (void)cleaned;
  }
  running()->add(index++, std::vector<uint8_t>(data, data + size));
  return 0;
}
