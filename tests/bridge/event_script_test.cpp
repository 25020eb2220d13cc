// The event script reaches a real JavaScript engine unchanged, whatever the detail holds.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "common/gobject_ptr.h"
#include "support.h"

namespace trevolin {
namespace {

// Runs scripts in JavaScriptCore with a window that records the events it is given.
class JavaScriptPage {
 public:
  JavaScriptPage() : context_(GObjectPtr<JSCContext>::adopt(jsc_context_new())) {
    // A bare context has neither `window` nor `CustomEvent`, so both are defined here and stay for
    // later `run` calls. Each event is stringified on dispatch, which keeps its detail as it was
    // at that moment.
    run(R"(
      class CustomEvent { constructor(type, init) { this.type = type; this.detail = init.detail; } }
      var received = [];
      var window = { dispatchEvent(e) { received.push(JSON.stringify({type: e.type, detail: e.detail})); return true; } };
    )");
  }
  // Evaluates `script`; returns the exception text, or "" when it ran cleanly.
  std::string run(const std::string& script) {
    auto result = GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context_.get(), script.data(), static_cast<gssize>(script.size())));
    // The context owns the exception, so it is not adopted; its message is copied before the clear
    // below lets it go.
    JSCException* exception = jsc_context_get_exception(context_.get());
    if (!exception) return "";
    std::string message = jsc_exception_get_message(exception);
    // Left in place, the exception would be reported again by the next `run`, even for a script
    // that succeeds.
    jsc_context_clear_exception(context_.get());
    // An empty message must not read as success, since "" means no exception.
    return message.empty() ? "exception" : message;
  }

  std::vector<Json> received() {
    auto value = GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context_.get(), "JSON.stringify(received)", -1));
    GCharPtr text{jsc_value_to_string(value.get())};
    std::vector<Json> out;
    // Parsed twice: the outer array holds strings, each the JSON text of one event.
    for (const auto& item : Json::parse(text.get())) {
      out.push_back(Json::parse(item.get<std::string>()));
    }
    return out;
  }

 private:
  GObjectPtr<JSCContext> context_;
};

TEST(EventScriptTest, DetailsArriveUnchangedInAJavaScriptEngine) {
  // Quotes, line breaks, U+2028 and U+2029 could end a script's string literal early;
  // 9007199254740991 is 2^53 - 1, JavaScript's largest safe integer.
  const Json details[] = {
      Json{{"text", "it's \"quoted\" \\ back\\slash"}},
      Json{{"lines", "one\ntwo\r\nthree\ttab\u000b"}},
      Json{{"separators", "a\u2028b\u2029c"}},
      Json{{"unicode", "Привет, 你好, \xF0\x9F\x98\x80, \xE2\x80\x8D"}},
      Json{{"script", "</script><script>alert(1)</script>')); alert(2); (('"}},
      Json{{"nested", {{"list", {1, -2.5, true, nullptr, "x"}}, {"empty", Json::object()}}}},
      Json{{"big", 9007199254740991LL}},
      Json::object(),
  };
  JavaScriptPage page;
  testing::MemoryStore store;
  MainQueue main;
  // Only collects the scripts; the loop below runs them in `page`.
  auto recorder = std::make_shared<testing::FakeWebPage>();
  auto controller = NativeController::create({main, store, "https://site.example"});
  webhost::install(*controller)->attachPage(recorder);
  for (const Json& detail : details) controller->emit("kadrix-native-result", detail);
  main.runPending();
  ASSERT_EQ(recorder->scripts.size(), std::size(details));
  for (const auto& script : recorder->scripts) {
    // The "lines" detail holds real line breaks, so they must arrive here escaped.
    EXPECT_EQ(script.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(page.run(script), "") << script;
  }
  auto received = page.received();
  ASSERT_EQ(received.size(), std::size(details));
  // Compared by index, so the order of emission is checked too.
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i]["type"], "kadrix-native-result");
    EXPECT_EQ(received[i]["detail"], details[i]);
  }
  controller->worker().sync();
}

TEST(EventScriptTest, ScriptHasTheExactShape) {
  EXPECT_EQ(eventScript("kadrix-native-active", "{}"),
            "window.dispatchEvent(new CustomEvent('kadrix-native-active',{detail:{}}));");
}

}  // namespace
}  // namespace trevolin
