// MP4 export through "addVideoFrame" (JSON messages with Base64 PNGs in, MP4 out, through the
// app's encoder process) against two references in the same run on the same frames with the
// same x264 settings: the ffmpeg command line reading the PNG files, and x264 alone (ffmpeg
// reading raw YUV 4:2:0, so nothing is decoded). Then the peak memory of the encoder's process
// and of the app's side for 300 and for 1200 frames at 60 fps.
//
//   export_bench [frames] [runs]   (default 300 frames, 5 runs; 1280 × 720 at 30 fps)
// Two kinds of frames: the bench's own (a gradient with a moving disc, ~25 KB as PNG) and grainy
// ones like WebKit's (noise over the same picture, ~2 MB). Each run times ours and then both
// references; every run's ratios are printed, then the min and median of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bridge/native_controller.h"
#include "common/base64.h"
#include "encoder/h264_export.h"
#include "media/encoder_process.h"
#include "media/files.h"
#include "support.h"

namespace {

using namespace trevolin;
using trevolin::testing::readFile;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

// A frame of an animation: a gradient with a moving disc and some texture; `grain` adds noise
// of that amplitude to every pixel (what makes WebKit's PNGs large).
std::string renderPng(int n, int grain) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
  std::mt19937 random(static_cast<unsigned>(n));
  double cx = kWidth / 2.0 + 400 * std::cos(n / 20.0),
         cy = kHeight / 2.0 + 200 * std::sin(n / 15.0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
      bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 120 * 120;
      int values[3] = {disc ? 240 : x * 255 / kWidth, disc ? 80 : y * 255 / kHeight,
                       ((x ^ y) + n * 3) & 0xFF};
      for (int c = 0; c < 3; ++c) {
        int noise = grain ? static_cast<int>(random() % (2 * grain + 1)) - grain : 0;
        p[c] = static_cast<uint8_t>(std::clamp(values[c] + noise, 0, 255));
      }
      p[3] = disc ? 200 : 255;
    }
  }
  return trevolin::testing::rgbaPng(kWidth, kHeight, rgba);
}

// This process's resident memory now, in MiB; and a process's peak.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}
double peakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct Outcome {
  double seconds = -1;
  double appIdle = 0, appPeak = 0;  // MiB of the app's side
  double encoderPeak = 0;           // MiB of the encoder's process
};

// The export as the page drives it, timed from "startVideo" to the reply of "finishVideo".
// With `texts`, the frames' messages are made before the clock starts (the page's work is not
// the shell's); without, each is read and encoded just before it is sent (memory runs).
Outcome exportThroughBridge(const std::filesystem::path& frames, int count, int distinct,
                            const std::filesystem::path& work, int fps, bool texts) {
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
  auto encoder = std::make_shared<media::EncoderProcess>(media::EncoderProgram{TREVOLIN_ENCODER});
  media::Services media;
  media.temporaryDirectory = work.string();
  media.saveDialog = &dialog;
  media.startEncoder = [&](const std::string& id, int64_t w, int64_t h, int64_t f) {
    return encoder->startExport(id, w, h, f, work.string());
  };
  media::install(*controller, std::move(media));

  auto message = [&](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", i % distinct);
    return Json{{"operation", "addVideoFrame"},
                {"id", "v"},
                {"index", i},
                {"base64", base64::encode(readFile(frames / name))}}
        .dump();
  };
  std::vector<std::string> prepared;
  if (texts) {
    for (int i = 0; i < distinct; ++i) prepared.push_back(message(i));
  }
  Outcome outcome;
  outcome.appIdle = residentMiB();
  auto send = [&](std::string text) {
    std::size_t before = page->scripts.size();
    controller->handleMessage({true, "app", "local", std::move(text)});
    main.runUntil([&] { return page->scripts.size() != before; });
    outcome.appPeak = std::max(outcome.appPeak, residentMiB());
    return !bench::isFailure(page->scripts.back());
  };
  auto start = Clock::now();
  if (!send(Json{
          {"operation", "startVideo"},
          {"id", "v"},
          {"width", kWidth},
          {"height", kHeight},
          {"fps",
           fps}}.dump()))
    return outcome;
  for (int i = 0; i < count; ++i) {
    std::string text;
    if (texts) {
      // The same message with this frame's index: only the digits differ.
      text = prepared[static_cast<std::size_t>(i % distinct)];
      const std::string key = "\"index\":" + std::to_string(i % distinct);
      text.replace(text.find(key), key.size(), "\"index\":" + std::to_string(i));
    } else {
      text = message(i);
    }
    if (!send(std::move(text))) {
      std::fprintf(stderr, "frame %d failed: %s\n", i, page->scripts.back().c_str());
      return outcome;
    }
  }
  send(Json{{"operation", "finishVideo"}, {"id", "v"}}.dump());
  // The reply, then at once the save dialog's (which this bench's dialog cancels).
  const bool finished = std::any_of(page->scripts.begin(), page->scripts.end(), [](auto& script) {
    return script.find("\"operation\":\"finishVideo\"") != std::string::npos &&
           !bench::isFailure(script);
  });
  if (!finished) {
    std::fprintf(stderr, "the finish failed\n");
    return outcome;
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.encoderPeak = peakMiB(encoder->pid());
  controller->worker().sync();
  main.queue.runPending();
  return outcome;
}

// Runs `work` in a child process, so that each export starts from a fresh process.
Outcome inChild(const std::function<Outcome()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    Outcome result = work();
    if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  Outcome result;
  if (read(fds[0], &result, sizeof result) != sizeof result) result = {};
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  return result;
}

// The references run at the encoder process's priority: on a busy machine, a lower one would
// lose its processors to the rest first.
double timed(const std::string& command) {
  auto start = Clock::now();
  int rc = std::system(("nice -n 10 " + command).c_str());
  return rc == 0 ? std::chrono::duration<double>(Clock::now() - start).count() : -1.0;
}

// The export's own x264 settings: its rate, key frames, threads and look-ahead.
std::string settings(int fps) {
  long long rate = exportBitRate(kWidth, kHeight, fps);
  const int threads = encoder::encodingThreads(encoder::usableCores(), kWidth, kHeight);
  char text[256];
  std::snprintf(text, sizeof text,
                "-c:v libx264 -preset medium -b:v %lld -maxrate %lld -bufsize %lld -g %d "
                "-threads %d -rc-lookahead %d -pix_fmt yuv420p -movflags +faststart",
                rate, rate, 2 * rate, fps, threads, encoder::lookaheadFrames(kWidth, kHeight));
  return text;
}

struct Figures {
  std::vector<double> ours, ffmpeg, x264;
};

void report(const char* kind, const Figures& f) {
  auto minimum = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::vector<double> toFfmpeg, toX264;
  for (std::size_t i = 0; i < f.ours.size(); ++i) {
    toFfmpeg.push_back(f.ours[i] / f.ffmpeg[i]);
    toX264.push_back(f.ours[i] / f.x264[i]);
    std::printf(
        "  %s run %zu: ours %.1f fps, ffmpeg %.1f, x264 alone %.1f: %.2fx ffmpeg, %.2fx x264\n",
        kind, i + 1, f.ours[i], f.ffmpeg[i], f.x264[i], toFfmpeg.back(), toX264.back());
  }
  std::printf(
      "%s: ours %.1f fps (min %.1f); ours/ffmpeg min %.2fx median %.2fx (goal >= 1.0x "
      "in every run); ours/x264 alone min %.2fx median %.2fx (goal >= 0.9x)\n",
      kind, bench::median(f.ours), minimum(f.ours), minimum(toFfmpeg), bench::median(toFfmpeg),
      minimum(toX264), bench::median(toX264));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("machine: %u cores (%u usable here)\n", std::thread::hardware_concurrency(),
              encoder::usableCores());
  auto base = std::filesystem::temp_directory_path() /
              ("trevolin-export-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "work");
  std::printf("reference (PNG files): ffmpeg -framerate %d -i frame%%03d.png %s out.mp4\n", kFps,
              settings(kFps).c_str());
  std::printf(
      "reference (x264 alone): ffmpeg -f rawvideo -pix_fmt yuv420p -s %dx%d -framerate %d "
      "-i frames.yuv %s out.mp4\n",
      kWidth, kHeight, kFps, settings(kFps).c_str());

  struct Kind {
    const char* name;
    int grain;
    int distinct;  // frames made; the export repeats them
  };
  for (const Kind& kind : {Kind{"the bench's frames", 0, frames}, Kind{"grainy frames", 24, 30}}) {
    auto folder = base / (kind.grain ? "grainy" : "plain");
    std::filesystem::create_directories(folder);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%03d.png", i);
      if (i < kind.distinct) {
        std::ofstream(folder / name, std::ios::binary) << renderPng(i, kind.grain);
        bytes += std::filesystem::file_size(folder / name);
      } else {
        char first[32];
        std::snprintf(first, sizeof first, "frame%03d.png", i % kind.distinct);
        std::filesystem::create_symlink(folder / first, folder / name);
      }
    }
    std::printf("%s: %d frames of %dx%d, %.0f KB each as PNG\n", kind.name, frames, kWidth, kHeight,
                static_cast<double>(bytes) / kind.distinct / 1000.0);
    const std::string yuv = (folder / "frames.yuv").string();
    if (std::system(("ffmpeg -v error -y -i '" + folder.string() +
                     "/frame%03d.png' -f rawvideo -pix_fmt yuv420p '" + yuv + "'")
                        .c_str()) != 0) {
      std::printf("could not write the raw frames\n");
      return 1;
    }
    const std::string fromPng = "ffmpeg -v error -y -framerate " + std::to_string(kFps) + " -i '" +
                                folder.string() + "/frame%03d.png' " + settings(kFps) + " '" +
                                (base / "work" / "ffmpeg.mp4").string() + "'";
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", kWidth, kHeight);
    const std::string fromYuv = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                std::string(size) + " -framerate " + std::to_string(kFps) +
                                " -i '" + yuv + "' " + settings(kFps) + " '" +
                                (base / "work" / "x264.mp4").string() + "'";
    Figures figures;
    for (int run = 0; run < runs; ++run) {
      Outcome ours = inChild([&] {
        return exportThroughBridge(folder, frames, kind.distinct, base / "work", kFps, true);
      });
      double ffmpeg = timed(fromPng), x264 = timed(fromYuv);
      if (ours.seconds < 0 || ffmpeg < 0 || x264 < 0) {
        std::printf("a run failed (ours %.2f s, ffmpeg %.2f s, x264 %.2f s)\n", ours.seconds,
                    ffmpeg, x264);
        return 1;
      }
      figures.ours.push_back(frames / ours.seconds);
      figures.ffmpeg.push_back(frames / ffmpeg);
      figures.x264.push_back(frames / x264);
    }
    report(kind.name, figures);
    std::filesystem::remove(yuv);
  }

  // Memory for 1x and 4x the frames at 60 fps (the bench's frames repeated): it must not grow
  // with the export's length, and the app's side stays near what it holds idle.
  for (int count : {frames, frames * 4}) {
    Outcome o = inChild([&] {
      return exportThroughBridge(base / "plain", count, frames, base / "work", 60, false);
    });
    std::printf(
        "%d frames at 60 fps: encoder process peak %.0f MiB (goal < 300); app side %.1f "
        "MiB idle, %.1f MiB at most during the export (%+.1f%%, goal within 10%%)\n",
        count, o.encoderPeak, o.appIdle, o.appPeak, 100.0 * (o.appPeak - o.appIdle) / o.appIdle);
  }
  std::filesystem::remove_all(base);
  return 0;
}
