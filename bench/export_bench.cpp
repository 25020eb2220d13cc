// MP4 export through "addVideoFrame" (JSON message with a Base64 PNG in, MP4 out) against the
// ffmpeg command line on the same PNG files, same encoder settings, in the same run; then the
// export's peak memory for 300 and for 1200 frames.
//
//   export_bench [frames] [pairs]   (default 300 frames, 3 pairs; 1280 × 720 at 30 fps)
// Each pair runs the export and then the ffmpeg command; the medians are compared, so that a
// moment when the machine is busier with something else does not decide the ratio.
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bridge/native_controller.h"
#include "common/base64.h"
#include "media/ffmpeg_encoder.h"
#include "media/files.h"
#include "support.h"

namespace {

using namespace trevolin;
using trevolin::testing::readFile;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

// A frame of an animation: a gradient with a moving disc and some texture.
std::string renderPng(int n) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
  double cx = kWidth / 2.0 + 400 * std::cos(n / 20.0),
         cy = kHeight / 2.0 + 200 * std::sin(n / 15.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
      bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 120 * 120;
      p[0] = disc ? 240 : static_cast<uint8_t>(x * 255 / kWidth);
      p[1] = disc ? 80 : static_cast<uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<uint8_t>(((x ^ y) + n * 3) & 0xFF);
      p[3] = disc ? 200 : 255;
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = kWidth;
  header.height = kHeight;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  void* out = spng_get_png_buffer(ctx, &size, &error);
  std::string bytes(static_cast<const char*>(out), size);
  free(out);
  spng_ctx_free(ctx);
  return bytes;
}

// The export as the page drives it; returns seconds, or a negative value on failure.
double exportThroughBridge(const std::filesystem::path& frames, int count, int distinct,
                           const std::filesystem::path& work) {
  bench::SleepingMain main;
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main.queue, store, "https://site.example"};
  auto controller = NativeController::create(std::move(services));
  auto page = std::make_shared<trevolin::testing::FakeWebPage>();
  controller->attachPage(page);
  class Keep final : public media::SaveDialog {
   public:
    bool hasWindow() const override { return true; }
    void present(const std::string&,
                 std::function<void(std::optional<std::string>)> done) override {
      done(std::nullopt);
    }
    void dismiss() override {}
  } dialog;
  media::Services media;
  media.temporaryDirectory = work.string();
  media.saveDialog = &dialog;
  media.startEncoder = [&](const std::string& id, int64_t w, int64_t h, int64_t fps) {
    return startFfmpegEncoder(id, w, h, fps, work.string());
  };
  media::install(*controller, std::move(media));

  // Only the shell's part is timed: from the message's arrival to its reply. Reading the PNG
  // and writing the message are the page's work.
  Clock::duration shell{};
  auto send = [&](const Json& body) {
    std::string text = body.dump();
    std::size_t before = page->scripts.size();
    auto start = Clock::now();
    controller->handleMessage({true, "app", "local", std::move(text)});
    main.runUntil([&] { return page->scripts.size() != before; });
    shell += Clock::now() - start;
    return !bench::isFailure(page->scripts.back());
  };
  if (!send({{"operation", "startVideo"},
             {"id", "v"},
             {"width", kWidth},
             {"height", kHeight},
             {"fps", kFps}}))
    return -1;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", i % distinct);
    // What the page posts: the PNG as Base64 in a JSON message.
    std::string text = base64::encode(readFile(frames / name));
    if (!send({{"operation", "addVideoFrame"},
               {"id", "v"},
               {"index", i},
               {"base64", std::move(text)}})) {
      std::fprintf(stderr, "frame %d failed: %s\n", i, page->scripts.back().c_str());
      return -1;
    }
  }
  send({{"operation", "finishVideo"}, {"id", "v"}});
  double seconds = std::chrono::duration<double>(shell).count();
  controller->worker().sync();
  main.queue.runPending();
  return seconds;
}

// Runs `work` in a child process; returns its result and the child's peak memory in MiB.
std::pair<double, double> inChild(const std::function<double()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, 0};
  pid_t pid = fork();
  if (pid == 0) {
    double result = work();
    if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  double result = -1;
  if (read(fds[0], &result, sizeof result) != sizeof result) result = -1;
  int status = 0;
  struct rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(fds[0]);
  close(fds[1]);
  return {result, usage.ru_maxrss / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  auto base = std::filesystem::temp_directory_path() /
              ("trevolin-export-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "frames");
  std::filesystem::create_directories(base / "work");
  std::printf("rendering %d PNG frames of %dx%d...\n", frames, kWidth, kHeight);
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", i);
    std::ofstream(base / "frames" / name, std::ios::binary) << renderPng(i);
  }
  long long rate = exportBitRate(kWidth, kHeight, kFps);
  char command[1024];
  std::snprintf(
      command, sizeof command,
      "ffmpeg -v error -y -framerate %d -i '%s/frame%%03d.png' -c:v libx264 -preset medium "
      "-b:v %lld -maxrate %lld -bufsize %lld -g %d -pix_fmt yuv420p -movflags +faststart "
      "'%s/ffmpeg.mp4'",
      kFps, (base / "frames").c_str(), rate, rate, 2 * rate, kFps, (base / "work").c_str());
  std::printf("reference: %s\n", command);

  std::vector<double> ours, theirs;
  double oursPeak = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    auto [seconds, peak] = inChild(
        [&] { return exportThroughBridge(base / "frames", frames, frames, base / "work"); });
    auto [reference, referencePeak] = inChild([&] {
      auto start = Clock::now();
      int rc = std::system(command);
      return rc == 0 ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
    });
    (void)referencePeak;
    if (seconds < 0 || reference < 0) {
      std::printf("a run failed (ours %.2f s, ffmpeg %.2f s)\n", seconds, reference);
      return 1;
    }
    ours.push_back(frames / seconds);
    theirs.push_back(frames / reference);
    oursPeak = std::max(oursPeak, peak);
  }
  std::printf("addVideoFrame export: %.1f frames/s; ffmpeg: %.1f frames/s (median of %d pairs)\n",
              bench::median(ours), bench::median(theirs), pairs);
  std::printf("    ours / ffmpeg frames per second = %.2fx (goal >= 1.0x)\n",
              bench::median(ours) / bench::median(theirs));

  // Peak memory for 4x the frames (the same images repeated): it must not grow with length.
  auto [longer, longerPeak] = inChild(
      [&] { return exportThroughBridge(base / "frames", frames * 4, frames, base / "work"); });
  std::printf("peak memory of the export: %.0f MiB for %d frames, %.0f MiB for %d frames (%.2fx)\n",
              oursPeak, frames, longerPeak, frames * 4, longerPeak / oursPeak);
  (void)longer;
  std::filesystem::remove_all(base);
  return 0;
}
