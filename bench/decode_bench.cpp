// Decoding an export frame of 1280 x 720: the decoder against libspng with its checks on, on a
// grainy frame (noise on every pixel, about 2 MB, like a canvas with texture) and a smooth one,
// and a JPEG as the page's toDataURL('image/jpeg', 0.92) gives it; then the ratios.
//
//   decode_bench [Google Benchmark flags]   (--benchmark_repetitions=5: the ratios of medians)
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoder/image_decoder.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1280, kHeight = 720;

// The generator's seed is fixed, so each run of the bench decodes the same picture and its times
// can be compared with an earlier run's.
Bytes pixels(bool grainy) {
  Bytes rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
  std::mt19937 random(1);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
      const bool disc = (x - 640) * (x - 640) + (y - 360) * (y - 360) < 200 * 200;
      // One draw serves all three colours, five bits each, so each gets its own noise of 0 to 31.
      const unsigned grain = grainy ? random() : 0;
      // The base stays at or below 200, so with grain the sum is at most 231 and the cast to a
      // byte never wraps.
      p[0] = static_cast<uint8_t>((disc ? 200 : x * 200 / kWidth) + (grain & 31));
      p[1] = static_cast<uint8_t>((disc ? 60 : y * 200 / kHeight) + ((grain >> 5) & 31));
      p[2] = static_cast<uint8_t>(120 + ((grain >> 10) & 31));
      p[3] = 255;
    }
  }
  return rgba;
}

Bytes png(const Bytes& rgba) {
  const std::string bytes = trevolin::testing::rgbaPng(kWidth, kHeight, rgba);
  return {bytes.begin(), bytes.end()};
}

Bytes jpeg(const Bytes& rgba) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With `out` null and `size` 0, TurboJPEG allocates the buffer itself, which is why tjFree
  // releases it once the bytes are copied. The pitch of 0 means rows without padding.
  tjCompress2(handle, rgba.data(), kWidth, 0, kHeight, TJPF_RGBA, &out, &size, TJSAMP_420, 92, 0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

void BM_Decoder(benchmark::State& state, const Bytes* image) {
  // Allocated once outside the timed loop, so only decoding is measured. Each benchmark thread
  // runs this function itself and so writes to its own buffer, while `image` is shared and only
  // read.
  Bytes rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
  for (auto _ : state) {
    if (!trevolin::encoder::decodeFrame(*image, kWidth, kHeight, rgba)) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}

void BM_Libspng(benchmark::State& state, const Bytes* image) {
  Bytes rgba(static_cast<std::size_t>(kWidth * kHeight * 4));
  for (auto _ : state) {
    // A context decodes a single image, so each iteration makes a new one, and its creation and
    // release count in the time.
    spng_ctx* ctx = spng_ctx_new(0);  // CRCs and Adler-32 checked
    spng_set_png_buffer(ctx, image->data(), image->size());
    const int error =
        spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    // Freed before the error is looked at, so leaving the loop leaks nothing.
    spng_ctx_free(ctx);
    if (error != 0) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A run's time, or with repetitions its median's.
    for (const auto& run : runs) {
      // With repetitions, the single runs and their median share one run name. The median is
      // reported after them, so it overwrites their times in the map.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The benchmarks are registered with pointers to these vectors, which therefore have to live
  // until RunSpecifiedBenchmarks returns.
  const Bytes grainy = png(pixels(true)), smooth = png(pixels(false)), photo = jpeg(pixels(true));
  std::printf(
      "1280x720 frames: grainy PNG %zu bytes, smooth PNG %zu bytes, JPEG %zu bytes; %u cores\n",
      grainy.size(), smooth.size(), photo.size(), std::thread::hardware_concurrency());
  for (const auto& [name, image] : {std::pair{"grainy", &grainy}, std::pair{"smooth", &smooth}}) {
    benchmark::RegisterBenchmark((std::string("png/") + name + "/decoder").c_str(), BM_Decoder,
                                 image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("png/") + name + "/libspng").c_str(), BM_Libspng,
                                 image)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("jpeg/grainy/decoder", BM_Decoder, &photo)
      ->Unit(benchmark::kMillisecond);
  // Several export threads at once: each decodes its own frames.
  benchmark::RegisterBenchmark("png/grainy/decoder", BM_Decoder, &grainy)
      ->Unit(benchmark::kMillisecond)
      ->Threads(8)
      ->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"grainy", "smooth"}) {
    // The eight-thread benchmark is registered under this same name, but its run name also carries
    // the real-time and thread suffixes, so it doesn't replace the single-thread time looked up
    // here.
    auto ours = reporter.times.find(std::string("png/") + name + "/decoder");
    auto theirs = reporter.times.find(std::string("png/") + name + "/libspng");
    // A --benchmark_filter may have left out either side, and then there is no ratio to print.
    if (ours == reporter.times.end() || theirs == reporter.times.end()) continue;
    // Time over time: 12 ms for libspng against 6 ms for the decoder prints 2.00x, so above 1 the
    // decoder is the faster.
    std::printf("%s PNG: libspng / decoder = %.2fx\n", name, theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
