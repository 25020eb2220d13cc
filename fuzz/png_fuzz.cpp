// PNG frames into a real 16 × 16 export: any bytes are taken as a frame or refused with an
// error; nothing crashes, reads out of bounds or allocates without bound (libFuzzer's memory
// limit stops the run otherwise).
#include <cstdlib>
#include <memory>

#include "fuzz.h"
#include "media/ffmpeg_encoder.h"

using namespace trevolin;

namespace {
std::unique_ptr<VideoEncoder>& encoder() {
  static std::unique_ptr<VideoEncoder> running;
  return running;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int64_t index = 0;
  if (!encoder()) {
    auto started = startFfmpegEncoder("fuzz", 16, 16, 1, "/tmp");
    FUZZ_CHECK(started.has_value());
    encoder() = std::move(*started);
    std::atexit([] {
      if (encoder()) encoder()->cancel();
    });
  }
  auto appended = encoder()->appendFrame(index, {data, size});
  if (appended) ++index;
  // An export ends after 36,000 frames; start a fresh one well before.
  if (index > 20000) {
    encoder()->cancel();
    encoder().reset();
    index = 0;
  }
  return 0;
}
