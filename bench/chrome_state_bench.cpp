// What accepting a published chrome state costs, next to only parsing its JSON text.
//
// The page publishes its chrome state often (on every change of the editor), so acceptance
// must stay cheap: the goal is at most twice the cost of the bare parse of the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/json.h"
#include "state/chrome_state.h"

namespace {

using trevolin::Json;

Json frame(double x, double y, double w, double h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

Json baseState() {
  return {{"version", 1},
          {"scopeID", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
          {"screen", "home"},
          {"page", "community"},
          {"title", "Прогулка по парку"},
          {"modalOpen", false},
          {"closing", false},
          {"canUndo", true},
          {"canRedo", false},
          {"playing", false},
          {"loop", true},
          {"expanded", false},
          {"playbackVisible", false},
          {"activeTool", "movement"},
          {"communityTab", "templates"},
          {"playbackFrame", nullptr},
          {"communityFrame", frame(0, 96.5, 390, 40)},
          {"accountFrame", frame(302, 44, 76, 32)},
          {"communitySection", "plugins"},
          {"communityQuery", "кисть"},
          {"communitySearchFrame", frame(12, 148, 366, 36)}};
}

// What the page publishes most of the time: a few content buttons.
std::string typicalText() {
  Json s = baseState();
  s["contentButtons"] = Json::array();
  for (int i = 0; i < 3; ++i) {
    s["contentButtons"].push_back({{"id", "action-" + std::to_string(i)},
                                   {"label", "Действие " + std::to_string(i)},
                                   {"symbol", "plus"},
                                   {"frame", frame(12 + 60 * i, 700.25, 52, 44)},
                                   {"disabled", false},
                                   {"prominent", i == 0},
                                   {"modal", false}});
  }
  return s.dump();
}

// The largest record acceptance lets through: 32 buttons with the longest ids and labels, and
// a title of 120 user-perceived characters that each carry combining marks, filled up to just
// under 32768 bytes of compact JSON.
std::string largestText() {
  Json s = baseState();
  std::string label;
  for (int k = 0; k < 120; ++k) label += "Ж";  // 120 units, 240 bytes
  s["contentButtons"] = Json::array();
  for (int i = 0; i < 32; ++i) {
    std::string id = std::string(62, 'b') + std::to_string(10 + i);
    s["contentButtons"].push_back({{"id", id},
                                   {"label", label},
                                   {"symbol", "square.and.arrow.down"},
                                   {"frame", frame(12.5 + i, 700.25, 52.75, 44.5)},
                                   {"disabled", false},
                                   {"prominent", false},
                                   {"modal", false}});
  }
  std::string title;
  for (int k = 0; k < 120; ++k) title += "a";
  s["title"] = title;
  // Grow the title with combining marks (each grapheme stays one character) to near the bound.
  std::string text = s.dump();
  std::size_t room = 32768 - text.size() - 4;
  std::string heavy;
  for (int k = 0; k < 120; ++k) {
    heavy += "a";
    for (std::size_t m = 0; m < room / 2 / 120; ++m) heavy += "\xCC\x81";
  }
  s["title"] = heavy;
  return s.dump();
}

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

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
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
