// The bridge's field tables (what the web developer's types and reference are generated from)
// against the shell's own decoders, intake and senders: a field the tables describe and the
// shell reads otherwise, or the other way round, fails here.
#include "bridge/protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "account/fakes.h"
#include "bridge/events.h"
#include "bridge/operations.h"
#include "common/base64.h"
#include "media/fakes.h"
#include "sheets/new_project.h"
#include "support.h"

namespace trevolin {
namespace {

using protocol::Field;
using protocol::Fields;
using protocol::Kind;
using protocol::Presence;
using protocol::Type;
using testing::kScope;

// Declared ahead because the two builders call each other: a record field needs a whole object,
// and an object needs a sample of each field.
Json sampleOf(Fields fields, bool withOptional);

// A valid value of a field: its example, or the plainest value of its type.
Json sample(const Field& field) {
  if (!field.example.empty()) return Json::parse(field.example);
  const Type& type = field.type;
  switch (type.kind) {
    case Kind::text:
      return "";
    case Kind::flag:
      return false;
    case Kind::integer:
    case Kind::number:
      return 0;
    case Kind::json:
      return nullptr;
    case Kind::literal:
      return Json::parse(type.name);
    case Kind::choice:
      return protocol::findChoice(type.name)->values.front();
    case Kind::record:
      return sampleOf(protocol::findRecord(type.name)->fields, true);
    case Kind::list:
      return Json::array({sampleOf(protocol::findRecord(type.name)->fields, true)});
    case Kind::pixels:
      return nullptr;  // not JSON: the bytes go beside the request
  }
  return nullptr;
}

// Without optional fields, nullable ones are left out as well, since just the required ones are
// kept. The choice applies to this level alone: sample() fills nested records completely.
Json sampleOf(Fields fields, bool withOptional) {
  Json object = Json::object();
  for (const Field& field : fields) {
    if (field.presence == Presence::required || withOptional) object[field.name] = sample(field);
  }
  return object;
}

// A value that is not of the field's type.
Json foreign(const Type& type) {
  // The number 7 stands in where a string or a literal is expected, and the string "7" everywhere
  // else.
  switch (type.kind) {
    case Kind::text:
    case Kind::choice:
    case Kind::literal:
      return 7;
    default:
      return "7";
  }
}

// Whether `value` has every field the table requires, no other, each of its type.
bool conforms(const Json& value, Fields fields, std::string& why);

bool conformsTo(const Json& value, const Type& type, std::string& why) {
  switch (type.kind) {
    case Kind::text:
      return value.is_string();
    case Kind::flag:
      return value.is_boolean();
    case Kind::integer:
      return value.is_number_integer();
    case Kind::number:
      return value.is_number();
    case Kind::json:
      return true;
    case Kind::literal:
      return value == Json::parse(type.name);
    case Kind::choice: {
      const auto& values = protocol::findChoice(type.name)->values;
      return value.is_string() &&
             std::find(values.begin(), values.end(), value.get<std::string>()) != values.end();
    }
    case Kind::record:
      return conforms(value, protocol::findRecord(type.name)->fields, why);
    case Kind::pixels:
      return false;  // never in JSON
    case Kind::list:
      if (!value.is_array()) return false;
      for (const Json& item : value) {
        if (!conforms(item, protocol::findRecord(type.name)->fields, why)) return false;
      }
      return true;
  }
  return false;
}

// Reasons are appended to `why` from the inside out: a record b lacking its field a gives "no
// field a; " and then "field b is {...}; ". The caller passes an empty string, and it stays empty
// when the value is not an object at all.
bool conforms(const Json& value, Fields fields, std::string& why) {
  if (!value.is_object()) return false;
  for (const auto& member : value.items()) {
    const std::string& key = member.key();
    const Json& item = member.value();
    auto field =
        std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == key; });
    if (field == fields.end()) {
      why += "unknown field " + key + "; ";
      return false;
    }
    // Null is let through before the type check for nullable fields alone. An optional field may
    // be absent, but a null in it still has to match its type.
    if (item.is_null() && field->presence == Presence::nullable) continue;
    if (!conformsTo(item, field->type, why)) {
      why += "field " + key + " is " + item.dump() + "; ";
      return false;
    }
  }
  // The loop above sees just the members that are present, so absent required fields need a pass
  // over the table.
  for (const Field& field : fields) {
    if (field.presence == Presence::required && !value.contains(field.name)) {
      why += "no field " + std::string(field.name) + "; ";
      return false;
    }
  }
  return true;
}

// What a reply carries: the envelope, then `own` (the operation's fields, or a failure's).
std::vector<Field> replyFields(Fields own) {
  std::vector<Field> fields(std::begin(protocol::kReplyEnvelope),
                            std::end(protocol::kReplyEnvelope));
  fields.insert(fields.end(), own.begin(), own.end());
  return fields;
}

// Whether an event is one the table names, with the detail its row describes.
bool conformsToItsRow(const testing::RaisedEvent& event, std::string& why) {
  auto row = std::find_if(std::begin(events::kSubscribable), std::end(events::kSubscribable),
                          [&](const events::Event& e) { return e.name == event.name; });
  if (row == std::end(events::kSubscribable)) {
    why += "no row names " + event.name + "; ";
    return false;
  }
  return conforms(event.detail, row->detail, why);
}

// One change to a valid value and whether the shell must still take it (`strict`: the decoder
// must refuse what the table does not describe; inside two of the chrome state's frames it
// ignores a field it does not know, as it always has).
struct Mutation {
  // The JSON pointer of the changed place and what was done there, printed when an expectation
  // fails.
  std::string what;
  Json value;
  bool accepted;
  bool strict = true;
};

// Every change the table decides: each field left out, set to null, of a foreign type, set to
// each name of its choice or to a name of none, and one field no table names; inside nested
// records and the first item of lists too.
void mutations(const Json& whole, const Json::json_pointer& at, Fields fields,
               std::vector<Mutation>& out) {
  // Works on a copy, so each mutation differs from the valid value in one place and a wrong
  // verdict points to that change.
  auto with = [&](const Json::json_pointer& where, const Json& value) {
    Json changed = whole;
    changed[where] = value;
    return changed;
  };
  Json extra = whole;
  extra[at / "notAField"] = 1;
  // The pointer is empty at the top level alone, so an unknown field is strict there and not
  // inside nested records or list items. A record of two required text fields gives 1 + 2 * 3 = 7
  // changes in all.
  out.push_back({at.to_string() + "/notAField", extra, false, at.empty()});
  for (const Field& field : fields) {
    auto where = at / std::string(field.name);
    std::string name = where.to_string();
    Json without = whole;
    without[at].erase(std::string(field.name));
    // A nullable field may be left out too; required is the one presence that forbids it.
    out.push_back({name + " left out", without, field.presence != Presence::required});
    out.push_back({name + " null", with(where, nullptr), field.presence == Presence::nullable});
    out.push_back({name + " of another type", with(where, foreign(field.type)), false});
    if (field.type.kind == Kind::choice) {
      // Each name must be accepted, so a choice of three names adds these three changes and one
      // refusal after them.
      for (std::string_view value : protocol::findChoice(field.type.name)->values) {
        out.push_back({name + " " + std::string(value), with(where, value), true});
      }
      out.push_back({name + " no name", with(where, "no-such-name"), false});
    }
    if (field.type.kind == Kind::record) {
      // The whole value is passed down with a longer pointer, so a change deep inside still yields
      // a complete message that the decoder can take.
      mutations(whole, where, protocol::findRecord(field.type.name)->fields, out);
    }
    if (field.type.kind == Kind::list) {
      mutations(whole, where / 0, protocol::findRecord(field.type.name)->fields, out);
    }
  }
}

TEST(ProtocolTest, RecordsDecodeAsTheTablesDescribeThem) {
  struct Case {
    std::string_view record;
    std::function<bool(const Json&)> decodes;
  };
  const Case cases[] = {
      {"ChromeState", [](const Json& v) { return NativeChromeState::fromMessage(v).has_value(); }},
      {"Preferences", [](const Json& v) { return decodePreferences(v).has_value(); }},
      {"CreatorProfile", [](const Json& v) { return decodeCreatorProfile(v).has_value(); }},
      {"CreatorStats", [](const Json& v) { return decodeCreatorStats(v).has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Fields fields = protocol::findRecord(c.record)->fields;
    Json full = sampleOf(fields, true);
    // The unchanged sample has to decode first, otherwise the refusals below would prove nothing
    // about the single change.
    EXPECT_TRUE(c.decodes(full)) << full.dump();
    EXPECT_TRUE(c.decodes(sampleOf(fields, false)));
    std::vector<Mutation> changes;
    mutations(full, Json::json_pointer(), fields, changes);
    for (const auto& change : changes) {
      // When the decoder's verdict is not fixed, it is skipped, but the table's own check below
      // still has to refuse the value.
      if (change.strict) {
        EXPECT_EQ(c.decodes(change.value), change.accepted) << change.what;
      }
      std::string why;
      EXPECT_EQ(conforms(change.value, fields, why), change.accepted) << change.what << why;
    }
  }
}

class ProtocolIntakeTest : public testing::ControllerFixture {
 public:
  ProtocolIntakeTest() { media::install(*controller, {}); }  // the import, as the app's
};

// What the page sends for an intake operation, built from the table.
Json requestOf(const bridge::Operation& op) {
  // The sample is built first and the real values are written over it. The id is the "r1" that the
  // tests later use to cancel or finish the sheet.
  Json body = sampleOf(op.request, true);
  body["operation"] = op.name;
  body["id"] = "r1";
  if (body.contains("scopeID")) body["scopeID"] = kScope;
  return body;
}

TEST_F(ProtocolIntakeTest, RequestsAndRepliesAreAsTheTableDescribesThem) {
  for (const auto& op : bridge::kOperations) {
    if (op.runs != bridge::Runs::intake || op.answer == bridge::Answer::none) continue;
    SCOPED_TRACE(op.name);
    bool creator = op.name.starts_with("presentCreator");
    publish(testing::homeState(creator ? "settings" : "home"));
    takeEvents();
    std::vector<Field> expected = replyFields(op.reply);

    // Taken as the table says: a sheet opens, or the reply says yes.
    post(requestOf(op));
    settle();
    if (op.answer == bridge::Answer::whenSheetEnds) {
      ASSERT_TRUE(controller->activeSheet());
      EXPECT_TRUE(takeEvents().empty());
      controller->cancelSheet("r1");
      settle();
    }
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    const Json& detail = events[0].detail;
    std::string why;
    EXPECT_EQ(detail["ok"], true) << detail.dump();
    EXPECT_TRUE(conforms(detail, expected, why)) << detail.dump() << " " << why;

    // Refused without each field the table requires.
    for (const Field& field : op.request) {
      if (field.presence != Presence::required) continue;
      Json body = requestOf(op);
      body.erase(std::string(field.name));
      post(body);
      settle();
      auto refusal = takeEvents();
      ASSERT_EQ(refusal.size(), 1u) << field.name;
      EXPECT_EQ(refusal[0].detail["ok"], false) << field.name << " " << refusal[0].detail.dump();
      if (controller->activeSheet()) controller->cancelSheet(controller->activeSheet()->id);
      settle();
      takeEvents();
    }
  }

  // The sheets' results.
  struct Ending {
    std::string_view operation;
    std::function<void(NativeController&)> finish;
  };
  const Ending endings[] = {
      {"presentNewProject",
       [](NativeController& c) {
         c.finishSheet(NativeNewProjectSettings{"Orbit", 640, 360, 2.5, 30, true}, "r1");
       }},
      {"presentMainMenu",
       [](NativeController& c) { c.finishSheet(NativeMainMenuChoice{"templates"}, "r1"); }},
      {"presentCreatorProfile",
       [](NativeController& c) {
         c.finishSheet(NativeCreatorProfile{"Anna", "Hi", "@anna"}, "r1");
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.operation);
    const auto& op = *bridge::findOperation(ending.operation);
    publish(testing::homeState(op.name.starts_with("presentCreator") ? "settings" : "home"));
    post(requestOf(op));
    settle();
    ASSERT_TRUE(controller->activeSheet());
    takeEvents();
    ending.finish(*controller);
    settle();
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    std::vector<Field> expected = replyFields(op.reply);
    std::string why;
    EXPECT_TRUE(events[0].detail.contains("data"));
    EXPECT_TRUE(conforms(events[0].detail, expected, why)) << events[0].detail.dump() << why;
  }
}

// The worker's operations read their fields leniently (a missing one reads as empty), so a field
// the table names and the handler reads by another name would go unnoticed but here: each
// operation gets the request the table describes, its reply must be as the table says, and what
// it did must show each field it was sent.
class ProtocolWorkerTest : public testing::ControllerFixture {
 public:
  // An export that keeps what it is given and writes its frames' bytes as the file.
  class RecordingEncoder final : public VideoEncoder {
   public:
    RecordingEncoder(ProtocolWorkerTest& test, std::string id) : test_(test), id_(std::move(id)) {}
    const std::string& id() const override { return id_; }
    Result<> appendFrame(int64_t index, std::span<const uint8_t> image) override {
      test_.frames.emplace_back(index, std::string(image.begin(), image.end()));
      return {};
    }
    Result<> appendPixels(int64_t index, std::span<const uint8_t> rgba, int) override {
      return appendFrame(index, rgba);
    }
    Result<std::string> finish() override {
      std::string path = test_.temp / "export.mp4";
      std::ofstream(path) << test_.frames.back().second;
      return path;
    }
    void cancel() override { ++test_.cancelled; }

   private:
    ProtocolWorkerTest& test_;
    std::string id_;
  };

  void SetUp() override {
    temp =
        std::filesystem::temp_directory_path() / ("trevolin-protocol-" + std::to_string(getpid()));
    std::filesystem::create_directories(temp);
    media::Services files;
    files.temporaryDirectory = temp.string();
    files.saveDialog = &dialog;
    files.startEncoder = [this](const std::string& id, int64_t width, int64_t height,
                                int64_t fps) -> Result<std::unique_ptr<VideoEncoder>> {
      started = Json{{"id", id}, {"width", width}, {"height", height}, {"fps", fps}};
      return std::make_unique<RecordingEncoder>(*this, id);
    };
    media::install(*controller, std::move(files));
    http->response = {200, "application/json", R"({"telegramConfigured":true})"};
    account::SignInSettings signIn;
    signIn.makeWindow = windows.factory();
    account::install(*controller, {http, std::make_shared<account::fakes::MemorySecrets>()},
                     std::move(signIn));
  }
  void TearDown() override { testing::removeTree(temp); }

  std::filesystem::path temp;
  media::fakes::ScriptedSaveDialog dialog;
  std::shared_ptr<account::fakes::RecordingHttpClient> http =
      std::make_shared<account::fakes::RecordingHttpClient>();
  account::fakes::SignInWindows windows;
  Json started;                                         // what the export was started with
  std::vector<std::pair<int64_t, std::string>> frames;  // what it was given
  int cancelled = 0;
};

TEST_F(ProtocolWorkerTest, RequestsAndRepliesAreAsTheTableDescribesThem) {
  using Fixture = ProtocolWorkerTest;
  // The save dialog's answer: the file goes to the place the user chose.
  auto saveTo = [](const char* name) {
    return [name](Fixture& t) {
      ASSERT_TRUE(t.dialog.pending);
      t.dialog.answer((t.temp / name).string());
    };
  };
  auto signIn = [](const char* provider) {
    return [provider](Fixture& t, const Json&) {
      ASSERT_FALSE(t.windows.made.empty());
      EXPECT_NE(t.windows.made.back()->url.find(std::string("https://api.example/auth/") +
                                                provider + "?"),
                std::string::npos)
          << t.windows.made.back()->url;
      t.windows.made.back()->end(WindowEnd::closedByUser);  // the next one may start
    };
  };
  struct Case {
    std::string_view operation;
    // Shows that the operation took each field of `request` (the reply is checked already).
    std::function<void(Fixture&, const Json& request)> took;
    // What the user does before the reply comes (the save dialog).
    std::function<void(Fixture&)> user = {};
    // How the request goes, when not as a script message (bytes beside it).
    std::function<void(Fixture&, const Json& request)> send = {};
  };
  const Case cases[] = {
      {"configureBackend",
       [](Fixture& t, const Json& request) {
         // The next operations talk to it.
         EXPECT_EQ(t.store.value("backend"), std::optional<Json>(request["baseUrl"]));
       }},
      {"beginLogin", signIn("telegram")},
      {"beginAppleLogin", signIn("apple")},
      {"beginGoogleLogin", signIn("google")},
      {"apiRequest",
       [](Fixture& t, const Json& request) {
         const account::HttpRequest& sent = t.http->requests.back();
         EXPECT_EQ(sent.url, "https://api.example" + request["path"].get<std::string>());
         EXPECT_EQ(Json(sent.method), request["method"]);
         EXPECT_EQ(sent.body, request["bodyJson"].get<std::string>());
       }},
      {"openExternal",
       [](Fixture& t, const Json& request) {
         EXPECT_EQ(t.opened, (std::vector<std::string>{request["url"]}));
       }},
      {"saveFile",
       [](Fixture& t, const Json& request) {
         EXPECT_EQ(Json(t.dialog.suggested.back()), request["filename"]);
         auto bytes = base64::decode(request["base64"].get<std::string>());
         ASSERT_TRUE(bytes);
         EXPECT_EQ(testing::readFile(t.temp / "saved"), std::string(bytes->begin(), bytes->end()));
       },
       saveTo("saved")},
      {"startVideo",
       [](Fixture& t, const Json& request) {
         Json fields = request;
         fields.erase("operation");
         EXPECT_EQ(t.started, fields);
       }},
      {"addVideoFrame",
       [](Fixture& t, const Json& request) {
         ASSERT_EQ(t.frames.size(), 1u);
         EXPECT_EQ(t.frames[0].first, request["index"]);
         auto bytes = base64::decode(request["base64"].get<std::string>());
         ASSERT_TRUE(bytes);
         EXPECT_EQ(t.frames[0].second, std::string(bytes->begin(), bytes->end()));
         // The first frame's index is 0, as any field's default: the next one tells.
         Json next = request;
         next["index"] = 1;
         EXPECT_EQ(t.answerTo(next)["ok"], true);
         ASSERT_EQ(t.frames.size(), 2u);
         EXPECT_EQ(t.frames[1].first, 1);
       }},
      {"finishVideo",
       [](Fixture& t, const Json& request) {
         EXPECT_EQ(t.dialog.suggested.back(), request["filename"].get<std::string>() + ".mp4");
         EXPECT_EQ(testing::readFile(t.temp / "video.mp4"), t.frames.back().second);
       },
       saveTo("video.mp4")},
      {"cancelVideo",
       [](Fixture& t, const Json&) {
         // Its one field, the export's id, comes back in the reply (checked above).
         EXPECT_EQ(t.cancelled, 0) << "no export runs by then";
       }},
      {"addVideoPixels",
       [](Fixture& t, const Json& request) {
         ASSERT_EQ(t.frames.size(), 1u);
         EXPECT_EQ(t.frames[0].first, request["index"]);
         EXPECT_EQ(t.frames[0].second, std::string(16 * 16 * 4, '\x7f'));
         EXPECT_EQ(t.answerTo({{"operation", "cancelVideo"}, {"id", "r1"}})["ok"], true);
       },
       {},
       [](Fixture& t, const Json& request) {
         t.frames.clear();
         Json start{{"operation", "startVideo"}, {"id", "r1"}, {"width", 16}, {"height", 16}};
         ASSERT_EQ(t.answerTo(start)["ok"], true);
         struct Pixels final : AttachedBytes {
           std::vector<uint8_t> held = std::vector<uint8_t>(16 * 16 * 4, 0x7f);
           std::span<const uint8_t> bytes() const override { return held; }
         };
         Json fields = request;
         fields.erase("pixels");
         t.controller->handleBytesMessage(
             {true, "app", "local", fields, std::make_shared<Pixels>(), {}});
       }},
  };

  std::vector<Field> failure = replyFields(protocol::kFailure);
  for (const auto& op : bridge::kOperations) {
    if (op.runs != bridge::Runs::worker) continue;
    SCOPED_TRACE(op.name);
    auto c = std::find_if(std::begin(cases), std::end(cases),
                          [&](const Case& each) { return each.operation == op.name; });
    if (c == std::end(cases)) {
      ADD_FAILURE() << "no case shows what the operation reads";
      continue;
    }
    Json request = requestOf(op);
    if (c->send) {
      c->send(*this, request);
    } else {
      post(request);
    }
    settle();
    if (c->user) c->user(*this);
    auto raised = takeEvents();

    // Its replies: its own, and the save's for an export; any other event is of the table.
    std::vector<std::string_view> answered{op.name};
    if (op.name == "finishVideo") answered.push_back("saveFile");
    std::size_t replies = 0;
    for (const auto& event : raised) {
      std::string why;
      if (event.name != events::kNativeResult) {
        EXPECT_TRUE(conformsToItsRow(event, why)) << event.detail.dump() << " " << why;
        continue;
      }
      ASSERT_LT(replies, answered.size()) << event.detail.dump();
      const auto& answering = *bridge::findOperation(answered[replies++]);
      std::vector<Field> expected = replyFields(answering.reply);
      EXPECT_EQ(event.detail["operation"], answering.name);
      EXPECT_EQ(event.detail["id"], "r1");
      EXPECT_EQ(event.detail["ok"], true) << event.detail.dump();
      EXPECT_TRUE(conforms(event.detail, expected, why)) << event.detail.dump() << " " << why;
    }
    EXPECT_EQ(replies, answered.size());
    c->took(*this, request);
  }

  // A refusal on the worker is a failure as the table describes it.
  for (const char* refused : {R"({"operation": "openExternal", "id": "r2", "url": "javascript:0"})",
                              R"({"operation": "noSuchOperation", "id": "r3"})"}) {
    Json reply = answerTo(Json::parse(refused));
    std::string why;
    EXPECT_EQ(reply["ok"], false) << reply.dump();
    EXPECT_TRUE(reply.contains("transportError")) << reply.dump();
    EXPECT_TRUE(conforms(reply, failure, why)) << reply.dump() << " " << why;
  }
}

TEST_F(ProtocolIntakeTest, EventsCarryTheDetailTheTableDescribes) {
  NativeChromeState community = testing::homeState("community");
  community.communitySection = "works";
  community.communitySearchFrame = NativeChromeFrame{0, 0, 200, 40};
  NativeContentButton button{"new", "New", std::nullopt, {10, 10, 100, 40}};
  community.contentButtons = std::vector<NativeContentButton>{button};
  publish(community);
  takeEvents();
  testing::inside(*controller).ready = true;
  testing::inside(*controller).pendingPluginID = "brush";

  controller->sendChromeAction("page.design");
  controller->sendContentAction("new", kScope);
  controller->sendCommunitySearch("orbit", kScope);
  post({{"operation", "pluginLinksReady"}});
  controller->sendNativeActive();
  settle();
  auto events = takeEvents();
  // The shell's own happenings: a file picked for import (read, or not), a sign-in's end.
  publish(testing::homeState());
  takeEvents();
  auto picked = std::filesystem::temp_directory_path() /
                ("trevolin-protocol-" + std::to_string(getpid()) + ".svg");
  std::ofstream(picked) << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  controller->importDocument(picked.string(), kScope);
  controller->importDocument(picked.string() + ".gone.svg", kScope);
  settle();  // read on the worker
  account::announceAuthChange(*controller, std::nullopt);
  account::announceAuthChange(*controller, "Sign-in was cancelled");
  for (auto& event : takeEvents()) events.push_back(std::move(event));
  std::filesystem::remove(picked);
  std::vector<std::string> names;
  for (const auto& event : events) {
    names.push_back(event.name);
    std::string why;
    EXPECT_TRUE(conformsToItsRow(event, why)) << event.detail.dump() << " " << why;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "kadrix-chrome-action", "kadrix-content-action", "kadrix-community-search",
                       "kadrix-open-plugin", "kadrix-native-active", "kadrix-chrome-import",
                       "kadrix-chrome-import", "kadrix-auth-changed", "kadrix-auth-changed"}));
  // The import's two outcomes: its text, or why it could not be read.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_TRUE(events[5].detail.contains("text")) << events[5].detail.dump();
  EXPECT_TRUE(events[6].detail.contains("error")) << events[6].detail.dump();
}

}  // namespace
}  // namespace trevolin
