/*
 * Drives a native controller as a web page and the app's views would, and checks what it answers,
 * changes and sends. Messages go in as JSON text through post or handleMessage and are handled on
 * the main queue or on a worker. Answers come back as scripts that takeEvents turns into named
 * events. Both directions are queued, so a test pumps with settle, takeEvents or runPending before
 * it reads a result, and drains leftover events so that the next check starts empty. Tests that
 * need a precise moment hold the worker behind a mutex or set the controller's state through
 * inside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "bridge/messages.h"
#include "bridge/operations.h"
#include "bridge/rate_limit.h"
#include "sheets/new_project.h"
#include "sheets/sheets.h"
#include "support.h"

namespace trevolin {
namespace {

using testing::ControllerFixture;
using testing::homeState;
using testing::inside;
using testing::kScope;
using testing::MemoryStore;

// A profile record the controller accepts, so a refusal in a case that uses it comes from the one
// other thing wrong with the message. It is also the record the creator sheet is opened with and
// compared against after decoding.
Json profileJson() {
  return {{"displayName", "Anna"}, {"bio", ""}, {"telegramChannel", "@anna"}};
}

// A valid stats record with zero counts and no items. A case that needs a faulty item adds one to
// its own copy, which leaves the rest of the record well formed.
Json statsJson() {
  return {{"summary", {{"publications", 0}, {"views", 0}, {"installs", 0}, {"saves", 0}}},
          {"items", Json::array()},
          {"trackingSince", "2024-03-01T10:00:00Z"}};
}

// Builds text of `count` visible characters, each an "e" followed by the combining acute accent
// U+0301. Each character is two code points and three bytes, so graphemes(129) is 129 characters
// in 387 bytes. That lets a test go one past a limit that is counted in visible characters.
std::string graphemes(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "e\xCC\x81";
  return s;
}

// Starts each test from a home page chrome with an empty event queue. The home state matters
// because the main menu and new project sheets are refused on other pages, which would hide the
// reason a test is looking for.
class IntakeTest : public ControllerFixture {
 protected:
  void SetUp() override {
    publish(homeState());
    takeEvents();
  }
};

// Each case has to leave no trace at all: no reply, no notification, the same chrome and no plugin
// readiness. Silence is the rule here because the message either came from the wrong place or
// carries nothing a reply could be addressed to.
TEST_F(IntakeTest, DropsWhatMustNotReachTheController) {
  struct Case {
    const char* label;
    std::function<void(IntakeTest&)> send;
  };
  // An unknown operation with a usable id is answered when it comes from the right origin. Sent
  // from a wrong frame, protocol or host, its silence therefore proves that the origin check
  // dropped it, not that there was nothing to say.
  const Json unsupported{{"operation", "nope"}, {"id", "1"}};
  const Case cases[] = {
      {"sub-frame", [&](IntakeTest& t) { t.postFrom(unsupported, false, "app", "local"); }},
      {"other protocol", [&](IntakeTest& t) { t.postFrom(unsupported, true, "https", "local"); }},
      {"other host", [&](IntakeTest& t) { t.postFrom(unsupported, true, "app", "Local"); }},
      {"file origin", [&](IntakeTest& t) { t.postFrom(unsupported, true, "file", ""); }},
      {"array body", [](IntakeTest& t) { t.post(Json::array({1})); }},
      {"string body", [](IntakeTest& t) { t.post("updateChrome"); }},
      {"null body", [](IntakeTest& t) { t.post(nullptr); }},
      {"unparsable body",
       [](IntakeTest& t) { t.controller->handleMessage({true, "app", "local", "{"}); }},
      {"too deep body",
       [](IntakeTest& t) {
         // The brackets balance, so the text is well-formed JSON and a syntax error cannot explain
         // the drop. It is built as text because a value nested 10,000 deep would otherwise have
         // to be built and written out by the test itself.
         std::string deep = "{\"operation\":\"nope\",\"x\":" + std::string(10000, '[') +
                            std::string(10000, ']') + "}";
         t.controller->handleMessage({true, "app", "local", deep});
       }},
      {"sheet without id", [](IntakeTest& t) { t.post({{"operation", "presentMainMenu"}}); }},
      {"sheet with numeric id",
       [](IntakeTest& t) { t.post({{"operation", "presentMainMenu"}, {"id", 7}}); }},
      {"sheet with empty id",
       [](IntakeTest& t) {
         t.post({{"operation", "presentNewProject"}, {"id", ""}, {"title", ""}});
       }},
      {"sheet with 129-character id",
       [](IntakeTest& t) { t.post({{"operation", "presentMainMenu"}, {"id", graphemes(129)}}); }},
      {"sheet whose one-character id holds a megabyte of marks",
       [](IntakeTest& t) {
         // One visible character made of 1 + 500,000 × 2 = 1,000,001 bytes. A limit that counted
         // only visible characters would take this id and echo a megabyte back, so the size in
         // smaller units has to be bounded as well.
         std::string id = "e";
         for (int i = 0; i < 500000; ++i) id += "\xCC\x81";
         t.post({{"operation", "presentMainMenu"}, {"id", id}});
       }},
      {"creator sheet with bad id and bad record",
       [](IntakeTest& t) {
         // Both the id and the record are bad, and the id decides. With a usable id the bad record
         // would be answered as an invalid creator sheet request; without one the message is
         // dropped.
         t.post(
             {{"operation", "presentCreatorStats"}, {"id", ""}, {"scopeID", kScope}, {"stats", 1}});
       }},
      {"preferences without id",
       [](IntakeTest& t) { t.post({{"operation", "setPreferences"}, {"preferences", 1}}); }},
      {"undecodable chrome",
       [](IntakeTest& t) {
         // The state is valid but for its version, and its page differs from the published one.
         // Had it been applied, even in part, the comparison with homeState() below would show it.
         // The id earns no answer, since chrome updates are not answered.
         Json state = testing::toJson(homeState("design"));
         state["version"] = 2;
         t.post({{"operation", "updateChrome"}, {"state", state}, {"id", "x"}});
       }},
      {"chrome without state", [](IntakeTest& t) { t.post({{"operation", "updateChrome"}}); }},
      {"while recovering",
       [&](IntakeTest& t) {
         // Each of the three messages would have a visible effect at any other time: a reply, a
         // page change and the readiness flag. Together they show that recovery blocks the whole
         // intake and not just one kind of operation.
         inside(*t.controller).recoveringWebContent = true;
         t.post(unsupported);
         t.post({{"operation", "updateChrome"}, {"state", testing::toJson(homeState("design"))}});
         t.post({{"operation", "pluginLinksReady"}});
         inside(*t.controller).recoveringWebContent = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The counter is declared before the two subscriptions, so they are destroyed first and their
    // callbacks cannot outlive the variable they refer to. Subscribing does not itself call the
    // callback, which is why zero is the right expectation.
    int notified = 0;
    auto a = inside(*controller).chrome.subscribe([&](const auto&) { ++notified; });
    auto b = inside(*controller).activeSheet.subscribe([&](const auto&) { ++notified; });
    c.send(*this);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(controller->chrome(), homeState());
    EXPECT_FALSE(inside(*controller).pluginLinksReady);
  }
}

// Checks whole replies, so an added or missing field fails as surely as a wrong message. It also
// fixes who refuses: sheet and preference faults are refused at the intake, while unknown or
// misused operations get the worker's form of reply.
TEST_F(IntakeTest, AnswersRefusalsExactly) {
  struct Case {
    const char* label;
    Json body;
    Json reply;
  };
  // The form of a refusal made at the intake. It has no "transportError" field, which is how it
  // differs from the worker's form below.
  auto failure = [](const char* id, const char* op, const char* error) {
    return Json{{"id", id}, {"operation", op}, {"ok", false}, {"error", error}};
  };
  // The worker's form of refusal, with "transportError" always present here. An id or operation
  // that is missing or not a string comes back as an empty string, so an empty object is answered
  // with both empty. Adding an id to pluginLinksReady also lands here, because that operation is
  // recognised only when it is the sole key.
  auto worker = [](const char* id, const char* op) {
    return Json{{"id", id},
                {"operation", op},
                {"ok", false},
                {"error", "Unsupported native operation"},
                {"transportError", false}};
  };
  const Case cases[] = {
      {"empty object", Json::object(), worker("", "")},
      {"unknown operation", {{"operation", "fly"}, {"id", "a"}}, worker("a", "fly")},
      {"operation not a string", {{"operation", 5}, {"id", "a"}}, worker("a", "")},
      {"numeric id on the worker", {{"operation", "fly"}, {"id", 12}}, worker("", "fly")},
      {"ready with an id",
       {{"operation", "pluginLinksReady"}, {"id", "a"}},
       worker("a", "pluginLinksReady")},
      {"worker operation not built here",
       {{"operation", "apiRequest"}, {"id", "r"}},
       worker("r", "apiRequest")},
      {"menu with a title",
       {{"operation", "presentMainMenu"}, {"id", "x"}, {"title", ""}},
       failure("x", "presentMainMenu", "Invalid sheet request")},
      {"new project without title",
       {{"operation", "presentNewProject"}, {"id", "x"}},
       failure("x", "presentNewProject", "Invalid sheet request")},
      {"new project with numeric title",
       {{"operation", "presentNewProject"}, {"id", "x"}, {"title", 1}},
       failure("x", "presentNewProject", "Invalid sheet request")},
      {"new project title of 101 units",
       {{"operation", "presentNewProject"}, {"id", "x"}, {"title", std::string(101, 't')}},
       failure("x", "presentNewProject", "Invalid sheet request")},
      {"new project with extra key",
       {{"operation", "presentNewProject"}, {"id", "x"}, {"title", ""}, {"k", 1}},
       failure("x", "presentNewProject", "Invalid sheet request")},
      {"profile with extra key",
       {{"operation", "presentCreatorProfile"},
        {"id", "p"},
        {"scopeID", kScope},
        {"profile", profileJson()},
        {"k", 1}},
       failure("p", "presentCreatorProfile", "Invalid creator sheet request")},
      {"profile with numeric scope",
       {{"operation", "presentCreatorProfile"},
        {"id", "p"},
        {"scopeID", 1},
        {"profile", profileJson()}},
       failure("p", "presentCreatorProfile", "Invalid creator sheet request")},
      {"profile name of 65 units",
       {{"operation", "presentCreatorProfile"},
        {"id", "p"},
        {"scopeID", kScope},
        {"profile", {{"displayName", std::string(65, 'a')}, {"bio", ""}, {"telegramChannel", ""}}}},
       failure("p", "presentCreatorProfile", "Invalid creator sheet request")},
      {"stats under the profile key",
       {{"operation", "presentCreatorStats"},
        {"id", "s"},
        {"scopeID", kScope},
        {"profile", statsJson()}},
       failure("s", "presentCreatorStats", "Invalid creator sheet request")},
      {"stats with extra item key",
       {{"operation", "presentCreatorStats"},
        {"id", "s"},
        {"scopeID", kScope},
        {"stats",
         [] {
           // The added item has each field in good order plus one unknown key "x". Only strictness
           // about unknown keys inside nested items can refuse it.
           Json s = statsJson();
           s["items"].push_back({{"id", "1"},
                                 {"title", "t"},
                                 {"kind", "work"},
                                 {"views", 0},
                                 {"installs", 0},
                                 {"saves", 0},
                                 {"x", 0}});
           return s;
         }()}},
       failure("s", "presentCreatorStats", "Invalid creator sheet request")},
      {"preferences missing",
       {{"operation", "setPreferences"}, {"id", "q"}},
       failure("q", "setPreferences", "Invalid interface preferences")},
      {"preferences with unknown language",
       {{"operation", "setPreferences"},
        {"id", "q"},
        {"preferences", {{"theme", "dark"}, {"language", "de"}, {"accent", "blue"}}}},
       failure("q", "setPreferences", "Invalid interface preferences")},
  };
  // A refusal is exactly one event and opens nothing. The write count is checked after the loop,
  // so no refused preference in any case may have reached the store.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    post(c.body);
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "kadrix-native-result");
    EXPECT_EQ(events[0].detail, c.reply);
    EXPECT_FALSE(controller->activeSheet());
  }
  EXPECT_EQ(store.writes, 0);
}

// Puts each of 13 awkward values under each of 7 keys for each of 10 operations, 910 messages in
// all. The expected outcome differs too much to list, so only the common rule is checked: no crash
// and at most one event for a message.
TEST_F(IntakeTest, HostileValuesNeverCrashOrAnswerTwice) {
  const std::vector<Json> hostile = {
      nullptr,
      true,
      -1,
      18446744073709551615ull,
      -9223372036854775807LL - 1,
      1e308,
      0.5,
      std::string(1 << 20, 'x'),
      "\xEF\xBF\xBD",
      Json::array(),
      Json::object(),
      Json::array({Json::array({Json::array({Json::object()})})}),
      graphemes(200),
  };
  const char* operations[] = {"updateChrome",
                              "setPreferences",
                              "presentNewProject",
                              "presentMainMenu",
                              "presentCreatorProfile",
                              "presentCreatorStats",
                              "pluginLinksReady",
                              "apiRequest",
                              "startVideo",
                              ""};
  const char* keys[] = {"id", "state", "preferences", "title", "scopeID", "profile", "stats"};
  for (const char* op : operations) {
    for (const char* key : keys) {
      for (const Json& value : hostile) {
        // The body starts with a usable id, so most combinations get past the id check and
        // exercise the key under test. When the key is "id" itself, the assignment replaces that
        // good id with the hostile value.
        Json body{{"operation", op}, {"id", "h"}};
        body[key] = value;
        post(body);
        auto events = takeEvents();
        ASSERT_LE(events.size(), 1u) << op << " " << key;
        // Some combinations are valid and do open a sheet, such as a new project titled with the
        // single character U+FFFD. It is cancelled so that later sheet requests are not refused
        // merely because one is open, and its reply is then thrown away.
        if (controller->activeSheet()) controller->cancelSheet(controller->activeSheet()->id);
        takeEvents();
      }
    }
  }
  // Lone surrogates as the page's JSON text carries them.
  controller->handleMessage(
      {true, "app", "local",
       R"({"operation":"presentNewProject","id":"\ud800","title":"\udfff"})"});
  settle();
  ASSERT_TRUE(controller->activeSheet());
  // A lone surrogate has no UTF-8 form, so each one is read as U+FFFD, the bytes EF BF BD. The id
  // is then one ordinary character and the request is accepted instead of failing to parse.
  EXPECT_EQ(controller->activeSheet()->id, "\xEF\xBF\xBD");
  EXPECT_EQ(controller->activeSheet()->title, "\xEF\xBF\xBD");
}

TEST_F(IntakeTest, PluginLinksReadyNeedsExactlyTheOperationKey) {
  // Delivery of a waiting plugin link needs the page to be ready as well as listening for links.
  // Setting the first condition here leaves the message under test as the only thing still holding
  // the link back.
  inside(*controller).ready = true;
  inside(*controller).pendingPluginID = "brush";
  post({{"operation", "pluginLinksReady"}, {"id", "a"}});
  // Throws away the worker-style refusal that the extra "id" key earns, so that the later count of
  // one event covers only the delivered link.
  takeEvents();
  EXPECT_FALSE(inside(*controller).pluginLinksReady);
  EXPECT_EQ(inside(*controller).pendingPluginID, "brush");
  post({{"operation", "pluginLinksReady"}});
  EXPECT_TRUE(inside(*controller).pluginLinksReady);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-open-plugin");
  EXPECT_EQ(events[0].detail, (Json{{"id", "brush"}, {"origin", "https://site.example"}}));
  // The waiting id is cleared on delivery; otherwise the next readiness or delivery call would
  // open the same plugin again.
  EXPECT_FALSE(inside(*controller).pendingPluginID);
}

// Equal states are compared away before anyone is told. The first publish repeats the current
// state and counts zero; the next two are the same new state and count one between them.
TEST_F(IntakeTest, ChromeIsPublishedOnlyWhenItChanges) {
  int notified = 0;
  auto sub = inside(*controller).chrome.subscribe([&](const auto&) { ++notified; });
  publish(homeState());
  EXPECT_EQ(notified, 0);
  publish(homeState("design"));
  publish(homeState("design"));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(controller->chrome().page, "design");
  EXPECT_TRUE(takeEvents().empty());  // never answered
}

TEST_F(IntakeTest, ChromeFromAnotherThreadIsAppliedOnTheMainQueue) {
  // Joining first makes sure the message has been handed over before the check. The page is still
  // "home" at that point, so the other thread only queued the work, and runPending is what applies
  // it on this thread.
  std::thread([&] {
    controller->handleMessage(
        {true, "app", "local",
         Json{{"operation", "updateChrome"}, {"state", testing::toJson(homeState("feed"))}}
             .dump()});
  }).join();
  EXPECT_EQ(controller->chrome().page, "home");
  main.runPending();
  EXPECT_EQ(controller->chrome().page, "feed");
}

// Follows one choice through its four effects: subscribers, the store, the page's light or dark
// style, and the reply. The unknown "extra" key is tolerated here, unlike in sheet requests.
TEST_F(IntakeTest, SetPreferencesAppliesPersistsAndAnswers) {
  std::vector<NativePreferences> seen;
  auto sub = inside(*controller).preferences.subscribe([&](const NativePreferences& p) {
    seen.push_back(p);
  });
  post({{"operation", "setPreferences"},
        {"id", "p1"},
        {"extra", true},
        {"preferences", {{"theme", "midnight"}, {"language", "uk"}, {"accent", "mint"}}}});
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"id", "p1"}, {"operation", "setPreferences"}, {"ok", true}}));
  // The accent was sent as "mint" and comes out as "blue": an accent the shell does not take is
  // replaced, while a language it does not take, such as "de" above, refuses the whole message.
  // Subscribers, the store and the controller must all see the replaced value.
  NativePreferences expected{"midnight", "uk", "blue"};
  EXPECT_EQ(seen, std::vector<NativePreferences>{expected});
  EXPECT_EQ(store.values[std::string(kPreferencesKey)],
            (Json{{"theme", "midnight"}, {"language", "uk"}, {"accent", "blue"}}));
  EXPECT_EQ(page->styles, std::vector<InterfaceStyle>{InterfaceStyle::dark});
  // Equal preferences are applied and stored again.
  post({{"operation", "setPreferences"},
        {"id", "p2"},
        {"preferences", {{"theme", "midnight"}, {"language", "uk"}, {"accent", "blue"}}}});
  takeEvents();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(store.writes, 2);
}

// A full disk: the choice applies for this session, and the page hears it was not saved.
TEST_F(IntakeTest, SetPreferencesThatCannotBeSavedApplyAndSaySo) {
  store.failWrites = true;
  post({{"operation", "setPreferences"},
        {"id", "p1"},
        {"preferences", {{"theme", "dark"}, {"language", "en"}, {"accent", "blue"}}}});
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  // A false "ok" here does not mean the choice was undone. The checks below show the new
  // preferences in force and the page restyled while the store holds nothing under the key.
  EXPECT_EQ(events[0].detail, (Json{{"id", "p1"},
                                    {"operation", "setPreferences"},
                                    {"ok", false},
                                    {"error", trevolin::messages::kPreferencesNotSaved}}));
  EXPECT_EQ(controller->preferences(), (NativePreferences{"dark", "en", "blue"}));
  EXPECT_EQ(page->styles, std::vector<InterfaceStyle>{InterfaceStyle::dark});
  EXPECT_FALSE(store.values.count(std::string(kPreferencesKey)));
}

// Builds a second controller over its own store, since the fixture's has already been created.
// Nothing has been attached or published yet, so it shows what a fresh start takes from the store
// and what stays at its default. Starting up must also write nothing back.
TEST_F(ControllerFixture, ConstructionReadsPersistedState) {
  MemoryStore other;
  other.values["backend"] = "https://api.example";
  other.values[std::string(kPreferencesKey)] = {
      {"theme", "light"}, {"language", "en"}, {"accent", "blue"}};
  auto c = NativeController::create({main, other, "https://site.example"});
  webhost::install(*c);
  sheets::install(*c);
  EXPECT_EQ(c->preferences(), (NativePreferences{"light", "en", "blue"}));
  EXPECT_EQ(c->chrome(), defaultChromeState());
  EXPECT_FALSE(c->activeSheet());
  EXPECT_FALSE(c->web());
  EXPECT_EQ(c->worker().label(), "trevolin.native");
  EXPECT_FALSE(c->ready() || inside(*c).pluginLinksReady || inside(*c).recoveringWebContent ||
               inside(*c).backgroundTask);
  EXPECT_EQ(other.writes, 0);
}

// A worker operation a subsystem forgets, or one the table does not know, keeps the app from
// starting (the shell checks operationGaps()) instead of failing as unsupported at run time.
TEST_F(ControllerFixture, TheTableAndTheHandlersAreCheckedAgainstEachOther) {
  auto gaps = controller->operationGaps();
  // Only the worker's rows lack handlers: the intake (the controller's, and the page host's and
  // the sheets' that the fixture installs) and "openExternal" (the page host's) have theirs.
  std::vector<std::string> expected;
  for (const auto& row : bridge::kOperations) {
    if (row.runs == bridge::Runs::worker && row.name != "openExternal") {
      expected.push_back("no handler for \"" + std::string(row.name) + "\"");
    }
  }
  // The gaps come in the table's own order, so the expected list is built by walking the same
  // table instead of being sorted.
  EXPECT_EQ(gaps, expected);

  auto answer = [](auto&, auto&, auto&) -> Result<Reply> { return Reply(); };
  // The loop includes "openExternal", which already has a handler from the page host. Registering
  // it again is accepted, so a second registration of a known worker operation is not counted as a
  // gap.
  for (const auto& row : bridge::kOperations) {
    if (row.runs == bridge::Runs::worker) {
      EXPECT_TRUE(controller->registerOperation(row.name, {answer})) << row.name;
    }
  }
  EXPECT_TRUE(controller->operationGaps().empty());
  // A refused registration returns false and is also remembered. The main-thread operations are
  // refused as firmly as the unknown one, because only rows marked for the worker may have a
  // handler registered this way.
  for (std::string_view refused : {"fly", "updateChrome", "presentMainMenu"}) {
    EXPECT_FALSE(controller->registerOperation(refused, {answer})) << refused;
  }
  EXPECT_FALSE(controller->registerOperation("apiRequest", {}));  // no handler at all
  // The refusals are listed in the order they were tried. "apiRequest" appears although it was
  // registered properly a moment ago, so an empty registration is reported even when the operation
  // had a handler.
  EXPECT_EQ(controller->operationGaps(),
            (std::vector<std::string>{"\"fly\" is not a worker operation of the table",
                                      "\"updateChrome\" is not a worker operation of the table",
                                      "\"presentMainMenu\" is not a worker operation of the table",
                                      "\"apiRequest\" registered with nothing to run"}));
}

// Registers small handlers that cover each way a worker operation can end: an immediate reply, a
// plain error, a network error, a reply left for later, and a failure with a cleanup rule. The
// table of cases then sends messages through them in order.
TEST_F(ControllerFixture, DispatchesWorkerOperationsAndTheirErrors) {
  std::thread::id workerThread;
  EXPECT_FALSE(controller->registerOperation(
      "fly", {[](auto&, auto&, auto&) -> Result<Reply> { return Reply::later(); }}));
  controller->registerOperation(
      "configureBackend",
      {[&](NativeController&, const Json& body, const std::string&) -> Result<Reply> {
        // Written on the worker and read on the test's thread only after the reply has been
        // collected. The last check compares the two ids to show that the handler did not run on
        // the main thread.
        workerThread = std::this_thread::get_id();
        if (body.contains("fail")) return NativeError{"Bad origin"};
        // The handler tries to set "ok" and "id" itself. The expected reply has the real id and a
        // true "ok", so the controller's own fields are written over the handler's, and a handler
        // cannot answer in another request's name.
        return Reply(Json{{"origin", "x"}, {"ok", "overwritten"}, {"id", "overwritten"}});
      }});
  controller->registerOperation("saveFile", {[](auto&, auto&, auto&) -> Result<Reply> {
                                  return Reply::later();  // answered by the operation itself
                                }});
  // Only an operation that says so reports network failures as transport errors.
  controller->registerOperation("apiRequest",
                                {[](auto&, const Json& body, auto&) -> Result<Reply> {
                                   // The same error kind is returned here and by "openExternal"
                                   // below, with different results. Registered with the final
                                   // true, this operation reports "transportError" as true; the
                                   // other was registered without it and reports false. A plain
                                   // error stays false even here.
                                   if (body.contains("network"))
                                     return NativeError::network("The request timed out.");
                                   return NativeError{"Backend is not configured"};
                                 },
                                 {},
                                 true});
  controller->registerOperation("openExternal", {[](auto&, auto&, auto&) -> Result<Reply> {
                                  return NativeError::network("The request timed out.");
                                }});
  // An operation's failure rule runs on the worker before the failure reply.
  bool exporting = true;
  bool cancelled = false;
  controller->registerOperation(
      "addVideoFrame", {[&](NativeController& c, const Json&, const std::string&) -> Result<Reply> {
                          EXPECT_TRUE(c.worker().isCurrent());
                          // The first call fails as an invalid frame while an export is running.
                          // The second gets the other message only if the failure rule has already
                          // cleared `exporting` by then.
                          if (exporting) return NativeError{"Invalid frame"};
                          return NativeError{"No video export is running"};
                        },
                        [&] {
                          EXPECT_TRUE(controller->worker().isCurrent());
                          // Traced over both failures: the first turns false || true into true and
                          // then clears `exporting`; the second gives true || false, still true.
                          // The rule runs on the second failure too, so it has to be harmless when
                          // nothing is left to cancel.
                          cancelled = cancelled || exporting;
                          exporting = false;
                        }});

  struct Case {
    Json body;
    Json reply;  // null: no reply now
  };
  const Case cases[] = {
      {{{"operation", "configureBackend"}, {"id", "c"}},
       {{"origin", "x"}, {"id", "c"}, {"operation", "configureBackend"}, {"ok", true}}},
      {{{"operation", "configureBackend"}, {"id", "c"}, {"fail", 1}},
       {{"error", "Bad origin"},
        {"id", "c"},
        {"operation", "configureBackend"},
        {"ok", false},
        {"transportError", false}}},
      {{{"operation", "saveFile"}, {"id", "s"}}, nullptr},
      {{{"operation", "apiRequest"}, {"id", "a"}, {"network", 1}},
       {{"error", "The request timed out."},
        {"id", "a"},
        {"operation", "apiRequest"},
        {"ok", false},
        {"transportError", true}}},
      {{{"operation", "apiRequest"}, {"id", "a"}},
       {{"error", "Backend is not configured"},
        {"id", "a"},
        {"operation", "apiRequest"},
        {"ok", false},
        {"transportError", false}}},
      {{{"operation", "openExternal"}, {"id", "o"}},
       {{"error", "The request timed out."},
        {"id", "o"},
        {"operation", "openExternal"},
        {"ok", false},
        {"transportError", false}}},
      // An error in a video operation ends the export, so the next frame finds none.
      {{{"operation", "addVideoFrame"}, {"id", "f1"}},
       {{"error", "Invalid frame"},
        {"id", "f1"},
        {"operation", "addVideoFrame"},
        {"ok", false},
        {"transportError", false}}},
      {{{"operation", "addVideoFrame"}, {"id", "f2"}},
       {{"error", "No video export is running"},
        {"id", "f2"},
        {"operation", "addVideoFrame"},
        {"ok", false},
        {"transportError", false}}},
  };
  // The order of the cases matters, since the second "addVideoFrame" relies on the state the first
  // one left. A null reply means that no event may appear yet, which is the case for an operation
  // that promises to answer later.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    post(c.body);
    auto events = takeEvents();
    if (c.reply.is_null()) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].detail, c.reply);
    }
  }
  EXPECT_TRUE(cancelled);
  EXPECT_NE(workerThread, std::this_thread::get_id());
}

// "apiRequest" held on the worker while the test keeps `gate` shut; records what ran (read it
// once the gate is open).
struct HeldRequests {
  // The registered handler keeps a pointer to this object, so the object has to outlive each
  // request the worker may still run. Tests declare it as a local and let the worker finish or
  // drop its work before they end.
  explicit HeldRequests(NativeController& controller) {
    controller.registerOperation("apiRequest", {[this](NativeController&, const Json&,
                                                       const std::string& id) -> Result<Reply> {
                                   // Blocks the worker for as long as the test owns the gate. The
                                   // push happens under the same mutex, so the list of handled ids
                                   // is never changed while the test holds the lock.
                                   std::lock_guard wait(gate);
                                   handled.push_back(id);
                                   return Reply();
                                 }});
  }
  std::mutex gate;
  // Starts unlocked, so requests run freely until a test calls lock(). It is declared after the
  // mutex it refers to and is therefore destroyed before it, which releases a gate left shut when
  // a test ends early.
  std::unique_lock<std::mutex> closed{gate, std::defer_lock};
  std::vector<std::string> handled;
};

// A page cannot make the shell hold more than it bounds: an oversized or value-heavy message
// is dropped unread, and requests beyond the worker's backlog are refused as busy, answered at
// once, until the worker has caught up.
class BoundsTest : public ControllerFixture {
 protected:
  // Static because it is called to build the base fixture's argument, before this object's own
  // part exists.
  static NativeController::Limits limits() {
    NativeController::Limits l;
    l.maxMessageBytes = 2000;
    l.maxMessageNodes = 40;
    // A request with 900 bytes of padding is 949 bytes of compact text and holds 4 values: the
    // object and its three strings. Each share of the bound allows 1000 bytes and 5 values, so
    // three requests fit. Four would need 3796 bytes and 16 values against 3000 and 15.
    l.maxBacklogBytes = 3 * (1000 + 5 * NativeController::kBacklogBytesPerNode);
    return l;
  }
  BoundsTest() : ControllerFixture(limits()) {}
};

TEST_F(BoundsTest, OversizedOrValueHeavyMessagesAreDroppedAndABacklogIsRefused) {
  auto apiRequest = [](const std::string& id, std::size_t padding) {
    return Json{{"operation", "apiRequest"}, {"id", id}, {"bodyJson", std::string(padding, 'x')}};
  };
  HeldRequests held(*controller);

  // Within the limits but for one: nothing is answered and nothing reaches the worker.
  Json manyValues = apiRequest("n", 1);
  manyValues["extra"] = Json::array();
  // The 40 numbers, their array, the object and its three strings make 45 values, over the bound
  // of 40. The text itself stays far below 2000 bytes, so only the count of values can be what
  // drops it.
  for (int i = 0; i < 40; ++i) manyValues["extra"].push_back(i);
  // The "big" request is 2051 bytes long. Json writes its keys in sorted order, so "bodyJson"
  // comes first and pushes the id and operation past the 2000-byte bound. That is why it is
  // dropped in silence, while a message that starts with them gets a reply.
  const Json dropped[] = {apiRequest("big", 2000), manyValues};
  for (const Json& body : dropped) {
    post(body);
    settle();
    EXPECT_TRUE(page->scripts.empty()) << body["id"];
  }
  EXPECT_TRUE(held.handled.empty());

  // The gate has to be shut before the requests are posted. Otherwise the worker could finish some
  // of them in the meantime, and the fourth would fit.
  held.closed.lock();
  // Each message costs its text plus its values; three fit, the fourth is refused at once.
  for (const char* id : {"1", "2", "3", "4"}) post(apiRequest(id, 900));
  // Runs only the main queue, so the refusal can be read while the worker is still blocked.
  // Exactly one script shows that the refusal did not wait behind the three requests accepted
  // before it.
  main.runPending();
  ASSERT_EQ(page->scripts.size(), 1u);
  auto busy = testing::parseEventScript(page->scripts[0]).detail;
  EXPECT_EQ(
      busy,
      (Json{{"id", "4"}, {"operation", "apiRequest"}, {"ok", false}, {"error", messages::kBusy}}));
  // The refusal has been checked, and clearing it keeps it out of the count of three replies taken
  // after the gate opens.
  page->scripts.clear();

  // Once the worker has caught up, the page is heard again.
  held.closed.unlock();
  EXPECT_EQ(takeEvents().size(), 3u);
  EXPECT_EQ(answerTo(apiRequest("5", 900)).value("ok", false), true);
  // Request "4" is missing for good: a refused request is not kept and tried later, so it is up to
  // the page to send it again.
  EXPECT_EQ(held.handled, (std::vector<std::string>{"1", "2", "3", "5"}));
}

// A long message asking for a worker operation is read on the worker, not on the main thread;
// the page sees no difference: the same replies in the same order, the same bounds, and the
// main-thread operations still run there at once, however long their message.
class LongMessageTest : public ControllerFixture {
 protected:
  // A request of 1000 bytes or more is handed to the worker unread. The backlog of 4500 bytes
  // holds three requests of about 1400 bytes but not four, and the count of values stays at 40 to
  // show that the worker applies the same bound.
  static NativeController::Limits limits() {
    NativeController::Limits l;
    l.readOnWorkerFrom = 1000;
    l.maxMessageBytes = 20000;
    l.maxMessageNodes = 40;
    l.maxBacklogBytes = 3 * 1500;
    return l;
  }
  LongMessageTest() : ControllerFixture(limits()) {}
  static Json apiRequest(const std::string& id, std::size_t padding) {
    return Json{{"operation", "apiRequest"}, {"id", id}, {"bodyJson", std::string(padding, 'x')}};
  }
};

TEST_F(LongMessageTest, IsReadOnTheWorkerInOrderWithinTheSameBounds) {
  HeldRequests held(*controller);
  // Short and long ones interleaved keep their order; a long one whose text hides quotes and
  // brackets in strings is read as a whole. (All four fit in the backlog together, however slow
  // the worker is.)
  post(apiRequest("1", 1200));
  post(apiRequest("2", 10));
  Json tricky = apiRequest("3", 1200);
  // The value is 505 characters, but its quotes and backslash are escaped in JSON, giving 1007
  // bytes and a message of 1056. It therefore still counts as long. A scan that looked for the end
  // of a string or object without honouring escapes would go wrong on it.
  tricky["bodyJson"] = "\"}]{\\" + std::string(500, '"');
  post(tricky);
  post(apiRequest("4", 10));
  EXPECT_EQ(takeEvents().size(), 4u);
  EXPECT_EQ(held.handled, (std::vector<std::string>{"1", "2", "3", "4"}));

  // What is not a request the worker can read gets no answer, as a short one would not.
  Json manyValues = apiRequest("many", 1200);
  manyValues["extra"] = Json::array();
  for (int i = 0; i < 40; ++i) manyValues["extra"].push_back(i);
  std::string cut = apiRequest("cut", 1200).dump();
  // Without its closing brace the text no longer parses, which the worker only finds out when it
  // reads it. Of the other two, one holds 45 values against a bound of 40, and one is 20,051 bytes
  // against 20,000.
  cut.pop_back();
  for (const std::string& text : {manyValues.dump(), cut, apiRequest("big", 20000).dump()}) {
    controller->handleMessage({true, "app", "local", text});
  }
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(held.handled.size(), 4u);

  // A backlog of long ones is refused at once with the request's own id.
  held.closed.lock();
  // Each of these is 1399 bytes, so three come to 4197 and fit in 4500, and the fourth would make
  // 5596. The refusal names "8", so the id of a long message can be found without the worker
  // reading it.
  for (const char* id : {"5", "6", "7", "8"}) post(apiRequest(id, 1350));
  main.runPending();
  ASSERT_EQ(page->scripts.size(), 1u);
  EXPECT_EQ(
      testing::parseEventScript(page->scripts[0]).detail,
      (Json{{"id", "8"}, {"operation", "apiRequest"}, {"ok", false}, {"error", messages::kBusy}}));
  page->scripts.clear();
  held.closed.unlock();
  EXPECT_EQ(takeEvents().size(), 3u);

  // A main-thread operation in a long message is taken on the main thread at once.
  Json state = testing::toJson(homeState());
  state["title"] = "Long";
  // The padding takes the message past 1000 bytes, the length from which a worker operation would
  // be read elsewhere. The title is checked straight after the post with nothing pumped in
  // between, so the update must have been applied before post returned.
  Json update{{"operation", "updateChrome"}, {"state", state}, {"padding", std::string(1200, 'x')}};
  post(update);
  EXPECT_EQ(controller->chrome().title, "Long");
}

// Small requests are bounded by their number too: each waits its turn on the worker, so a
// page's thousands would hold a sign-in or a save up for minutes. Past the count the page is
// told it is busy, as past the bytes, long messages (read on the worker) counted the same.
class BacklogCountTest : public ControllerFixture {
 protected:
  // Only the count is tight here; the byte bound keeps its default. The reading threshold is
  // lowered so that padding of 1200 bytes makes a long message, and the test can mix both kinds.
  static NativeController::Limits limits() {
    NativeController::Limits l;
    l.maxBacklogMessages = 3;
    l.readOnWorkerFrom = 1000;
    return l;
  }
  BacklogCountTest() : ControllerFixture(limits()) {}
};

TEST_F(BacklogCountTest, RequestsPastTheCountAreRefusedAsBusyUntilTheWorkerCatchesUp) {
  auto apiRequest = [](const std::string& id, std::size_t padding = 0) {
    return Json{{"operation", "apiRequest"}, {"id", id}, {"bodyJson", std::string(padding, 'x')}};
  };
  HeldRequests held(*controller);
  held.closed.lock();
  // "1" runs (held), "2" and "3" wait: three in the worker's hands, far below the bytes.
  post(apiRequest("1"));
  post(apiRequest("2", 1200));
  post(apiRequest("3"));
  // The backlog is full at three, counting the one that is running. A short and a long request are
  // tried on purpose, since both must be refused, and in the order they were sent.
  post(apiRequest("4"));
  post(apiRequest("5", 1200));
  main.runPending();
  std::vector<Json> replies;
  for (const auto& script : page->scripts)
    replies.push_back(testing::parseEventScript(script).detail);
  page->scripts.clear();
  EXPECT_EQ(
      replies,
      (std::vector<Json>{
          {{"id", "4"}, {"operation", "apiRequest"}, {"ok", false}, {"error", messages::kBusy}},
          {{"id", "5"}, {"operation", "apiRequest"}, {"ok", false}, {"error", messages::kBusy}}}));

  held.closed.unlock();
  EXPECT_EQ(takeEvents().size(), 3u);
  // Three more are accepted at once after the first three have finished, so a finished request
  // gives its place back. Refusals took no place, or fewer than three would fit now.
  for (const char* id : {"6", "7", "8"}) post(apiRequest(id));
  EXPECT_EQ(takeEvents().size(), 3u);
  EXPECT_EQ(held.handled, (std::vector<std::string>{"1", "2", "3", "6", "7", "8"}));
}

// A message over the byte bound is not read, but a page waiting for its reply is told why when
// its "operation" and "id" come within the bound's bytes; anything else is dropped, and the
// developer's log says so without a value of it.
TEST_F(BoundsTest, AnOversizedMessageIsAnsweredWhenItsOperationAndIdComeFirst) {
  HeldRequests held(*controller);
  // A JSON string of 2108 bytes with its quotes, enough to take any message it is put in over the
  // 2000-byte bound. The word "secret" marks values throughout this test, so one search of the log
  // can tell whether any of them leaked.
  const std::string pad = "\"" + std::string(2100, 'x') + "secret\"";
  auto refusal = [](const char* id, const char* operation) {
    return Json{
        {"error", messages::kMessageTooLarge}, {"id", id}, {"operation", operation}, {"ok", false}};
  };
  struct Case {
    std::string text;
    Json reply;  // null: none
  };
  const Case cases[] = {
      {R"({"operation":"apiRequest","id":"big","bodyJson":)" + pad + "}",
       refusal("big", "apiRequest")},
      {R"({ "id" : "s" , "operation" : "saveFile", "base64":)" + pad + "}",
       refusal("s", "saveFile")},
      {R"({"operation":"addVideoFrame","id":"","base64":)" + pad + "}",
       refusal("", "addVideoFrame")},
      {R"({"operation":"presentMainMenu","id":"m","padding":)" + pad + "}",
       refusal("m", "presentMainMenu")},
      // The intake would drop a sheet request without a usable id.
      {R"({"operation":"presentMainMenu","id":"","padding":)" + pad + "}", nullptr},
      // What comes after the bound is not looked at.
      {R"({"bodyJson":)" + pad + R"(,"operation":"apiRequest","id":"secret-late"})", nullptr},
      // Never answered, however small.
      {R"({"operation":"updateChrome","id":"secret-u","state":)" + pad + "}", nullptr},
      {R"({"operation":"pluginLinksReady","id":"secret-p","x":)" + pad + "}", nullptr},
      {R"({"operation":"secret-operation","id":"secret-n","x":)" + pad + "}", nullptr},
      {R"({"operation":"apiRequest","id":7,"x":)" + pad + "}", nullptr},
      {R"({"operation":"apiRequest","x":)" + pad + "}", nullptr},
      {R"({"x":{"operation":"apiRequest","id":"secret-nested"},"y":)" + pad + "}", nullptr},
      {R"(["operation","apiRequest","id","secret-array",)" + pad + "]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    traced.clear();
    // Sent as text instead of through a Json value, because the order of keys decides the outcome
    // here and Json would sort them. With "operation" and "id" first the page gets its refusal;
    // with "bodyJson" first they lie past the bound and are not seen.
    controller->handleMessage({true, "app", "local", c.text});
    auto events = takeEvents();
    if (c.reply.is_null()) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(traced, std::vector<std::string>{
                            "too large, dropped: a message without an operation and id to answer"});
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].detail, c.reply);
    }
    // Runs for answered messages as well as dropped ones. Several dropped cases put the marker in
    // the id or the operation name, so the log may not repeat even the short fields of a message
    // it could not use.
    for (const auto& line : traced) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  // A refusal for size is complete in itself: no request among the cases reached its handler, and
  // the oversized main menu request that was answered did not also open its sheet.
  EXPECT_TRUE(held.handled.empty());
  EXPECT_FALSE(controller->activeSheet());
}

// Links the page opens start the desktop's browser or Telegram: a few at once, then one each
// interval; the rest are refused, and a link refused for its scheme costs nothing.
class ExternalLinkTest : public ControllerFixture {
 protected:
  static NativeController::Limits limits() {
    NativeController::Limits l;
    l.externalLinkBurst = 3;
    l.externalLinkInterval = std::chrono::hours(1);  // no link comes back during the test
    return l;
  }
  ExternalLinkTest() : ControllerFixture(limits()) {}
};

// Separates three outcomes: a link refused for its scheme, links within the burst, and links past
// it. Each gets a reply, so a page that floods the shell still hears about each of its requests.
TEST_F(ExternalLinkTest, OnlyABurstOfLinksReachesTheDesktop) {
  auto openExternal = [](const std::string& id, const std::string& url) {
    return Json{{"operation", "openExternal"}, {"id", id}, {"url", url}};
  };
  auto failure = [](const char* id, const char* error) {
    return Json{{"error", error},
                {"id", id},
                {"operation", "openExternal"},
                {"ok", false},
                {"transportError", false}};
  };
  const Json ok = {{"id", "o"}, {"operation", "openExternal"}, {"ok", true}};
  // Sent before the burst on purpose. If this refusal used up one of the three places, the third
  // HTTPS link below would already be turned away.
  EXPECT_EQ(answerTo(openExternal("s", "javascript:0")),
            failure("s", "Only HTTPS and Telegram links are allowed"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answerTo(openExternal("o", "https://example.com/" + std::to_string(i))), ok);
  }
  // Sent together, as a page that loops would.
  for (int i = 0; i < 50; ++i) post(openExternal("flood", "https://example.com/flood"));
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 50u);
  for (const auto& event : events) {
    EXPECT_EQ(event.detail, failure("flood", messages::kTooManyLinks));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/0", "https://example.com/1",
                                              "https://example.com/2"}));
}

// Feeds the limiter made-up times, so the test needs no waiting and does not depend on the
// machine's speed. Times are offsets from a fixed start and do not go backwards within a case.
TEST(RateLimitTest, LetsABurstThroughThenOneEachInterval) {
  using namespace std::chrono_literals;
  const RateLimit::Clock::time_point start{};
  struct Step {
    std::chrono::milliseconds at;
    bool allowed;
  };
  struct Case {
    std::size_t burst;
    std::chrono::milliseconds interval;
    std::vector<Step> steps;  // each allowed one is taken
  };
  // In the first case the places spent at 0 ms come back one a second, so 999 ms is refused and
  // 1000 ms allowed once. By 60,000 ms far more than three intervals have passed, yet only three
  // are allowed. A burst of zero allows nothing however long the wait, and an interval of zero
  // allows a third at once despite a burst of two.
  const Case cases[] = {
      // Three at once, then one a second; a pause earns back no more than the burst.
      {3,
       1000ms,
       {{0ms, true},
        {0ms, true},
        {0ms, true},
        {0ms, false},
        {999ms, false},
        {1000ms, true},
        {1000ms, false},
        {1500ms, false},
        {2000ms, true},
        {60000ms, true},
        {60000ms, true},
        {60000ms, true},
        {60000ms, false}}},
      {1, 1000ms, {{0ms, true}, {500ms, false}, {1000ms, true}, {1999ms, false}}},
      {0, 1000ms, {{0ms, false}, {5000ms, false}}},
      {2, 0ms, {{0ms, true}, {0ms, true}, {0ms, true}}},
  };
  for (const auto& c : cases) {
    RateLimit limit(c.burst, c.interval);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::to_string(c.burst) + " at " + std::to_string(step.at.count()));
      // Asking and spending are separate calls. A refused step is asked but not taken, so the case
      // also shows that a refusal does not push the next allowed moment further away.
      EXPECT_EQ(limit.allows(start + step.at), step.allowed);
      if (step.allowed) limit.take(start + step.at);
    }
  }
}

// Quitting, after the page has saved, does not wait for work the page queued: what waits is
// dropped, the subsystems are told to end what is in flight, and no message is taken any more.
TEST_F(ControllerFixture, ShutdownDropsQueuedWorkAndEndsWhatIsInFlight) {
  // Counts how often the controller tells its subsystems to stop. The test keeps its own shared
  // pointer so that it can read the count afterwards.
  struct Ending final : Subsystem {
    void shutdown(NativeController&) override { ++ended; }
    int ended = 0;
  };
  auto subsystem = std::make_shared<Ending>();
  controller->addSubsystem(subsystem);
  HeldRequests held(*controller);
  held.closed.lock();
  for (const char* id : {"1", "2", "3"}) post({{"operation", "apiRequest"}, {"id", id}});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "1" is in flight
  // The gate is still shut by this same thread, so request "1" cannot finish yet. A shutdown that
  // waited for the worker would hang here; returning shows that it does not. The second call must
  // not reach the subsystem again.
  controller->shutdown();
  controller->shutdown();  // once is enough
  EXPECT_EQ(subsystem->ended, 1);
  // One worker operation and one main-thread operation, both sent after the shutdown, show that
  // neither path takes messages any more.
  post({{"operation", "apiRequest"}, {"id", "4"}});
  post({{"operation", "presentMainMenu"}, {"id", "5"}});
  held.closed.unlock();
  settle();
  // Request "1" had already started and ends normally once the gate opens. "2" and "3" were
  // waiting and are dropped, and "4" was not taken.
  EXPECT_EQ(held.handled, std::vector<std::string>{"1"});
  EXPECT_FALSE(controller->activeSheet());
}

// Work waiting for the worker holds the controller weakly: once the app lets go of it, the
// controller goes as soon as the task in flight ends, and the waiting work never runs.
TEST_F(ControllerFixture, QueuedWorkDoesNotKeepTheControllerAlive) {
  HeldRequests held(*controller);
  held.closed.lock();
  for (const char* id : {"1", "2", "3"}) post({{"operation", "apiRequest"}, {"id", id}});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "1" is in flight
  std::weak_ptr<NativeController> weak = controller;
  // Lets go of the fixture's reference while one request is running and two are waiting. If
  // waiting work or the page host owned the controller outright, the weak pointer would never
  // expire.
  controller.reset();
  held.closed.unlock();
  // Polls with a limit of five seconds, so a controller kept alive by mistake shows as a failed
  // check instead of a test that never ends.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(weak.expired());
  // Gives waiting work that had wrongly survived a chance to run before the list is read;
  // otherwise the check could pass merely by being early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  main.runPending();
  // The worker adds to the list under this mutex, so reading it under the same lock avoids a race
  // with a late handler.
  std::lock_guard done(held.gate);
  EXPECT_EQ(held.handled, std::vector<std::string>{"1"});
}

// The developer's log (G_MESSAGES_DEBUG) names operations, events and kinds of links; a
// value the page sent or a sign-in code in a link never reaches it.
TEST_F(ControllerFixture, TheTraceNamesWhatCrossesTheBridgeAndNoValue) {
  // A plugin link is delivered only once the page has loaded and has said it is ready for links.
  // Without this call and the pluginLinksReady message, the last expected line, about the event to
  // the page, would not be written.
  host->pageLoaded();
  post({{"operation", "setPreferences"},
        {"id", "secret-id-1"},
        {"preferences", {{"theme", "dark"}, {"language", "en"}, {"accent", "secret-accent"}}}});
  post({{"operation", "secret-operation-name"}, {"id", "secret-id-2"}});
  post({{"operation", "pluginLinksReady"}});
  controller->handleIncomingLink("trevolin://auth?code=secret-code&state=secret-state");
  controller->handleIncomingLink("trevolin://plugins/builtin-demo");
  settle();

  std::vector<std::string> expected = {
      "page asks: setPreferences",   "page asks: an unknown operation",
      "page asks: pluginLinksReady", "link: not one the app handles",
      "link: a plugin link",         "event to the page: kadrix-open-plugin"};
  for (const auto& line : expected) {
    // Looks for each line anywhere in the log, so other lines and a different order are allowed.
    // The strict part is the search that follows: no line at all may contain the marker that every
    // sent value carries.
    EXPECT_NE(std::find(traced.begin(), traced.end(), line), traced.end()) << line;
  }
  for (const auto& line : traced) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(ControllerFixture, EventsKeepTheirOrderAcrossThreads) {
  for (int i = 0; i < 50; ++i) {
    // Each thread is joined before the main thread emits, so the order of the calls is fixed.
    // Event 2i must come from the thread and 2i + 1 from here, for example 3 and 1003 at positions
    // 6 and 7. If a main-thread emit skipped the queue, it would overtake the other.
    std::thread([&, i] { controller->emit("kadrix-test", {{"n", i}}); }).join();
    controller->emit("kadrix-test", {{"n", 1000 + i}});
  }
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 100u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(events[static_cast<std::size_t>(2 * i)].detail["n"], i);
    EXPECT_EQ(events[static_cast<std::size_t>(2 * i + 1)].detail["n"], 1000 + i);
  }
}

TEST_F(ControllerFixture, EventsThatCannotBeDeliveredAreDropped) {
  // The byte FF cannot occur in UTF-8, so the detail cannot be written as JSON text. The event is
  // dropped without an exception reaching the caller.
  controller->emit("kadrix-test", {{"bad", "\xFF"}});
  EXPECT_TRUE(takeEvents().empty());
  controller->emit("kadrix-test", {{"n", 1}});
  // Evaluation is always a later turn of the main queue, even when emitted on it.
  EXPECT_TRUE(page->scripts.empty());
  // The page goes away between the emit and the turn that would deliver it. Attaching it again
  // brings nothing back, so an undelivered event is lost and not kept for the next page.
  host->attachPage(nullptr);
  main.runPending();
  host->attachPage(page);
  EXPECT_TRUE(takeEvents().empty());
}

class SheetTest : public ControllerFixture {
 protected:
  void SetUp() override { publish(homeState()); }
  // Takes the one reply a test expects and drains the queue with it. It uses EXPECT and falls back
  // to a null value because a fatal ASSERT cannot be used in a function that returns a value.
  Json reply() {
    auto events = takeEvents();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? Json() : events[0].detail;
  }
  void openNewProject(const std::string& id, const std::string& title) {
    post({{"operation", "presentNewProject"}, {"id", id}, {"title", title}});
    settle();
  }
  // Builds a valid request for either creator sheet, with the record under the key that operation
  // needs. Whether it opens depends on the chrome: on the home page, which SetUp publishes, it is
  // refused.
  void openCreator(const char* op, const std::string& id, std::string scope = kScope) {
    Json body{{"operation", op}, {"id", id}, {"scopeID", scope}};
    if (std::string(op) == "presentCreatorProfile") {
      body["profile"] = profileJson();
    } else {
      body["stats"] = statsJson();
    }
    post(body);
    settle();
  }
};

TEST_F(SheetTest, NewProjectTitleDefaultsOnlyWhenBlank) {
  struct Case {
    std::string title;
    std::string language;
    std::string shown;
  };
  // A title of nothing but white space counts as blank and gets the default in the current
  // language. Any other title is shown as sent, with its outer spaces. The last one is exactly 100
  // units long, the longest accepted, since 101 is refused at the intake.
  const Case cases[] = {{"", "en", "My animation"},
                        {"   ", "uk", "Моя анімація"},
                        {"\n", "ru", "Моя анимация"},
                        {"  Walk cycle ", "en", "  Walk cycle "},
                        {std::string(100, 'x'), "en", std::string(100, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    inside(*controller).preferences.set({"system", c.language, "blue"});
    openNewProject("n", c.title);
    ASSERT_TRUE(controller->activeSheet());
    EXPECT_EQ(controller->activeSheet()->title, c.shown);
    EXPECT_EQ(controller->activeSheet()->scopeID, kScope);
    controller->cancelSheet("n");
    EXPECT_EQ(
        reply(),
        (Json{{"cancelled", true}, {"id", "n"}, {"operation", "presentNewProject"}, {"ok", true}}));
  }
}

// The views hear of each message once, with everything it changed: a chrome state that ends
// the open sheet is one publish showing the new page and no sheet.
TEST_F(SheetTest, TheViewsHearOfEachMessageOnceWithAllItChanged) {
  openNewProject("n", "A");
  std::vector<std::pair<std::string, bool>> drawn;  // the page, whether a sheet is open
  Subscription watching = controller->watchViews([&](const ViewState& state) {
    drawn.emplace_back(state.chrome.page, state.activeSheet.has_value());
  });
  // Moving to "settings" both changes the page and ends the open sheet. One entry with the new
  // page and no sheet means that the views were told once, after both had happened, and did not
  // draw a state in between.
  publish(homeState("settings"));
  EXPECT_EQ(drawn, (std::vector<std::pair<std::string, bool>>{{"settings", false}}));
  publish(homeState());
  takeEvents();
  drawn.clear();
  openNewProject("m", "B");
  controller->cancelSheet("m");
  inside(*controller).preferences.set({"system", "en", "blue"});
  EXPECT_EQ(drawn.size(), 3u) << "one publish per change made outside a message";
}

// Covers both reasons for a refusal, a sheet already open and a chrome that does not allow one.
// The error text does not tell them apart, so the checks also look at which sheet stays active.
TEST_F(SheetTest, OneSheetAtATimeAndOnlyWhereTheChromeAllowsIt) {
  openNewProject("first", "A");
  openNewProject("second", "B");
  EXPECT_EQ(reply(), (Json{{"error", "Finish the current dialog first"},
                           {"id", "second"},
                           {"operation", "presentNewProject"},
                           {"ok", false}}));
  EXPECT_EQ(controller->activeSheet()->id, "first");
  openCreator("presentCreatorStats", "third");
  EXPECT_EQ(reply()["error"], "Creator sheet is no longer available");
  controller->cancelSheet("other");  // not the active sheet: nothing
  EXPECT_TRUE(takeEvents().empty());
  controller->cancelSheet("first");
  reply();

  publish(homeState("design"));
  // No sheet is open now; the page is simply not the home page. The request still gets the text
  // about finishing the current dialog, so that message also stands for a chrome that does not
  // allow the sheet.
  post({{"operation", "presentMainMenu"}, {"id", "m"}});
  EXPECT_EQ(reply(), (Json{{"error", "Finish the current dialog first"},
                           {"id", "m"},
                           {"operation", "presentMainMenu"},
                           {"ok", false}}));

  struct Case {
    const char* label;
    std::function<void(NativeChromeState&)> change;
    std::string scope;
  };
  // A creator sheet opens on the "settings" page with no modal and with the scope the chrome
  // shows. Each case breaks one of these. In the last one the two scopes are equal but are the
  // value for no scope, so equality alone is not enough.
  const Case refused[] = {
      {"other scope", [](NativeChromeState& s) { s.page = "settings"; },
       "3F2504E0-4F89-11D3-9A0C-0305E82C3302"},
      {"page modal",
       [](NativeChromeState& s) {
         s.page = "settings";
         s.modalOpen = true;
       },
       kScope},
      {"home page", [](NativeChromeState&) {}, kScope},
      {"no scope",
       [](NativeChromeState& s) {
         s.page = "settings";
         s.scopeID = std::string(kNoScopeID);
       },
       std::string(kNoScopeID)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    NativeChromeState s = homeState();
    c.change(s);
    publish(s);
    openCreator("presentCreatorStats", "s", c.scope);
    EXPECT_EQ(reply(), (Json{{"error", "Creator sheet is no longer available"},
                             {"id", "s"},
                             {"operation", "presentCreatorStats"},
                             {"ok", false}}));
  }
  NativeChromeState none = homeState();
  none.scopeID = std::string(kNoScopeID);
  publish(none);
  openNewProject("n", "");
  EXPECT_EQ(reply()["error"], "Finish the current dialog first");
}

TEST_F(SheetTest, ChromeChangesEndSheetsThatNoLongerBelong) {
  struct Case {
    const char* label;
    std::function<void(NativeChromeState&)> change;
    bool kept;
  };
  // The rule for keeping a sheet is wider than the one for opening it: a page modal refuses a new
  // creator sheet but leaves an open one alone. Moving between pages that both allow the sheet
  // keeps it as well.
  const Case cases[] = {
      {"moves to community", [](NativeChromeState& s) { s.page = "community"; }, true},
      {"page modal", [](NativeChromeState& s) { s.modalOpen = true; }, true},
      {"moves home", [](NativeChromeState& s) { s.page = "home"; }, false},
      {"leaves the home screen", [](NativeChromeState& s) { s.screen = "editor"; }, false},
      {"closing", [](NativeChromeState& s) { s.closing = true; }, false},
      {"other scope",
       [](NativeChromeState& s) { s.scopeID = "3F2504E0-4F89-11D3-9A0C-0305E82C3302"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    publish(homeState("settings"));
    openCreator("presentCreatorProfile", "p");
    ASSERT_TRUE(controller->activeSheet());
    EXPECT_EQ(controller->activeSheet()->profile, decodeCreatorProfile(profileJson()));
    NativeChromeState next = homeState("settings");
    c.change(next);
    publish(next);
    // A kept sheet must not have answered yet. It is then cancelled by hand, so both kinds of case
    // end with the same reply and the next one starts without a sheet.
    if (c.kept) {
      EXPECT_TRUE(takeEvents().empty());
      ASSERT_TRUE(controller->activeSheet());
      controller->cancelSheet("p");
    }
    EXPECT_EQ(reply(), (Json{{"cancelled", true},
                             {"id", "p"},
                             {"operation", "presentCreatorProfile"},
                             {"ok", true}}));
    EXPECT_FALSE(controller->activeSheet());
  }
}

// The page's messages are handled in the order it sent them, even when the main loop takes
// both before the sheet's presentation has run (a busy machine): the request is presented
// under the state it was made in, and the state after it ends it with its reply.
TEST_F(SheetTest, AStateRightAfterARequestEndsItWithItsReply) {
  struct Case {
    const char* label;
    std::function<void(NativeChromeState&)> change;
  };
  const Case cases[] = {
      {"page change", [](NativeChromeState& s) { s.page = "community"; }},
      {"scope change",
       [](NativeChromeState& s) { s.scopeID = "3F2504E0-4F89-11D3-9A0C-0305E82C3302"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    publish(homeState());
    NativeChromeState next = homeState();
    c.change(next);
    // Nothing is pumped between the two posts. If the request were judged under the later state,
    // it would be refused with an error; the expected reply is a cancellation, which means that
    // the sheet was accepted first and then ended.
    post({{"operation", "presentNewProject"}, {"id", "n"}, {"title", ""}});
    post({{"operation", "updateChrome"}, {"state", testing::toJson(next)}});
    settle();
    EXPECT_EQ(
        reply(),
        (Json{{"cancelled", true}, {"id", "n"}, {"operation", "presentNewProject"}, {"ok", true}}));
    EXPECT_FALSE(controller->activeSheet());
    EXPECT_EQ(controller->chrome(), next);
  }
}

TEST_F(SheetTest, CompletionsAnswerOnceAndOnlyWhenValid) {
  post({{"operation", "presentMainMenu"}, {"id", "m"}});
  settle();
  // Three completions that must be ignored: a choice the menu does not have, a valid choice for
  // another id, and a result of another sheet's kind. None is answered and the sheet stays open,
  // so a valid choice can still follow.
  controller->finishSheet(NativeMainMenuChoice{"settings"}, "m");  // not a menu action
  controller->finishSheet(NativeMainMenuChoice{"import"}, "other");
  controller->finishSheet(NativeNewProjectSettings{"T", 512, 512, 3, 60, true}, "m");  // wrong kind
  EXPECT_TRUE(takeEvents().empty());
  ASSERT_TRUE(controller->activeSheet());
  controller->finishSheet(NativeMainMenuChoice{"import"}, "m");
  // The dismissal that follows the choice finds no sheet and sends nothing more.
  main.post([&] { controller->cancelSheet("m"); });
  EXPECT_EQ(reply(), (Json{{"data", {{"action", "import"}}},
                           {"id", "m"},
                           {"operation", "presentMainMenu"},
                           {"ok", true}}));

  openNewProject("n", " Walk ");
  // A width of 15 is refused while 512 is accepted, and as with the menu the refusal leaves the
  // sheet open without a reply.
  controller->finishSheet(NativeNewProjectSettings{"T", 15, 512, 3, 60, true}, "n");
  EXPECT_TRUE(takeEvents().empty());
  // Fills in only the title, so the reply also shows the defaults: 512 by 512, 3 seconds, 60
  // frames a second and transparent. The sheet was opened with " Walk " and the answer holds
  // "Walk", so the outer spaces are gone by the time the page hears of it.
  NativeNewProjectInput input;
  input.title = controller->activeSheet()->title;
  controller->finishSheet(*input.settings(), "n");
  EXPECT_EQ(reply(), (Json{{"data",
                            {{"title", "Walk"},
                             {"width", 512},
                             {"height", 512},
                             {"duration", 3.0},
                             {"fps", 60},
                             {"transparent", true}}},
                           {"id", "n"},
                           {"operation", "presentNewProject"},
                           {"ok", true}}));

  publish(homeState("community"));
  openCreator("presentCreatorProfile", "p");
  // A tab inside the name makes the profile invalid. Spaces and line breaks at the ends are
  // another matter: the next profile has them and is accepted once trimmed.
  controller->finishSheet(NativeCreatorProfile{"a\tb", "", ""}, "p");
  EXPECT_TRUE(takeEvents().empty());
  // A state that still keeps the sheet but makes it inapplicable would refuse; this one fits.
  controller->finishSheet(NativeCreatorProfile{" Anna ", "bio\n", "  @anna "}.trimmed(), "p");
  EXPECT_EQ(reply(),
            (Json{{"data", {{"displayName", "Anna"}, {"bio", "bio"}, {"telegramChannel", "@anna"}}},
                  {"id", "p"},
                  {"operation", "presentCreatorProfile"},
                  {"ok", true}}));

  openCreator("presentCreatorStats", "s");
  ASSERT_TRUE(controller->activeSheet());
  EXPECT_TRUE(controller->activeSheet()->stats);
  EXPECT_FALSE(controller->activeSheet()->profile);
  controller->cancelSheet("s");
  EXPECT_EQ(
      reply(),
      (Json{{"cancelled", true}, {"id", "s"}, {"operation", "presentCreatorStats"}, {"ok", true}}));
}

// The views end a sheet with the id of the sheet itself; the reply must still carry it whole
// after the sheet is gone (ids longer than a short string's inline buffer live on the heap).
TEST_F(SheetTest, EndingsPassingTheActiveSheetsOwnIdAnswerWithIt) {
  // The first id has 36 characters and the second 128, the longest length the intake takes, since
  // 129 is refused.
  const std::string ids[] = {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", std::string(128, 'q')};
  struct Ending {
    const char* label;
    const char* open;
    std::function<void(NativeController&)> end;
    Json fields;
  };
  // Three of these endings pass the id straight from the active sheet, and the chrome change makes
  // the controller end the sheet by itself. An ending that cleared the sheet before it copied the
  // id would answer with memory already released.
  const Ending endings[] = {
      {"chrome moves away",
       "presentMainMenu",
       [](NativeController& c) {
         NativeChromeState next = c.chrome();
         next.page = "design";
         c.applyChrome(next);
       },
       {{"cancelled", true}}},
      {"cancelled",
       "presentMainMenu",
       [](NativeController& c) { c.cancelSheet(c.activeSheet()->id); },
       {{"cancelled", true}}},
      {"menu choice",
       "presentMainMenu",
       [](NativeController& c) {
         c.finishSheet(NativeMainMenuChoice{"plugin"}, c.activeSheet()->id);
       },
       {{"data", {{"action", "plugin"}}}}},
      {"new project",
       "presentNewProject",
       [](NativeController& c) {
         c.finishSheet(NativeNewProjectSettings{"T", 512, 512, 3, 60, true}, c.activeSheet()->id);
       },
       {{"data",
         {{"title", "T"},
          {"width", 512},
          {"height", 512},
          {"duration", 3.0},
          {"fps", 60},
          {"transparent", true}}}}},
  };
  for (const auto& id : ids) {
    for (const auto& e : endings) {
      SCOPED_TRACE(std::string(e.label) + " " + id);
      publish(homeState());
      Json body{{"operation", e.open}, {"id", id}};
      // The title is added only for the new project, which requires one. The main menu refuses a
      // request that carries it.
      if (std::string(e.open) == "presentNewProject") body["title"] = "T";
      post(body);
      settle();
      ASSERT_TRUE(controller->activeSheet());
      e.end(*controller);
      settle();
      Json expected = e.fields;
      expected["id"] = id;
      expected["operation"] = e.open;
      expected["ok"] = true;
      EXPECT_EQ(reply(), expected);
      EXPECT_FALSE(controller->activeSheet());
    }
    // Creator sheets need another page than the home page used above, so this ending is tried
    // outside the table. Only the id of its reply is of interest here.
    publish(homeState("settings"));
    openCreator("presentCreatorProfile", id);
    controller->finishSheet(NativeCreatorProfile{"Anna", "", ""}, controller->activeSheet()->id);
    EXPECT_EQ(reply()["id"], id);
  }
}

TEST_F(SheetTest, CompletionRefusedWhileTheChromeDoesNotKeepTheSheet) {
  openNewProject("n", "T");
  // The chrome can only change through applyChrome, which would cancel; set it directly to
  // see that the completion checks the chrome itself.
  NativeChromeState closing = homeState();
  closing.closing = true;
  inside(*controller).chrome.set(closing);
  controller->finishSheet(NativeNewProjectSettings{"T", 512, 512, 3, 60, true}, "n");
  EXPECT_TRUE(takeEvents().empty());
  // The refusal is silent and keeps the sheet, so the page still gets its one reply when the sheet
  // finally ends.
  EXPECT_TRUE(controller->activeSheet());
}

class SenderTest : public ControllerFixture {
 protected:
  // Publishes a community page with everything the senders need: a section and a search frame for
  // the search, and two content buttons. The last flag of a button marks it as belonging to a
  // modal, so "add" acts without one and "close" only with one.
  void SetUp() override {
    NativeChromeState s = homeState("community");
    s.communitySection = "works";
    s.communitySearchFrame = NativeChromeFrame{0, 0, 100, 30};
    s.contentButtons = std::vector<NativeContentButton>{
        {"add", "Add", std::nullopt, {0, 0, 40, 40}, false, false, false},
        {"close", "Close", "xmark", {0, 0, 40, 40}, false, false, true}};
    publish(s);
  }
};

TEST_F(SenderTest, ChromeActionsFollowTheStateAndTheSheet) {
  // Sent from another thread to show that the caller need not be on the main thread. "editor.undo"
  // is not something the community page offers, so only the first action goes out.
  std::thread([&] { controller->sendChromeAction("community.section.plugins"); }).join();
  controller->sendChromeAction("editor.undo");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-chrome-action");
  EXPECT_EQ(events[0].detail,
            (Json{{"version", 1}, {"scopeID", kScope}, {"action", "community.section.plugins"}}));

  controller->sendContentAction("add", kScope);
  controller->sendContentAction("close", kScope);  // modal button while no modal
  controller->sendContentAction("add", "3F2504E0-4F89-11D3-9A0C-0305E82C3302");
  events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, (Json{{"version", 1}, {"scopeID", kScope}, {"id", "add"}}));

  // A search of 200 characters is sent and one of 201 is dropped, not shortened. An empty search
  // is sent, because that is how the page learns that the field was cleared.
  std::string at200(200, 'q');
  controller->sendCommunitySearch(at200, kScope);
  controller->sendCommunitySearch(at200 + "q", kScope);
  controller->sendCommunitySearch("", kScope);
  events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail["value"], at200);
  EXPECT_EQ(events[1].detail, (Json{{"version", 1}, {"scopeID", kScope}, {"value", ""}}));

  // With a modal open the roles swap: the chrome action is held back, and the modal's own "close"
  // button, ignored a moment ago, is the only one that gets through.
  NativeChromeState modal = controller->chrome();
  modal.modalOpen = true;
  publish(modal);
  controller->sendChromeAction("page.home");
  controller->sendContentAction("close", kScope);
  events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail["id"], "close");

  publish(homeState());
  post({{"operation", "presentMainMenu"}, {"id", "m"}});
  takeEvents();
  controller->sendChromeAction("page.home");
  controller->sendContentAction("add", kScope);
  EXPECT_TRUE(takeEvents().empty());
}

// The search and the content buttons send only while no sheet is open, for the scope the chrome
// shows, and while the state lets them act.
TEST_F(SenderTest, SearchAndContentActionsHoldTheirGates) {
  const NativeChromeState published = controller->chrome();
  // Captures the published state and the change by value, because the returned function runs
  // later, after this call has ended. Each case thus starts from the same state with just its own
  // change applied.
  auto publishChanged = [published](std::function<void(NativeChromeState&)> change) {
    return [published, change](SenderTest& t) {
      NativeChromeState s = published;
      change(s);
      t.publish(s);
    };
  };
  struct Case {
    const char* label;
    std::function<void(SenderTest&)> arrange;
    std::string scope;  // what the field or the button was drawn for
    bool search;
    bool content;
  };
  const Case cases[] = {
      {"as published", [](SenderTest&) {}, kScope, true, true},
      {"a sheet is open",
       [](SenderTest& t) {
         t.post({{"operation", "presentCreatorProfile"},
                 {"id", "p"},
                 {"scopeID", kScope},
                 {"profile", profileJson()}});
         t.settle();
         // A failed ASSERT leaves only this lambda, not the test. The case then goes on and fails
         // on its own checks as well.
         ASSERT_TRUE(t.controller->activeSheet());
       },
       kScope, false, false},
      {"drawn for another scope", [](SenderTest&) {}, "3F2504E0-4F89-11D3-9A0C-0305E82C3302", false,
       false},
      {"search not available",
       publishChanged([](NativeChromeState& s) { s.communitySection.reset(); }), kScope, false,
       true},
      {"no scope open",
       publishChanged([](NativeChromeState& s) { s.scopeID = std::string(kNoScopeID); }),
       std::string(kNoScopeID), false, false},
      {"closing", publishChanged([](NativeChromeState& s) { s.closing = true; }), kScope, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    publish(published);
    c.arrange(*this);
    takeEvents();
    controller->sendCommunitySearch("brush", c.scope);
    controller->sendContentAction("add", c.scope);
    // The expected names follow the order of the two calls, search first. Comparing the lists
    // covers both directions: an event that should have been held back and one that should have
    // gone out.
    std::vector<std::string> expected;
    if (c.search) expected.emplace_back("kadrix-community-search");
    if (c.content) expected.emplace_back("kadrix-content-action");
    std::vector<std::string> names;
    for (const auto& event : takeEvents()) {
      names.push_back(event.name);
      EXPECT_EQ(event.detail["scopeID"], c.scope);
    }
    EXPECT_EQ(names, expected);
    if (controller->activeSheet()) controller->cancelSheet(controller->activeSheet()->id);
    takeEvents();
  }
}

TEST_F(SenderTest, PluginLinksWaitForThePageAndKeepOnlyTheLatest) {
  // There is room for one waiting link, so the second assignment replaces the first. The checks
  // then open one gate at a time, and nothing may be delivered until the page is ready, listens
  // for links and is not recovering.
  inside(*controller).pendingPluginID = "first";
  inside(*controller).pendingPluginID = "second";
  host->deliverPendingPlugin();
  inside(*controller).ready = true;
  host->deliverPendingPlugin();
  EXPECT_TRUE(takeEvents().empty());
  inside(*controller).pluginLinksReady = true;
  inside(*controller).recoveringWebContent = true;
  host->deliverPendingPlugin();
  EXPECT_TRUE(takeEvents().empty());
  inside(*controller).recoveringWebContent = false;
  host->deliverPendingPlugin();
  // The second call in a row has nothing left to deliver, since the first one cleared the waiting
  // id. That is why exactly one event is expected.
  host->deliverPendingPlugin();
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail["id"], "second");
}

TEST_F(SenderTest, NativeActiveOnlyOnceThePageIsReady) {
  controller->sendNativeActive();
  EXPECT_TRUE(takeEvents().empty());
  inside(*controller).ready = true;
  controller->sendNativeActive();
  auto events = takeEvents();
  // One event for two calls: the call made before the page was ready was dropped and is not
  // delivered later.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kadrix-native-active");
  EXPECT_EQ(events[0].detail, Json::object());
}

}  // namespace
}  // namespace trevolin
