#pragma once

#include <string_view>

// The bridge's table: every operation the page can ask for, where it runs and how it is
// answered. The intake registers the main-thread ones, each subsystem its worker ones; the
// controller refuses a handler the table does not name and reports a row with none.
namespace trevolin::bridge {

enum class Runs {
  intake,  // at once on the main thread
  worker,  // on the controller's serial worker, in arrival order
};

enum class Answer {
  none,           // no reply, whatever happens
  atOnce,         // a reply as soon as it is done
  whenSheetEnds,  // a reply when the user ends or the page replaces the sheet
  whenSaved,      // a reply once the save dialog closes, or at once on a failure
};

struct Operation {
  std::string_view name;
  Runs runs;
  Answer answer;
};

// In the order the worker matches them.
inline constexpr Operation kOperations[] = {
    {"updateChrome", Runs::intake, Answer::none},
    {"setPreferences", Runs::intake, Answer::atOnce},
    {"presentNewProject", Runs::intake, Answer::whenSheetEnds},
    {"presentMainMenu", Runs::intake, Answer::whenSheetEnds},
    {"presentCreatorProfile", Runs::intake, Answer::whenSheetEnds},
    {"presentCreatorStats", Runs::intake, Answer::whenSheetEnds},
    {"pluginLinksReady", Runs::intake, Answer::none},
    {"configureBackend", Runs::worker, Answer::atOnce},
    {"beginLogin", Runs::worker, Answer::atOnce},
    {"beginAppleLogin", Runs::worker, Answer::atOnce},
    {"beginGoogleLogin", Runs::worker, Answer::atOnce},
    {"apiRequest", Runs::worker, Answer::atOnce},
    {"openExternal", Runs::worker, Answer::atOnce},
    {"saveFile", Runs::worker, Answer::whenSaved},
    {"startVideo", Runs::worker, Answer::atOnce},
    {"addVideoFrame", Runs::worker, Answer::atOnce},
    {"finishVideo", Runs::worker, Answer::atOnce},
    {"cancelVideo", Runs::worker, Answer::atOnce},
};

// The row named `name`, or none.
constexpr const Operation* findOperation(std::string_view name) {
  for (const auto& row : kOperations) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace trevolin::bridge
