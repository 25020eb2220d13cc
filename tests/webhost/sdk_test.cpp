// The web developer's client module (sdk/js) in the shell's own WebKit: a page imports it as an
// ES module and talks to the real bridge through it.

#include "webhost/webkit_fixture.h"

namespace trevolin {
namespace {

using testing::WebKitFixture;

constexpr char kModulePage[] = R"(<!doctype html><meta charset="utf-8"><title>sdk</title>
<script type="module">
  import * as sdk from './sdk/index.js';
  window.sdk = sdk;
  window.shell = sdk.createShell();
  window.__events = [];
  window.__ready = true;
</script><body>sdk</body>)";

class SdkTest : public WebKitFixture {
 protected:
  void SetUp() override {
    WebKitFixture::SetUp();
    std::string module = testing::readFile(std::string(TREVOLIN_SDK_DIR) + "/index.js");
    ASSERT_FALSE(module.empty());
    writeWebFile("sdk/index.js", module);
    writeWebFile("index.html", kModulePage);
    start();
    ASSERT_TRUE(runUntil([&] { return call("return window.__ready === true;") == true; }));
  }
};

TEST_F(SdkTest, CallsAreAnsweredAndFailuresCarryTheShellsError) {
  // Replies are matched to their calls, however many are out at once.
  EXPECT_EQ(call(R"(
    const preferences = {theme: 'dark', language: 'en', accent: 'blue'};
    const replies = await Promise.all(
        Array.from({length: 20}, () => shell.setPreferences({preferences})));
    return [replies.every(r => r.ok && r.operation === 'setPreferences'),
            new Set(replies.map(r => r.id)).size, shell.pending];)"),
            (Json{true, 20, 0}));
  EXPECT_EQ(controller->preferences().theme, "dark");
  // A refusal rejects with the reply's own error; nothing is left waiting.
  Json refused = call(R"(
    try {
      await shell.openExternal({url: 'javascript:alert(1)'});
      return 'resolved';
    } catch (e) {
      return [e instanceof sdk.ShellError, typeof e.error, e.error.length > 0, e.transportError,
              e.reply.ok, shell.pending];
    })");
  EXPECT_EQ(refused, (Json{true, "string", true, false, false, 0}));
  EXPECT_TRUE(opened.empty());
  // A mistyped operation fails at the call, before anything reaches the shell.
  EXPECT_EQ(call("return await shell.call('opneExternal', {}).catch(e => e.message);"),
            "Unknown operation \"opneExternal\"");
  EXPECT_EQ(call("return shell.capabilities.nativeChrome && shell.inShell;"), true);
}

TEST_F(SdkTest, EventsReachTheirSubscribersUntilTheyLeave) {
  call(R"(
    window.__leave = shell.on('chromeAction', d => __events.push(['chrome', d]));
    shell.on('openPlugin', d => __events.push(['plugin', d]));
    return 0;)");
  controller->emit("kadrix-chrome-action", Json{{"action", "home.create"}});
  controller->emit("kadrix-open-plugin", Json{{"id", "demo"}});
  ASSERT_TRUE(runUntil([&] { return call("return __events.length;") == 2; }));
  call("__leave(); return 0;");
  controller->emit("kadrix-chrome-action", Json{{"action", "home.import"}});
  controller->emit("kadrix-open-plugin", Json{{"id", "other"}});
  ASSERT_TRUE(runUntil([&] { return call("return __events.length;") == 3; }));
  EXPECT_EQ(call("return __events;"), Json::parse(R"([["chrome", {"action": "home.create"}],
                                                        ["plugin", {"id": "demo"}],
                                                        ["plugin", {"id": "other"}]])"));
  EXPECT_EQ(call("try { shell.on('chromeActoin', () => {}); } catch (e) { return e.message; }"),
            "Unknown event \"chromeActoin\"");
}

// A page that reloads while a call waits (here a sheet the user has not ended): the call fails
// as the page goes, and the reloaded page's client waits for nothing, though the shell answers
// the old request later.
TEST_F(SdkTest, AReloadFailsWhatWaitsAndLeavesNothingPending) {
  testing::inside(*controller).chrome.set(testing::homeState());
  EXPECT_EQ(call(R"(
    shell.presentMainMenu().catch(e => localStorage.setItem('outcome', e.message));
    return shell.pending;)"),
            1);
  ASSERT_TRUE(runUntil([&] { return controller->activeSheet().has_value(); }));
  int before = loads;
  webkit_web_view_reload(page->view());
  ASSERT_TRUE(
      runUntil([&] { return loads > before && call("return window.__ready === true;") == true; }));
  EXPECT_EQ(call("return localStorage.getItem('outcome');"),
            "The page went away before the shell answered");
  // The old sheet ends; its reply reaches the new page, which asked for nothing.
  if (controller->activeSheet()) controller->cancelSheet(controller->activeSheet()->id);
  ASSERT_FALSE(controller->activeSheet());
  EXPECT_EQ(call("await new Promise(r => setTimeout(r, 50)); return shell.pending;"), 0);
}

// The save request before the app goes: answered with what the page's save says, even when it
// fails or takes a while.
TEST_F(SdkTest, TheSaveRequestIsAnsweredWithWhatTheSaveSays) {
  struct Case {
    const char* save;
    bool saved;
  };
  const Case cases[] = {
      {"() => new Promise(r => setTimeout(() => r(true), 50))", true},
      {"() => { throw new Error('disk full'); }", false},
      {"async () => false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    call(std::string("window.__leave?.(); window.__leave = shell.onFlush(") + c.save +
         "); return 0;");
    host->beginBackgroundFlush();
    ASSERT_TRUE(host->flushing());
    ASSERT_TRUE(runUntil([&] { return !host->flushing(); }, 5000));
    EXPECT_EQ(host->mayHaveLostWork(), !c.saved);
  }
}

// Outside the shell: no channel answers every call with a clear error; a stand-in records
// calls, answers them and sends events, and a page that goes fails what waits.
TEST_F(SdkTest, OutsideTheShellCallsFailClearlyOrGoToTheStandIn) {
  EXPECT_EQ(
      call(R"(
    const browser = sdk.createShell({channel: null, target: new EventTarget()});
    const outcomes = await Promise.allSettled([browser.apiRequest({path: '/feed'}),
                                               browser.updateChrome({state: {}})]);
    return [browser.inShell, ...outcomes.map(o => o.reason.message)];)"),
      (Json{false, "Not running in the Trevolin shell", "Not running in the Trevolin shell"}));

  EXPECT_EQ(call(R"(
    const target = new EventTarget();
    const standIn = sdk.createStandIn({target, answer: m =>
        m.operation === 'apiRequest' ? {status: 200, body: '[]'} :
        m.operation === 'beginLogin' ? Object.assign(new Error('offline'), {transportError: true}) :
        m.operation === 'finishVideo' ? {} : undefined});
    const client = sdk.createShell({channel: standIn.channel, target});
    const seen = [];
    client.on('authChanged', d => seen.push(d.signedIn));
    const api = await client.apiRequest({path: '/feed'});
    const login = await client.beginLogin({}).catch(e => [e.error, e.transportError]);
    // "finishVideo" answers at once; the save dialog's outcome follows as "saveFile".
    const finished = await client.finishVideo({id: 'export-1'});
    standIn.reply({id: 'export-1', operation: 'saveFile', ok: true, cancelled: false});
    const saved = await finished.saved;
    standIn.emit('authChanged', {signedIn: true});
    // No answer: the call waits until the page goes.
    const waiting = client.presentMainMenu({});
    const before = client.pending;
    target.dispatchEvent(new Event('pagehide'));
    const gone = await waiting.catch(e => e.message);
    return [api.status, login, saved.operation, seen, before, gone, client.pending,
            standIn.calls.map(c => c.operation)];)"),
            (Json{200,
                  {"offline", true},
                  "saveFile",
                  {true},
                  1,
                  "The page went away before the shell answered",
                  0,
                  {"apiRequest", "beginLogin", "finishVideo", "presentMainMenu"}}));
  // "operation" and "id" come first in what is posted, whatever the fields hold: the shell reads
  // them from a message's first bytes to answer one over its size bound.
  EXPECT_EQ(call(R"(
    const target = new EventTarget();
    const standIn = sdk.createStandIn({target, answer: () => ({})});
    const client = sdk.createShell({channel: standIn.channel, target});
    await client.saveFile({base64: 'QQ==', filename: 'a.txt', operation: 'x', id: 'mine'});
    const [sent] = standIn.calls;
    return [Object.keys(sent), sent.operation, sent.id.startsWith('mine')];)"),
            (Json{{"operation", "id", "base64", "filename"}, "saveFile", false}));
  // An export call needs the export's own id.
  EXPECT_EQ(call("return await shell.startVideo({width: 16}).catch(e => e.message);"),
            "\"startVideo\" needs the export's id");
}

}  // namespace
}  // namespace trevolin
