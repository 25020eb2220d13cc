// What accepting a published chrome state costs, next to only parsing its JSON text.
//
// The page publishes its chrome state often (on every change of the editor), so acceptance
// must stay cheap: the goal is at most twice the cost of the bare parse of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "chrome_texts.h"
#include "common/json.h"
#include "state/chrome_state.h"

namespace {

using trevolin::Json;
using trevolin::bench::largestText;
using trevolin::bench::typicalText;

const std::string& textFor(int which) {
  static const std::string typical = typicalText();
  static const std::string largest = largestText();
  return which == 0 ? typical : largest;
}

void BM_ParseOnly(benchmark::State& state, int which) {
  const std::string& text = textFor(which);
  for (auto _ : state) {
    Json value = Json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_FromMessage(benchmark::State& state, int which) {
  const std::string& text = textFor(which);
  const Json value = Json::parse(text);
  if (!trevolin::NativeChromeState::fromMessage(value)) {
    state.SkipWithError("the record was refused");
    return;
  }
  for (auto _ : state) {
    auto accepted = trevolin::NativeChromeState::fromMessage(value);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A run that ended in SkipWithError: Google Benchmark 1.8 (Debian 13) says `skipped` where 1.7
// said `error_occurred`.
template <typename Run>
bool failed(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};
  } else {
    return run.error_occurred;
  }
}

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !failed(run)) {
        times[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("typical record: %zu bytes; largest record: %zu bytes\n", textFor(0).size(),
              textFor(1).size());
  for (int which : {0, 1}) {
    std::string size = which == 0 ? "typical" : "largest";
    benchmark::RegisterBenchmark(("parse/" + size).c_str(), BM_ParseOnly, which);
    benchmark::RegisterBenchmark(("fromMessage/" + size).c_str(), BM_FromMessage, which);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"typical", "largest"}) {
    auto parse = reporter.times.find(std::string("parse/") + size);
    auto accept = reporter.times.find(std::string("fromMessage/") + size);
    if (parse == reporter.times.end() || accept == reporter.times.end()) continue;
    std::printf("%s record: fromMessage / parse = %.2fx (goal <= 2x)\n", size,
                accept->second / parse->second);
  }
  benchmark::Shutdown();
  return 0;
}
