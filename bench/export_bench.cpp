// MP4 export through "addVideoFrame" (JSON messages with Base64 PNGs in, MP4 out, through the
// app's encoder process) against two references in the same run on the same frames with the
// same x264 settings: the ffmpeg command line reading the PNG files, and x264 alone (ffmpeg
// reading raw YUV 4:2:0, so nothing is decoded). Then the peak memory of the encoder's process
// and of the app's side for 300 and for 1200 frames at 60 fps.
//
//   export_bench [frames] [runs] [kind]   (default 300 frames, 5 runs, both kinds of PNG and the
//                                         memory runs; kind: "plain", "grainy" or "memory" for
//                                         one, "jpeg" for the grainy frames as JPEG)
// Two kinds of frames: the bench's own (a gradient with a moving disc, ~25 KB as PNG) and grainy
// ones like WebKit's (noise over the same picture, ~2 MB). Each run times ours and then both
// references; every run's ratios are printed, then the min and median of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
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
// of that amplitude to every pixel (what makes WebKit's PNGs large). As PNG, or as the page's
// toDataURL('image/jpeg', 0.92) would give it.
std::string renderFrame(int n, int grain, bool jpeg) {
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
  if (!jpeg) return trevolin::testing::rgbaPng(kWidth, kHeight, rgba);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgba.data(), kWidth, 0, kHeight, TJPF_RGBA, &out, &size, TJSAMP_420, 92, 0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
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

// Processor time in seconds, user and system: this process's, its waited-for children's, or a
// running process's (from /proc).
double ownCpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t after = text.rfind(')');  // past the command's name: its state is field 3
  unsigned long user = 0, system = 0;
  if (after == std::string::npos ||
      std::sscanf(text.c_str() + after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &user, &system) != 2)
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Outcome {
  double seconds = -1;
  double appIdle = 0, appPeak = 0;    // MiB of the app's side
  double encoderPeak = 0;             // MiB of the encoder's process
  double appCpu = 0, encoderCpu = 0;  // processor seconds of each during the export
};

// The export as the page drives it, timed from "startVideo" to the reply of "finishVideo".
// With `texts`, the frames' messages are made before the clock starts (the page's work is not
// the shell's); without, each is read and encoded just before it is sent (memory runs).
Outcome exportThroughBridge(const std::filesystem::path& frames, const char* extension, int count,
                            int distinct, const std::filesystem::path& work, int fps, bool texts) {
  bench::SleepingMain main;
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main.queue, store, "https://site.example"};
  auto controller = NativeController::create(std::move(services));
  auto page = std::make_shared<trevolin::testing::FakeWebPage>();
  webhost::install(*controller)->attachPage(page);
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
    std::snprintf(name, sizeof name, "frame%03d.%s", i % distinct, extension);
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
  const double appCpu = ownCpuSeconds(RUSAGE_SELF);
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
  outcome.appCpu = ownCpuSeconds(RUSAGE_SELF) - appCpu;
  outcome.encoderPeak = peakMiB(encoder->pid());
  outcome.encoderCpu = processCpuSeconds(encoder->pid());  // started for this export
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
// Its wall-clock seconds, and into `cpu` the processor seconds it took.
double timed(const std::string& command, double& cpu) {
  const double before = ownCpuSeconds(RUSAGE_CHILDREN);
  auto start = Clock::now();
  int rc = std::system(("nice -n 10 " + command).c_str());
  cpu = ownCpuSeconds(RUSAGE_CHILDREN) - before;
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
  // Processor milliseconds a frame: ours (the app's side, the encoder's process), the references.
  std::vector<double> appCpu, encoderCpu, ffmpegCpu, x264Cpu;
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
  // Where the processors are all busy (few cores, or a loaded machine), frames per second go as
  // the inverse of a frame's processor time, and ours cannot pass x264 alone's by more than the
  // ratio of the two.
  const double app = bench::median(f.appCpu), encoder = bench::median(f.encoderCpu),
               x264 = bench::median(f.x264Cpu);
  std::printf(
      "%s, processor time a frame (medians): ours %.1f ms (app side %.1f, encoder process %.1f), "
      "ffmpeg %.1f, x264 alone %.1f; x264 alone / ours %.2f\n",
      kind, app + encoder, app, encoder, bench::median(f.ffmpegCpu), x264, x264 / (app + encoder));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string only = argc > 3 ? argv[3] : "";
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
    std::string which;  // its folder, and its name for `kinds`
    int grain;
    int distinct;           // frames made; the export repeats them
    const char* extension;  // "png", or "jpg" (only when asked for)
  };
  for (const Kind& kind : {Kind{"the bench's frames", "plain", 0, frames, "png"},
                           Kind{"grainy frames", "grainy", 24, 30, "png"},
                           Kind{"grainy frames as JPEG", "jpeg", 24, 30, "jpg"}}) {
    const std::string& which = kind.which;
    if (which == "jpeg" && only != "jpeg") continue;
    auto folder = base / which;
    std::filesystem::create_directories(folder);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame%03d.%s", i, kind.extension);
      if (i < kind.distinct) {
        std::ofstream(folder / name, std::ios::binary)
            << renderFrame(i, kind.grain, which == "jpeg");
        bytes += std::filesystem::file_size(folder / name);
      } else {
        char first[32];
        std::snprintf(first, sizeof first, "frame%03d.%s", i % kind.distinct, kind.extension);
        std::filesystem::create_symlink(folder / first, folder / name);
      }
    }
    std::printf("%s: %d frames of %dx%d, %.0f KB each as %s\n", kind.name, frames, kWidth, kHeight,
                static_cast<double>(bytes) / kind.distinct / 1000.0, kind.extension);
    if (!only.empty() && only != which) continue;  // made for the memory runs all the same
    const std::string yuv = (folder / "frames.yuv").string();
    if (std::system(("ffmpeg -v error -y -i '" + folder.string() + "/frame%03d." + kind.extension +
                     "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'")
                        .c_str()) != 0) {
      std::printf("could not write the raw frames\n");
      return 1;
    }
    const std::string fromPng = "ffmpeg -v error -y -framerate " + std::to_string(kFps) + " -i '" +
                                folder.string() + "/frame%03d." + kind.extension + "' " +
                                settings(kFps) + " '" + (base / "work" / "ffmpeg.mp4").string() +
                                "'";
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", kWidth, kHeight);
    const std::string fromYuv = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                std::string(size) + " -framerate " + std::to_string(kFps) +
                                " -i '" + yuv + "' " + settings(kFps) + " '" +
                                (base / "work" / "x264.mp4").string() + "'";
    Figures figures;
    for (int run = 0; run < runs; ++run) {
      Outcome ours = inChild([&] {
        return exportThroughBridge(folder, kind.extension, frames, kind.distinct, base / "work",
                                   kFps, true);
      });
      double ffmpegCpu = 0, x264Cpu = 0;
      double ffmpeg = timed(fromPng, ffmpegCpu), x264 = timed(fromYuv, x264Cpu);
      if (ours.seconds < 0 || ffmpeg < 0 || x264 < 0) {
        std::printf("a run failed (ours %.2f s, ffmpeg %.2f s, x264 %.2f s)\n", ours.seconds,
                    ffmpeg, x264);
        return 1;
      }
      figures.ours.push_back(frames / ours.seconds);
      figures.ffmpeg.push_back(frames / ffmpeg);
      figures.x264.push_back(frames / x264);
      figures.appCpu.push_back(1000 * ours.appCpu / frames);
      figures.encoderCpu.push_back(1000 * ours.encoderCpu / frames);
      figures.ffmpegCpu.push_back(1000 * ffmpegCpu / frames);
      figures.x264Cpu.push_back(1000 * x264Cpu / frames);
    }
    report(kind.name, figures);
    std::filesystem::remove(yuv);
  }

  // Memory for 1x and 4x the frames at 60 fps (the bench's frames repeated): it must not grow
  // with the export's length, and the app's side stays near what it holds idle.
  for (int count : {frames, frames * 4}) {
    if (!only.empty() && only != "memory") break;
    Outcome o = inChild([&] {
      return exportThroughBridge(base / "plain", "png", count, frames, base / "work", 60, false);
    });
    std::printf(
        "%d frames at 60 fps: encoder process peak %.0f MiB (goal < 300); app side %.1f "
        "MiB idle, %.1f MiB at most during the export (%+.1f%%, goal within 10%%)\n",
        count, o.encoderPeak, o.appIdle, o.appPeak, 100.0 * (o.appPeak - o.appIdle) / o.appIdle);
  }
  std::filesystem::remove_all(base);
  return 0;
}
