// A property of the views as a whole: whatever states, sheet requests and preferences the page
// may send (every one the intake accepts), the real chrome and sheets take them with the
// renderer of the run: no crash, no GTK warning (gtk_main.cpp fails the test on one), and the
// process's memory stays within a bound.
//
// Random but reproducible: TREVOLIN_VIEWS_SEED (1 by default) picks the sequence and
// TREVOLIN_VIEWS_SECONDS (5 by default) how long it runs; the test command runs it briefly,
// scripts/views-property.sh for as long as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "chrome/chrome_harness.h"
#include "common/text.h"
#include "main_loop.h"
#include "state/creator_profile.h"
#include "state/creator_stats.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

// How much the process may grow beyond what it holds once warmed up. A control drawn at a
// 16384 px frame took 1.3 GB and more; a normal run stays within a few tens of MB.
[[maybe_unused]] constexpr long kMaxGrowthKiB = 256 * 1024;

// Finds the line of /proc/self/status that starts with `field` and returns the number after it, in
// the kB the kernel reports. Pass the colon too, as in "VmRSS:": atol skips blanks but would stop
// at a colon and give 0. A field or file that is not there also gives 0.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return 0;
}

// An unset or empty variable gives the fallback. Text that is not a number gives 0 rather than the
// fallback, because atol reports no errors.
long envNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atol(value) : fallback;
}

// Makes random messages from one generator, so each draw moves the ones after it: adding, removing
// or reordering a draw changes what an existing seed replays. The library's distributions are
// implementation-defined too, so a seed repeats its sequence only with the same standard library.
class Page {
 public:
  explicit Page(uint64_t seed) : random_(seed) {}

  // Gives 0 to n - 1. `n` must be at least 1, since a distribution whose low end is above its high
  // end is undefined.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }
  double between(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  // The array's length comes from its type. Entries are equally likely, so listing one twice
  // doubles its weight: kScreens gives "home" two times in three.
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

  // Text of every kind a page may send: scripts, emoji sequences, stacked marks, markup-like
  // characters, invisible ones; within `maxUnits` UTF-16 units and `maxGraphemes` characters.
  std::string text(std::size_t maxUnits, std::size_t maxGraphemes = SIZE_MAX) {
    static const char* kPieces[] = {"Walk cycle",
                                    " ",
                                    "Анимация",
                                    "Анімація",
                                    "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",
                                    "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB",
                                    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
                                    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
                                    "\xE2\x80\x8B",
                                    "WWWWWWWWWWWWWWWWWWWW",
                                    "<b>x</b> & _y %s",
                                    "\n\t"};
    std::string out;
    // Between 0 and 11 pieces, so the text may be empty; callers that need a title or label put
    // their own in its place.
    int pieces = below(12);
    for (int i = 0; i < pieces; ++i) {
      std::string piece;
      if (chance(15)) {
        piece = "e";
        // The count is drawn once, before the loop. At most 59 marks follow the letter, which
        // makes 60 UTF-16 units but a single character, so the two limits are reached at very
        // different lengths.
        for (int marks = below(60); marks > 0; --marks) piece += "\xCC\x81";
      } else {
        piece = pick(kPieces);
      }
      // The limits are checked on the joined text, because a piece may combine with the end of the
      // one before. The first piece that does not fit ends the text, so a UTF-8 sequence or a
      // cluster is never cut in half.
      std::string next = out + piece;
      if (text::utf16Length(next) > maxUnits || !text::graphemesAtMost(next, maxGraphemes)) break;
      out = std::move(next);
    }
    return out;
  }

  Json frame(int width, int height) {
    double x = 0, y = 0, w = 0, h = 0;
    switch (below(4)) {
      case 0:  // where a page puts it
        x = between(-20, width);
        y = between(-20, height);
        w = between(0, width);
        h = between(0, 120);
        break;
      case 1:  // as large as is valid
        x = between(-16384, 16384);
        y = between(-16384, 16384);
        w = between(0, 16384);
        h = between(0, 16384);
        break;
      // The extreme corners at full size: from x = -16384 the right edge falls exactly on 0, and
      // from 16384 the frame reaches 32768.
      case 2:
        x = chance(50) ? -16384 : 16384;
        y = chance(50) ? -16384 : 16384;
        w = h = 16384;
        break;
      default:  // nothing to draw in
        x = between(0, width);
        y = between(0, height);
        break;
    }
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
  }

  // Builds one updateChrome state, with frames placed for a window of the given size. Optional
  // keys are left out at random instead of being sent empty, so both their presence and their
  // absence get exercised.
  Json state(const std::string& scope, int width, int height) {
    static const char* kScreens[] = {"home", "home", "editor"};
    static const char* kPages[] = {"home", "design", "feed", "community", "settings"};
    static const char* kTools[] = {"shapes", "movement", "install", "pen", "effects"};
    static const char* kTabs[] = {"templates", "saved", "yours"};
    static const char* kSections[] = {"works", "plugins", "addons", "kits"};
    static const char* kSymbols[] = {"plus", "checkmark", "trash", "link", "chart.bar"};
    // Braced initialisers are evaluated left to right, so the draws inside keep a fixed order and
    // a seed gives the same state again.
    Json s{{"version", 1},
           {"scopeID", scope},
           {"screen", pick(kScreens)},
           {"page", pick(kPages)},
           {"title", text(400, 120)},
           {"modalOpen", chance(15)},
           {"closing", chance(5)},
           {"canUndo", chance(50)},
           {"canRedo", chance(50)},
           {"playing", chance(50)},
           {"loop", chance(50)},
           {"expanded", chance(30)},
           {"playbackVisible", chance(60)},
           {"activeTool", pick(kTools)},
           {"communityTab", pick(kTabs)}};
    for (const char* key :
         {"playbackFrame", "communityFrame", "accountFrame", "communitySearchFrame"}) {
      if (chance(70)) s[key] = frame(width, height);
    }
    if (chance(70)) s["communitySection"] = pick(kSections);
    if (chance(50)) s["communityQuery"] = text(200);
    if (chance(60)) {
      Json buttons = Json::array();
      // Gives 0 to 32 buttons. Counting down to 1 keeps the ids distinct, and a count of 0 sends
      // an empty array, which differs from leaving the key out.
      for (int i = below(33); i > 0; --i) {
        std::string id = "b" + std::to_string(i);
        // Pads the id to 60 characters: "b7" gets 58 of them. The id is at most 3 characters here,
        // so the subtraction cannot wrap, and the digits still keep padded ids apart.
        if (chance(20)) id += std::string(60 - id.size(), 'x');
        Json place = frame(width, height);  // a button needs room
        // Two of the frame kinds can give a size under 1, down to 0 by 0; that becomes 1 by 1, and
        // larger sizes stay as drawn.
        place["width"] = std::max(place["width"].get<double>(), 1.0);
        place["height"] = std::max(place["height"].get<double>(), 1.0);
        Json button{{"id", id},
                    {"label", "."},
                    {"frame", place},
                    {"disabled", chance(20)},
                    {"prominent", chance(30)},
                    {"modal", chance(20)}};
        std::string label = text(120);
        // Random text may be empty, in which case the "." set above stays as the label.
        if (!label.empty()) button["label"] = label;
        if (chance(50)) button["symbol"] = pick(kSymbols);
        buttons.push_back(button);
      }
      s["contentButtons"] = buttons;
    }
    return s;
  }

  Json profile() {
    return {{"displayName", text(64)},
            {"bio", text(240)},
            {"telegramChannel", chance(50) ? "@trevolin_channel" : ""}};
  }

  // The summary and the items are drawn independently, so the totals do not add up to the items'
  // counts; nothing that takes these stats here may count on that.
  Json stats() {
    static const char* kKinds[] = {"work", "plugin", "addon", "kit"};
    auto count = [&] {
      // The large value is 2^53 - 1, up to which a double holds every whole number exactly. Both
      // arms are int64_t so that the lambda has one return type.
      return chance(30) ? int64_t{9007199254740991} : int64_t{below(2000000000)};
    };
    Json items = Json::array();
    for (int i = below(51); i > 0; --i) {
      std::string title = text(160);
      items.push_back({{"id", "p" + std::to_string(i)},
                       {"title", title.empty() ? "x" : title},
                       {"kind", pick(kKinds)},
                       {"views", count()},
                       {"installs", count()},
                       {"saves", count()}});
    }
    return {{"summary",
             {{"publications", count()},
              {"views", count()},
              {"installs", count()},
              {"saves", count()}}},
            {"items", items},
            {"trackingSince", "2024-03-01T10:00:00Z"}};
  }

 private:
  std::mt19937_64 random_;
};

class ViewsPropertyTest : public testing::ChromeHarness {};

// Each step draws 0 to 99 and acts on it: 45 in 100 send a state, 5 resize the window, 8 change
// preferences, 20 ask for a sheet, 12 act on an open sheet, and the last 10 only let the loop run.
TEST_F(ViewsPropertyTest, WhateverThePageSendsTheViewsTakeIt) {
  const auto seed = static_cast<uint64_t>(envNumber("TREVOLIN_VIEWS_SEED", 1));
  const auto seconds = std::chrono::seconds(envNumber("TREVOLIN_VIEWS_SECONDS", 5));
  SCOPED_TRACE("seed " + std::to_string(seed));
  Page sender(seed);
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{360, 740}, {1280, 800}, {600, 900}, {800, 360}};
  Size size = sizes[0];
  show(size.width, size.height);
  const char* scopes[] = {testing::kScope, "3F2504E0-4F89-11D3-9A0C-0305E82C3302",
                          "00000000-0000-0000-0000-000000000000"};
  std::string scope = testing::kScope;
  int accepted = 0, steps = 0, requests = 0;
  long warm = 0;
  auto deadline = std::chrono::steady_clock::now() + seconds;
  // The time is checked between steps, so the last step may end a little late. The first failed
  // expectation ends the run, so the step count printed below tells how far the seed got.
  while (std::chrono::steady_clock::now() < deadline && !HasFailure()) {
    ++steps;
    int action = sender.below(100);
    if (action < 45) {
      if (sender.chance(10)) scope = sender.pick(scopes);
      Json state = sender.state(scope, size.width, size.height);
      // Parsed here only to count it. The state is posted whether or not it parses, so the intake
      // has to cope with refused ones as well.
      if (NativeChromeState::fromMessage(state)) ++accepted;
      post({{"operation", "updateChrome"}, {"state", state}});
    } else if (action < 50) {
      // Later states draw their frames for the new size, so `size` must change together with the
      // window.
      size = sender.pick(sizes);
      gtk_window_set_default_size(window, size.width, size.height);
    } else if (action < 58) {
      static const char* kThemes[] = {"system", "light", "dark", "midnight"};
      static const char* kLanguages[] = {"ru", "en", "uk"};
      static const char* kAccents[] = {"blue", "violet", "mint", "rose"};
      post({{"operation", "setPreferences"},
            {"id", "p" + std::to_string(steps)},
            {"preferences",
             {{"theme", sender.pick(kThemes)},
              {"language", sender.pick(kLanguages)},
              {"accent", sender.pick(kAccents)}}}});
    } else if (action < 78) {
      ++requests;
      std::string id = "s" + std::to_string(steps);
      Json body{{"id", id}};
      switch (sender.below(4)) {
        case 0:
          body["operation"] = "presentNewProject";
          body["title"] = sender.text(100);
          break;
        case 1:
          body["operation"] = "presentMainMenu";
          break;
        case 2:
          body["operation"] = "presentCreatorProfile";
          body["scopeID"] = controller->chrome().scopeID;
          body["profile"] = sender.profile();
          break;
        default:
          body["operation"] = "presentCreatorStats";
          body["scopeID"] = controller->chrome().scopeID;
          body["stats"] = sender.stats();
          break;
      }
      // Most requests come from a page that allows them.
      if (sender.chance(70)) {
        // Publishes a state of the page that goes with the request: home for a new project or the
        // main menu, settings for the profile and the statistics. The other 30 in 100 requests go
        // out against whatever state the page was left in.
        NativeChromeState allowing = testing::homeState(
            body["operation"] == "presentNewProject" || body["operation"] == "presentMainMenu"
                ? "home"
                : "settings");
        allowing.scopeID = scope == scopes[2] ? testing::kScope : scope;
        // Keeps later random states in the scope just published, after the third scope has been
        // swapped for kScope.
        scope = allowing.scopeID;
        body["scopeID"] = scope;
        if (body["operation"] == "presentNewProject" || body["operation"] == "presentMainMenu") {
          // These two operations carry no scope, so the one set for all of them just above is
          // taken out again.
          body.erase("scopeID");
        }
        publish(allowing);
      }
      post(body);
    } else if (action < 90) {
      // Only acts when a sheet is open, so how many draws this step uses depends on what the
      // earlier steps did.
      if (const auto& sheet = controller->activeSheet()) {
        switch (sender.below(3)) {
          case 0:
            controller->cancelSheet(sheet->id);
            break;
          case 1:
            view->sheets().dismiss();
            break;
          default:
            // Null when what is open is not an alert; the step then leaves the sheet alone.
            if (ui::Alert* menu = view->sheets().alert()) {
              respond(menu, sender.chance(50) ? "cancel" : "templates");
            }
        }
      }
    }
    pump();
    // Let the frame clock draw now and then, with the renderer of the run.
    if (steps % 4 == 0) testing::runMainLoopUntil([] { return false; }, 20ms);
    // The baseline is the resident memory at step 100. A shorter run leaves it at 0, and the
    // growth check below is skipped.
    if (steps == 100) warm = statusKiB("VmRSS:");
  }
  // VmHWM is the highest resident size so far, so memory that was taken and given back still
  // counts as growth.
  long peak = statusKiB("VmHWM:");
  std::cout << "seed " << seed << ": " << steps << " steps, " << accepted << " states accepted, "
            << requests << " sheet requests; memory " << warm / 1024 << " MiB warm, peak "
            << peak / 1024 << " MiB\n";
  // Without an accepted state the run would pass while showing nothing about the views.
  EXPECT_GT(accepted, 0);
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test for __has_feature sits on its own line because a preprocessor without it cannot parse
// the call. GCC announces its address sanitizer through __SANITIZE_ADDRESS__ instead.
#define TREVOLIN_SANITIZED 1
#endif
#endif
#if !defined(TREVOLIN_SANITIZED) && !defined(__SANITIZE_ADDRESS__)
  // (A sanitizer's own bookkeeping grows with every allocation: only checked without one.)
  if (warm > 0) {
    // With 200 MiB at step 100, the peak may reach 456 MiB.
    EXPECT_LE(peak - warm, kMaxGrowthKiB);
  }
#endif
}

}  // namespace
}  // namespace trevolin
