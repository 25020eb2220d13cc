#pragma once

#include <string>

#include "common/json.h"
#include "state/chrome_state.h"
#include "support.h"

// Chrome states as the page publishes them, for the benchmarks.
namespace trevolin::bench {

inline NativeChromeFrame frame(double x, double y, double w, double h) {
  return {.x = x, .y = y, .width = w, .height = h};
}

inline NativeChromeState baseState() {
  NativeChromeState s;
  s.scopeID = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
  s.screen = "home";
  s.page = "community";
  s.title = "Прогулка по парку";
  s.canUndo = true;
  s.loop = true;
  s.activeTool = "movement";
  s.communityTab = "templates";
  s.communityFrame = frame(0, 96.5, 390, 40);
  s.accountFrame = frame(302, 44, 76, 32);
  s.communitySection = "plugins";
  s.communityQuery = "кисть";
  s.communitySearchFrame = frame(12, 148, 366, 36);
  return s;
}

// What the page publishes most of the time: a few content buttons.
inline std::string typicalText() {
  NativeChromeState s = baseState();
  s.contentButtons.emplace();
  for (int i = 0; i < 3; ++i) {
    s.contentButtons->push_back({.id = "action-" + std::to_string(i),
                                 .label = "Действие " + std::to_string(i),
                                 .symbol = "plus",
                                 .frame = frame(12 + 60 * i, 700.25, 52, 44),
                                 .prominent = i == 0});
  }
  return testing::toJson(s).dump();
}

// The largest record acceptance lets through: 32 buttons with the longest ids and labels, and
// a title of 120 user-perceived characters that each carry combining marks, filled up to just
// under 32768 bytes of compact JSON. `shift` moves the buttons (a second state to alternate
// with, so every update has work to do).
inline std::string largestText(double shift = 0) {
  NativeChromeState s = baseState();
  std::string label;
  for (int k = 0; k < 120; ++k) label += "Ж";  // 120 units, 240 bytes
  s.contentButtons.emplace();
  for (int i = 0; i < 32; ++i) {
    s.contentButtons->push_back({.id = std::string(62, 'b') + std::to_string(10 + i),
                                 .label = label,
                                 .symbol = "square.and.arrow.down",
                                 .frame = frame(12.5 + i + shift, 700.25, 52.75, 44.5)});
  }
  s.title = std::string(120, 'a');
  // Grow the title with combining marks (each grapheme stays one character) to near the bound.
  std::size_t room = 32768 - testing::toJson(s).dump().size() - 4;
  std::string heavy;
  for (int k = 0; k < 120; ++k) {
    heavy += "a";
    for (std::size_t m = 0; m < room / 2 / 120; ++m) heavy += "\xCC\x81";
  }
  s.title = heavy;
  return testing::toJson(s).dump();
}

}  // namespace trevolin::bench
