// The bridge's field tables (what the web developer's types and reference are generated from)
// against the shell's own decoders, intake and senders: a field the tables describe and the
// shell reads otherwise, or the other way round, fails here.
#include "bridge/protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/events.h"
#include "bridge/operations.h"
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
  // The example is JSON text, so a string example has to carry its own quotes. It takes precedence
  // over the defaults below for every kind of field.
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
      // A literal's name is itself JSON text, so the name true gives the boolean and not a string.
      return Json::parse(type.name);
    case Kind::choice:
      return protocol::findChoice(type.name)->values.front();
    case Kind::record:
      return sampleOf(protocol::findRecord(type.name)->fields, true);
    case Kind::list:
      // One item is enough, and it must be there: mutations() goes on to change the item at index
      // 0.
      return Json::array({sampleOf(protocol::findRecord(type.name)->fields, true)});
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
    // This looks at how the number is stored, so 2.0 parsed from text is refused here while the
    // number kind below takes both 2 and 2.0.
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
      // The string check has to come first, because get<std::string>() throws on a value of
      // another type.
      return value.is_string() &&
             std::find(values.begin(), values.end(), value.get<std::string>()) != values.end();
    }
    case Kind::record:
      return conforms(value, protocol::findRecord(type.name)->fields, why);
    case Kind::list:
      // An empty list conforms, as there is no item to fail.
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

class ProtocolIntakeTest : public testing::ControllerFixture {};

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
    // Drops whatever publishing the state has emitted, so that the counts below cover the reply
    // alone.
    takeEvents();
    Fields replyFields = op.reply;
    // A reply carries the common envelope and the operation's own fields, so both lists are joined
    // before the check. conforms() would report a field from the missing half as unknown.
    std::vector<Field> expected(std::begin(protocol::kReplyEnvelope),
                                std::end(protocol::kReplyEnvelope));
    expected.insert(expected.end(), replyFields.begin(), replyFields.end());

    // Taken as the table says: a sheet opens, or the reply says yes.
    post(requestOf(op));
    settle();
    // Such an operation must stay silent while its sheet is open. Cancelling ends the sheet and
    // brings the reply, which is still expected to say ok.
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
      // Built afresh for every field, so exactly one required field is missing each time.
      Json body = requestOf(op);
      body.erase(std::string(field.name));
      post(body);
      settle();
      auto refusal = takeEvents();
      ASSERT_EQ(refusal.size(), 1u) << field.name;
      EXPECT_EQ(refusal[0].detail["ok"], false) << field.name << " " << refusal[0].detail.dump();
      // A sheet that is open at this point would carry over into the next request, so it is
      // cancelled by its own id and the events that causes are dropped.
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
         c.finishNewProject({"Orbit", 640, 360, 2.5, 30, true}, "r1");
       }},
      {"presentMainMenu", [](NativeController& c) { c.finishMainMenu("templates", "r1"); }},
      {"presentCreatorProfile",
       [](NativeController& c) {
         c.finishCreatorProfile({"Anna", "Hi", "@anna"}, "r1");
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.operation);
    const auto& op = *bridge::findOperation(ending.operation);
    publish(testing::homeState(op.name.starts_with("presentCreator") ? "settings" : "home"));
    post(requestOf(op));
    settle();
    ASSERT_TRUE(controller->activeSheet());
    // Clears earlier events, so the single one counted below comes from finishing the sheet.
    takeEvents();
    ending.finish(*controller);
    settle();
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    std::vector<Field> expected(std::begin(protocol::kReplyEnvelope),
                                std::end(protocol::kReplyEnvelope));
    expected.insert(expected.end(), op.reply.begin(), op.reply.end());
    std::string why;
    // Checked separately because conforms() says nothing about a missing field unless the table
    // requires it.
    EXPECT_TRUE(events[0].detail.contains("data"));
    EXPECT_TRUE(conforms(events[0].detail, expected, why)) << events[0].detail.dump() << why;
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
  // Both members are set directly on the controller before the calls; the pluginLinksReady message
  // below is then expected to produce the kadrix-open-plugin event.
  testing::inside(*controller).ready = true;
  testing::inside(*controller).pendingPluginID = "brush";

  controller->sendChromeAction("page.design");
  controller->sendContentAction("new", kScope);
  controller->sendCommunitySearch("orbit", kScope);
  post({{"operation", "pluginLinksReady"}});
  controller->sendNativeActive();
  settle();
  auto events = takeEvents();
  std::vector<std::string> names;
  for (const auto& event : events) {
    names.push_back(event.name);
    auto row = std::find_if(std::begin(events::kSubscribable), std::end(events::kSubscribable),
                            [&](const events::Event& e) { return e.name == event.name; });
    // Stops the test when no row matches, because the end iterator must not be dereferenced below.
    ASSERT_NE(row, std::end(events::kSubscribable)) << event.name;
    std::string why;
    EXPECT_TRUE(conforms(event.detail, row->detail, why))
        << event.name << " " << event.detail.dump() << " " << why;
  }
  // The loop checks just the events that arrived. Comparing the full list also catches a sender
  // that emitted nothing, emitted twice or came out of order.
  EXPECT_EQ(names, (std::vector<std::string>{"kadrix-chrome-action", "kadrix-content-action",
                                             "kadrix-community-search", "kadrix-open-plugin",
                                             "kadrix-native-active"}));
}

}  // namespace
}  // namespace trevolin
