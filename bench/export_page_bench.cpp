// MP4 export driven by a real page in the shell's WebKit, as the sample app drives it: the page
// draws frames on a canvas (1280 × 720, then 1920 × 1080) and hands each to the client module's
// addFrame, which sends its pixels (the web process's extension, "addVideoPixels"), awaiting each
// call (it resolves once the frame is handed over, a few frames unanswered at most). Measured in
// the same run, for each size, page and files runs taking turns (the machine's load, printed,
// meets both alike):
//   - the export's frames per second from the page's first request to the reply to
//     "finishVideo", against the same frames read from files and given to the same encoder (its
//     process) directly: as the PNGs the page makes of them (what a native program hands the
//     encoder), and as their raw pixels (the shell's own cost of the pixel path alone);
//   - how long the window's main thread stalls meanwhile: the gaps between the ticks of a 1 ms
//     GLib timeout (95th percentile and longest);
//   - the memory of the app's processes (this one, its web process, the encoder) at frame 60 and
//     at frame 600 of one long export.
// Needs a display (run it under xvfb-run).
//
//   export_page_bench [frames] [runs]     (default 120 frames, 3 runs of each)
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/glib_main_queue.h"
#include "main_loop.h"
#include "media/encoder_process.h"
#include "media/files.h"
#include "webhost/webkit_fixture.h"
#include "webhost/webkit_page.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;
constexpr auto kNoLimit = std::chrono::hours(1);
constexpr int kFps = 30;
// The frames of the long export whose memory is compared.
constexpr int kEarlyFrame = 60, kLateFrame = 600;

// The page: paints frame i of an animation (a gradient, moving shapes, text, grain) and exports n
// frames through the client module, as the sample app does; gives the milliseconds from start to
// the finish reply and the median time an addFrame call takes.
constexpr char kPage[] = R"(<!doctype html><meta charset=utf-8><title>export</title>
<script type=module>
import {createShell} from './trevolin-shell.js';
// Grain over everything, as a photograph or a painted texture has: each frame's PNG takes
// megabytes, as the frames of a real animation often do.
function grainOf(width, height) {
  const grain = document.createElement('canvas');
  grain.width = width;
  grain.height = height;
  const g = grain.getContext('2d');
  const image = g.createImageData(width, height);
  let seed = 1;
  for (let p = 0; p < image.data.length; p += 4) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    image.data[p] = image.data[p + 1] = image.data[p + 2] = seed & 0xff;
    image.data[p + 3] = 255;
  }
  g.putImageData(image, 0, 0);
  return grain;
}
const grains = new Map();
function paint(ctx, i) {
  const {width: w, height: h} = ctx.canvas;
  if (!grains.has(w)) grains.set(w, grainOf(w, h));
  const g = ctx.createLinearGradient(0, 0, w, h);
  g.addColorStop(0, `hsl(${(i * 3) % 360}, 70%, 60%)`);
  g.addColorStop(1, `hsl(${(i * 3 + 120) % 360}, 70%, 40%)`);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, w, h);
  ctx.globalAlpha = 0.15;
  ctx.drawImage(grains.get(w), (i * 7) % 64 - 64, (i * 5) % 64 - 64, w + 64, h + 64);
  ctx.globalAlpha = 1;
  for (let k = 0; k < 12; k++) {
    ctx.fillStyle = `rgba(${(k * 40) % 255}, ${(k * 90) % 255}, 200, 0.7)`;
    ctx.beginPath();
    ctx.arc(w / 2 + w * 0.4 * Math.cos(i / 20 + k), h / 2 + h * 0.4 * Math.sin(i / 15 + k * 2),
            40 + k * 6, 0, 7);
    ctx.fill();
  }
  ctx.fillStyle = '#fff';
  ctx.font = '48px sans-serif';
  ctx.fillText(`Frame ${i}`, 60, 100);
}
window.paint = paint;
// `png`: the PNG path whatever the shell offers (for the reference's files).
window.exportFrames = async (n, width, height, png) => {
  const shell = createShell(png ? {pixels: null} : {});
  if (!png && !shell.takesPixels) throw new Error('the shell offers no pixel path');
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', {willReadFrequently: true});
  const id = 'export-' + Math.random();
  const start = performance.now();
  const waits = [];
  let painted = 0;
  try {
    await shell.startVideo({id, width, height, fps: 30});
    for (let i = 0; i < n; i++) {
      const painting = performance.now();
      paint(ctx, i);
      const sent = performance.now();
      painted += sent - painting;
      await shell.addFrame({id, index: i, image: canvas});
      waits.push(performance.now() - sent);
    }
    await shell.finishVideo({id, filename: 'bench.mp4'});
  } finally {
    shell.close();
  }
  waits.sort((a, b) => a - b);
  const mean = waits.reduce((a, b) => a + b, 0) / n;
  return [performance.now() - start, waits[waits.length >> 1], mean, painted / n];
};
</script>)";

// Keeps nothing: the save dialog is answered "backed out" at once.
class BackOut final : public media::SaveDialog {
 public:
  bool hasWindow() const override { return true; }
  void present(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void dismiss() override {}
};

// The resident memory of this process and of every process below it (the web process, the
// encoder), in MB.
double residentMB() {
  std::set<long> family{static_cast<long>(getpid())};
  bool grew = true;
  while (grew) {  // children first seen on a later pass when /proc lists them before parents
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      long pid = std::atol(entry.path().filename().c_str());
      if (pid <= 0 || family.contains(pid)) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      long parent = 0;
      rest >> state >> parent;
      if (family.contains(parent)) grew = family.insert(pid).second || grew;
    }
  }
  double kb = 0;
  for (long pid : family) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) kb += std::atof(line.c_str() + 6);
    }
  }
  return kb / 1024;
}

// The real encoder that also writes each frame it is given to `folder` while `capture` is set,
// for the reference, and notes the memory at two frames of a long export.
class Watching final : public VideoEncoder {
 public:
  struct Shared {
    std::mutex mutex;
    std::filesystem::path folder;
    bool capture = false;
    double early = 0, late = 0;
  };
  Watching(std::unique_ptr<VideoEncoder> real, Shared& shared)
      : real_(std::move(real)), shared_(shared) {}
  const std::string& id() const override { return real_->id(); }
  Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override {
    keep(index, ".png", image);
    return real_->appendFrame(index, image);
  }
  Result<> appendPixels(int64_t index, std::span<const uint8_t> rgba, int sealed) override {
    keep(index, ".rgba", rgba);
    if (index == kEarlyFrame || index == kLateFrame) {
      double mb = residentMB();
      std::lock_guard lock(shared_.mutex);
      (index == kEarlyFrame ? shared_.early : shared_.late) = mb;
    }
    return real_->appendPixels(index, rgba, sealed);
  }
  Result<std::string> finish() override { return real_->finish(); }
  void cancel() override { real_->cancel(); }

 private:
  void keep(int64_t index, const char* extension, std::span<const uint8_t> bytes) {
    std::lock_guard lock(shared_.mutex);
    if (!shared_.capture) return;
    std::ofstream(shared_.folder / ("frame" + std::to_string(index) + extension), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<VideoEncoder> real_;
  Shared& shared_;
};

// The app's encoder process, one for the bench's run.
media::EncoderProcess& encoderProcess() {
  static auto process =
      std::make_shared<media::EncoderProcess>(media::EncoderProgram{TREVOLIN_ENCODER});
  return *process;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same frames from files through the same encoder, as PNG or as raw pixels; frames per
// second, or -1.
double exportFromFiles(const std::filesystem::path& frames, int count, int width, int height,
                       bool raw, const std::string& work) {
  auto start = Clock::now();
  auto encoder = encoderProcess().startExport("files", width, height, kFps, work);
  if (!encoder) return -1;
  for (int i = 0; i < count; ++i) {
    auto bytes = readFile(frames / ("frame" + std::to_string(i) + (raw ? ".rgba" : ".png")));
    if (!(raw ? (*encoder)->appendPixels(i, bytes, -1) : (*encoder)->appendFrame(i, bytes)))
      return -1;
  }
  auto file = (*encoder)->finish();
  if (!file) return -1;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(*file);
  return count / seconds;
}

// The gaps between the ticks of a 1 ms timeout on the main loop, in milliseconds.
struct StallProbe {
  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallProbe*>(data);
    auto now = Clock::now();
    self->gaps.push_back(std::chrono::duration<double, std::milli>(now - self->last).count());
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
  void start() {
    gaps.clear();
    last = Clock::now();
    source = g_timeout_add(1, tick, this);
  }
  void stop() { g_source_remove(source); }
  double percentile(double p) const {
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
  }
  std::size_t over(double ms) const {
    return static_cast<std::size_t>(
        std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; }));
  }

  std::vector<double> gaps;
  Clock::time_point last;
  guint source = 0;
};

// The machine's load average over 1, 5 and 15 minutes (others build on it meanwhile).
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
  return text;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, bool* finished) {
  if (event == WEBKIT_LOAD_FINISHED) *finished = true;
}

std::string exportCall(int frames, int width, int height, bool png) {
  return "return await exportFrames(" + std::to_string(frames) + ", " + std::to_string(width) +
         ", " + std::to_string(height) + ", " + (png ? "true" : "false") + ");";
}

// One size: the reference's files, `runs` runs of each way, the stalls and the memory. Returns
// whether every run met the goals.
bool measure(WebKitWebView* view, Watching::Shared& shared, const std::filesystem::path& base,
             int width, int height, int frames, int runs) {
  std::printf("\n%dx%d, %d frames:\n", width, height, frames);
  const auto folder = base / ("frames-" + std::to_string(width));
  std::filesystem::create_directories(folder);
  {
    std::lock_guard lock(shared.mutex);
    shared.folder = folder;
    shared.capture = true;
  }
  // The reference's frames: once as the page's PNGs, once as its pixels.
  trevolin::testing::callScript(view, exportCall(frames, width, height, true), kNoLimit);
  trevolin::testing::callScript(view, exportCall(frames, width, height, false), kNoLimit);
  {
    std::lock_guard lock(shared.mutex);
    shared.capture = false;
  }
  const std::string work = (base / "work").string();
  std::vector<double> fromPage, fromPng, fromRaw, replies, meanCalls, paints, p95s, longest;
  bool met = true;
  StallProbe probe;
  for (int run = 0; run < runs; ++run) {
    // The files' runs before the page's in one run and after it in the next.
    const bool filesFirst = run % 2 == 0;
    auto fromFiles = [&] {
      fromPng.push_back(exportFromFiles(folder, frames, width, height, false, work));
      fromRaw.push_back(exportFromFiles(folder, frames, width, height, true, work));
    };
    if (filesFirst) fromFiles();
    probe.start();
    Json times =
        trevolin::testing::callScript(view, exportCall(frames, width, height, false), kNoLimit);
    probe.stop();
    if (!filesFirst) fromFiles();
    fromPage.push_back(frames / (times[0].get<double>() / 1000));
    replies.push_back(times[1].get<double>());
    meanCalls.push_back(times[2].get<double>());
    paints.push_back(times[3].get<double>());
    p95s.push_back(probe.percentile(0.95));
    longest.push_back(probe.percentile(1.0));
    double ratio = fromPage.back() / fromPng.back();
    met = met && ratio >= 0.9 && p95s.back() <= 16 && probe.over(50) == 0;
    std::printf(
        "  run %d (%s, load average %s): page %.1f frames/s; files %.1f (PNG), %.1f (pixels); "
        "page/files = %.2fx "
        "(pixels from files: %.2fx); main thread p95 %.1f ms, longest %.1f ms, %zu over 50 ms\n",
        run + 1, filesFirst ? "files, then page" : "page, then files", loadAverage().c_str(),
        fromPage.back(), fromPng.back(), fromRaw.back(), ratio, fromPage.back() / fromRaw.back(),
        p95s.back(), longest.back(), probe.over(50));
  }
  std::vector<double> ratios, rawRatios;
  for (int run = 0; run < runs; ++run) {
    ratios.push_back(fromPage[run] / fromPng[run]);
    rawRatios.push_back(fromPage[run] / fromRaw[run]);
  }
  std::printf(
      "  page / files (PNG) = %.2fx min, %.2fx median (goal >= 0.9x in each run); against the "
      "pixels from files %.2fx min, %.2fx median\n",
      bench::smallest(ratios), median(ratios), bench::smallest(rawRatios), median(rawRatios));
  std::printf(
      "  main thread: p95 %.1f ms at most, longest %.1f ms (goal: p95 <= 16 ms, none over "
      "50 ms)\n  per frame in the page: painting %.1f ms, an addFrame call %.1f ms median, %.1f ms "
      "mean (reading the pixels, the hand-over, waiting while the shell has 2 frames unanswered)\n",
      *std::max_element(p95s.begin(), p95s.end()),
      *std::max_element(longest.begin(), longest.end()), median(paints), median(replies),
      median(meanCalls));

  // Memory: one export long enough to reach the late frame.
  {
    std::lock_guard lock(shared.mutex);
    shared.early = shared.late = 0;
  }
  trevolin::testing::callScript(view, exportCall(kLateFrame + 1, width, height, false), kNoLimit);
  std::lock_guard lock(shared.mutex);
  double grown = shared.late - shared.early;
  std::printf(
      "  memory of the app's processes: %.0f MB at frame %d, %.0f MB at frame %d "
      "(%+.0f MB; goal: flat)\n",
      shared.early, kEarlyFrame, shared.late, kLateFrame, grown);
  // Flat: within what one frame in flight at each step may hold (a few frames' pixels).
  return met && grown <= 4.0 * width * height * 4 / 1e6 * 2;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  bench::printCores();
  std::printf("load average at the start: %s\n", loadAverage().c_str());
  auto base = std::filesystem::temp_directory_path() /
              ("trevolin-export-page-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "web");
  std::filesystem::create_directories(base / "work");
  std::ofstream(base / "web/index.html") << kPage;
  std::filesystem::copy_file(TREVOLIN_CLIENT_MODULE, base / "web/trevolin-shell.js");

  MainQueue main;
  GLibMainQueueDriver driver(main);
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main, store, "https://site.example"};
  std::shared_ptr<WebKitPage> page;
  WebViewOptions options;
  options.webRoot = (base / "web").string();
  options.webExtensions = TREVOLIN_WEB_EXTENSIONS;
  auto controller = NativeController::create(std::move(services));
  auto host = webhost::install(*controller);
  BackOut dialog;
  Watching::Shared shared;
  media::Services media;
  media.temporaryDirectory = (base / "work").string();
  media.saveDialog = &dialog;
  media.startEncoder = [&](const std::string& id, int64_t w, int64_t h,
                           int64_t fps) -> Result<std::unique_ptr<VideoEncoder>> {
    auto real = encoderProcess().startExport(id, w, h, fps, (base / "work").string());
    if (!real) return real;
    return std::unique_ptr<VideoEncoder>(std::make_unique<Watching>(std::move(*real), shared));
  };
  media::install(*controller, std::move(media));
  page = WebKitPage::create(controller, host, options);
  host->load(page);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_child(GTK_WINDOW(window), page->widget());
  gtk_window_present(GTK_WINDOW(window));
  trevolin::testing::runMainLoopUntil([&] { return controller->ready(); }, kNoLimit);
  bool loaded = false;
  SignalConnection loading = connect(page->view(), "load-changed", onLoadChanged, &loaded);
  webkit_web_view_load_uri(page->view(), "app://local/index.html");
  trevolin::testing::runMainLoopUntil([&] { return loaded; }, kNoLimit);

  // What the page spends on a 1280 × 720 frame by itself before it hands it over.
  Json costs = trevolin::testing::callScript(page->view(), R"(
    const canvas = document.createElement('canvas');
    canvas.width = 1280; canvas.height = 720;
    const ctx = canvas.getContext('2d', {willReadFrequently: true});
    let paintT = 0, pixelsT = 0, pngT = 0;
    for (let i = 0; i < 20; i++) {
      const a = performance.now(); paint(ctx, i); const b = performance.now();
      ctx.getImageData(0, 0, 1280, 720); const c = performance.now();
      if (i < 5) { canvas.toDataURL('image/png'); pngT += performance.now() - c; }
      paintT += b - a; pixelsT += c - b;
    }
    // A frame's hand-over where no export runs: the extension's copy (the call itself), the
    // way to the UI process and its answer, without the encoder.
    const data = ctx.getImageData(0, 0, 1280, 720).data;
    let callT = 0, roundT = 0;
    for (let i = 0; i < 20; i++) {
      const replied = new Promise(resolve => {
        const listener = e => {
          if (e.detail.id !== 'no-export') return;
          removeEventListener('kadrix-native-result', listener);
          resolve();
        };
        addEventListener('kadrix-native-result', listener);
      });
      const a = performance.now();
      __kadrixVideoPixels('no-export', 0, data);
      const b = performance.now();
      await replied;
      callT += b - a; roundT += performance.now() - a;
    }
    return [paintT / 20, pixelsT / 20, pngT / 5, callT / 20, roundT / 20];)",
                                             kNoLimit);
  std::printf(
      "the page alone, per 1280x720 frame: painting %.1f ms, getImageData %.1f ms "
      "(toDataURL PNG %.1f ms)\n",
      costs[0].get<double>(), costs[1].get<double>(), costs[2].get<double>());
  std::printf(
      "a 1280x720 frame's hand-over with no export running: %.1f ms in the page's call "
      "(the extension's copy into a memfd), %.1f ms to its reply (the UI process, no "
      "encoder)\n",
      costs[3].get<double>(), costs[4].get<double>());

  bool met = measure(page->view(), shared, base, 1280, 720, frames, runs);
  met = measure(page->view(), shared, base, 1920, 1080, frames, runs) && met;
  std::printf("\n%s\n", met ? "every goal met" : "a goal was missed");

  gtk_window_destroy(GTK_WINDOW(window));
  controller->worker().sync();
  host->attachPage(nullptr);
  page.reset();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(base, ignored);
  return 0;
}
