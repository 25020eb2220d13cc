#pragma once

#include <string>

#include "common/json.h"

// Chrome states as the page publishes them, for the benchmarks.
namespace trevolin::bench {

inline Json frame(double x, double y, double w, double h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

inline Json baseState() {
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
inline std::string typicalText() {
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
// under 32768 bytes of compact JSON. `shift` moves the buttons (a second state to alternate
// with, so every update has work to do).
inline std::string largestText(double shift = 0) {
  Json s = baseState();
  std::string label;
  for (int k = 0; k < 120; ++k) label += "Ж";  // 120 units, 240 bytes
  s["contentButtons"] = Json::array();
  for (int i = 0; i < 32; ++i) {
    std::string id = std::string(62, 'b') + std::to_string(10 + i);
    s["contentButtons"].push_back({{"id", id},
                                   {"label", label},
                                   {"symbol", "square.and.arrow.down"},
                                   {"frame", frame(12.5 + i + shift, 700.25, 52.75, 44.5)},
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

}  // namespace trevolin::bench
