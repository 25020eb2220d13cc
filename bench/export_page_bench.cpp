// MP4 export driven by a real page in the shell's WebKit, as the sample app drives it: the page
// draws 1280 × 720 frames on a canvas and sends each as a PNG data URL through "addVideoFrame",
// awaiting its reply. Measured in the same run:
//   - how long the window's main thread stalls meanwhile: the gaps between the ticks of a 1 ms
//     GLib timeout (95th percentile and longest), and
//   - the export's frames per second from the page's first request to the reply to
//     "finishVideo", against the same frames (captured from the page in a first pass) read from
//     files and given to the same encoder directly.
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
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/glib_main_queue.h"
#include "main_loop.h"
#include "media/encoder_process.h"
#include "media/files.h"
#include "webhost/web_view.h"
#include "webhost/webkit_fixture.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;
constexpr auto kNoLimit = std::chrono::hours(1);
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

// The page: paints frame i of an animation (a gradient, moving shapes, text) and exports n
// frames the way the sample app does; gives the milliseconds from start to the finish reply.
constexpr char kPage[] = R"(<!doctype html><meta charset=utf-8><title>export</title>
<script>
// Grain over everything, as a photograph or a painted texture has: each frame's PNG takes
// megabytes, as the frames of a real animation often do.
const grain = document.createElement('canvas');
grain.width = 1280;
grain.height = 720;
{
  const g = grain.getContext('2d');
  const image = g.createImageData(1280, 720);
  let seed = 1;
  for (let p = 0; p < image.data.length; p += 4) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    image.data[p] = image.data[p + 1] = image.data[p + 2] = seed & 0xff;
    image.data[p + 3] = 255;
  }
  g.putImageData(image, 0, 0);
}
function paint(ctx, i) {
  const g = ctx.createLinearGradient(0, 0, 1280, 720);
  g.addColorStop(0, `hsl(${(i * 3) % 360}, 70%, 60%)`);
  g.addColorStop(1, `hsl(${(i * 3 + 120) % 360}, 70%, 40%)`);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 1280, 720);
  ctx.globalAlpha = 0.15;
  ctx.drawImage(grain, (i * 7) % 64 - 64, (i * 5) % 64 - 64, 1344, 784);
  ctx.globalAlpha = 1;
  for (let k = 0; k < 12; k++) {
    ctx.fillStyle = `rgba(${(k * 40) % 255}, ${(k * 90) % 255}, 200, 0.7)`;
    ctx.beginPath();
    ctx.arc(640 + 500 * Math.cos(i / 20 + k), 360 + 280 * Math.sin(i / 15 + k * 2), 40 + k * 6, 0, 7);
    ctx.fill();
  }
  ctx.fillStyle = '#fff';
  ctx.font = '48px sans-serif';
  ctx.fillText(`Frame ${i}`, 60, 100);
}
function exchange(operation, fields) {
  return new Promise(resolve => {
    const listener = event => {
      const d = event.detail;
      if (d.id !== fields.id || d.operation !== operation) return;
      window.removeEventListener('kadrix-native-result', listener);
      resolve(d);
    };
    window.addEventListener('kadrix-native-result', listener);
    window.webkit.messageHandlers.kadrix.postMessage({operation, ...fields});
  });
}
async function exportFrames(n) {
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const ctx = canvas.getContext('2d');
  const id = 'export-' + Math.random();
  const start = performance.now();
  let reply = await exchange('startVideo', {id, width: 1280, height: 720, fps: 30});
  let waited = 0;
  for (let i = 0; reply.ok && i < n; i++) {
    paint(ctx, i);
    const base64 = canvas.toDataURL('image/png');
    const sent = performance.now();
    reply = await exchange('addVideoFrame', {id, index: i, base64});
    waited += performance.now() - sent;
  }
  if (reply.ok) reply = await exchange('finishVideo', {id, filename: 'bench.mp4'});
  if (!reply.ok) throw new Error(reply.error);
  return [performance.now() - start, waited / n];
}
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

// The real encoder that also writes each frame it is given to `folder`, for the reference.
class Capturing final : public VideoEncoder {
 public:
  Capturing(std::unique_ptr<VideoEncoder> real, std::filesystem::path folder)
      : real_(std::move(real)), folder_(std::move(folder)) {}
  const std::string& id() const override { return real_->id(); }
  Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override {
    std::ofstream(folder_ / ("frame" + std::to_string(index) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return real_->appendFrame(index, image);
  }
  Result<std::string> finish() override { return real_->finish(); }
  void cancel() override { real_->cancel(); }

 private:
  std::unique_ptr<VideoEncoder> real_;
  std::filesystem::path folder_;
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

// The same frames from files through the same encoder; frames per second, or -1.
double exportFromFiles(const std::filesystem::path& frames, int count, const std::string& work) {
  auto start = Clock::now();
  auto encoder = encoderProcess().startExport("files", kWidth, kHeight, kFps, work);
  if (!encoder) return -1;
  for (int i = 0; i < count; ++i) {
    auto bytes = readFile(frames / ("frame" + std::to_string(i) + ".png"));
    if (!(*encoder)->appendFrame(i, bytes)) return -1;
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
    last = Clock::now();
    source = g_timeout_add(1, tick, this);
  }
  void stop() { g_source_remove(source); }
  double percentile(double p) const {
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
  }

  std::vector<double> gaps;
  Clock::time_point last;
  guint source = 0;
};

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, bool* finished) {
  if (event == WEBKIT_LOAD_FINISHED) *finished = true;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init();
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  auto base = std::filesystem::temp_directory_path() /
              ("trevolin-export-page-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "web");
  std::filesystem::create_directories(base / "frames");
  std::filesystem::create_directories(base / "work");
  std::ofstream(base / "web/index.html") << kPage;

  MainQueue main;
  GLibMainQueueDriver driver(main);
  trevolin::testing::MemoryStore store;
  NativeController::Services services{main, store, "https://site.example"};
  std::shared_ptr<WebKitPage> page;
  WebViewOptions options;
  options.webRoot = (base / "web").string();
  services.makeWebPage = [&](NativeController& c) -> std::shared_ptr<WebPage> {
    page = WebKitPage::create(c.shared_from_this(), options);
    return page;
  };
  auto controller = NativeController::create(std::move(services));
  BackOut dialog;
  bool capture = false;
  media::Services media;
  media.temporaryDirectory = (base / "work").string();
  media.saveDialog = &dialog;
  media.startEncoder = [&](const std::string& id, int64_t w, int64_t h,
                           int64_t fps) -> Result<std::unique_ptr<VideoEncoder>> {
    auto real = encoderProcess().startExport(id, w, h, fps, (base / "work").string());
    if (!real || !capture) return real;
    return std::unique_ptr<VideoEncoder>(
        std::make_unique<Capturing>(std::move(*real), base / "frames"));
  };
  media::install(*controller, std::move(media));
  controller->makeWebView();

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_child(GTK_WINDOW(window), page->widget());
  gtk_window_present(GTK_WINDOW(window));
  trevolin::testing::runMainLoopUntil([&] { return controller->ready(); }, kNoLimit);
  bool loaded = false;
  SignalConnection loading = connect(page->view(), "load-changed", onLoadChanged, &loaded);
  webkit_web_view_load_uri(page->view(), "app://local/index.html");
  trevolin::testing::runMainLoopUntil([&] { return loaded; }, kNoLimit);

  double pageAlone = 0;
  // What the page spends on a frame by itself: it bounds the export's speed whatever the shell
  // does, since the page awaits each reply before it draws the next frame.
  {
    Json costs = trevolin::testing::callScript(page->view(), R"(
      const canvas = document.createElement('canvas');
      canvas.width = 1280; canvas.height = 720;
      const ctx = canvas.getContext('2d');
      let t = 0, paintT = 0, json = 0, len = 0;
      for (let i = 0; i < 20; i++) {
        const a = performance.now(); paint(ctx, i); const b = performance.now();
        const url = canvas.toDataURL('image/png'); const c = performance.now();
        len += url.length; JSON.stringify({operation: 'x', base64: url}); json += performance.now() - c;
        paintT += b - a; t += c - b;
      }
      return [paintT / 20, t / 20, json / 20, len / 20];)",
                                               kNoLimit);
    pageAlone = 1000 / (costs[0].get<double>() + costs[1].get<double>() + costs[2].get<double>());
    std::printf(
        "the page alone, per frame: painting %.1f ms, toDataURL %.1f ms, JSON text %.1f ms "
        "(%.0f characters): at most %.1f frames/s\n",
        costs[0].get<double>(), costs[1].get<double>(), costs[2].get<double>(),
        costs[3].get<double>(), pageAlone);
  }
  const std::string call = "return await exportFrames(" + std::to_string(frames) + ");";
  std::printf("capturing %d frames of %dx%d from the page...\n", frames, kWidth, kHeight);
  capture = true;
  trevolin::testing::callScript(page->view(), call, kNoLimit);
  capture = false;

  std::vector<double> fromPage, fromFiles, replies;
  StallProbe probe;
  for (int run = 0; run < runs; ++run) {
    fromFiles.push_back(exportFromFiles(base / "frames", frames, (base / "work").string()));
    probe.start();
    Json times = trevolin::testing::callScript(page->view(), call, kNoLimit);
    double ms = times[0].get<double>();
    replies.push_back(times[1].get<double>());
    probe.stop();
    fromPage.push_back(frames / (ms / 1000));
    std::printf("run %d: page %.1f frames/s, files %.1f frames/s\n", run + 1, fromPage.back(),
                fromFiles.back());
  }
  std::printf(
      "main thread during the page's exports (%zu ticks of 1 ms): 95th percentile %.1f ms, "
      "longest %.1f ms, %zu over 50 ms (goal: p95 <= 16 ms, none over 50 ms)\n",
      probe.gaps.size(), probe.percentile(0.95), probe.percentile(1.0),
      static_cast<std::size_t>(
          std::count_if(probe.gaps.begin(), probe.gaps.end(), [](double g) { return g > 50; })));
  std::printf("export from the page %.1f frames/s, from files %.1f frames/s (median of %d)\n",
              median(fromPage), median(fromFiles), runs);
  std::printf("    page / files frames per second = %.2fx (goal >= 0.9x)\n",
              median(fromPage) / median(fromFiles));
  std::printf(
      "    page export / the page alone = %.2fx; a frame's reply came %.1f ms after it was "
      "sent (median)\n",
      median(fromPage) / pageAlone, median(replies));

  gtk_window_destroy(GTK_WINDOW(window));
  controller->worker().sync();
  controller->attachPage(nullptr);
  page.reset();
  std::error_code ignored;  // a web process on its way out may still write there
  std::filesystem::remove_all(base, ignored);
  return 0;
}
